#pragma once

// Helpers for the reader tests: readable Tool values in gtest messages, and
// running a task whose failure must reach the test.

#include "Tool.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <ostream>

namespace ReaderTesting {

// QCoro 0.8's waitFor never returns when the task throws (the exception is
// kept in a task nobody awaits), so the failure is caught inside and thrown
// again here.
template <typename T>
T run(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace ReaderTesting

inline void PrintTo(const Tool &tool, std::ostream *out)
{
    auto text = [](const std::optional<QString> &value) {
        return value ? "\"" + value->toStdString() + "\"" : std::string("none");
    };
    auto list = [](const QStringList &value) { return "[" + value.join(", ").toStdString() + "]"; };
    *out << "{" << tool.source.rawValue().toStdString() << " " << tool.name.toStdString() << " summary=\""
         << tool.summary.toStdString() << "\" version=" << text(tool.version) << " latest=" << text(tool.latest)
         << " registry=";
    if (tool.registry)
        *out << int(tool.registry->value()) << ":" << tool.registry->name().toStdString();
    else
        *out << "none";
    *out << " update=" << (tool.update ? list(*tool.update) : "none") << " removal=";
    if (auto command = tool.removal.asCommand())
        *out << "command" << list(command->arguments);
    else if (auto trash = tool.removal.asTrash())
        *out << "trash " << trash->location.toString().toStdString();
    else if (auto reason = tool.removal.asUnavailable())
        *out << "unavailable \"" << reason->reason.toStdString() << "\"";
    *out << " note=" << text(tool.removalNote) << " commands=" << list(tool.commands)
         << " homepage=" << (tool.homepage ? tool.homepage->toString().toStdString() : "none")
         << " installation=" << text(tool.installation) << "}";
}
