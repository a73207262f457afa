/*
 * Gives gtest a PrintTo overload for each value type the tests compare, so that a failed
 * comparison shows readable text. The overload for Tool writes its fields on one line and marks
 * absent optional values as none. The overloads have to stay in the global namespace alongside the
 * types they print, or the lookup no longer finds them.
 */
#pragma once

// Readable gtest output for the values tests compare (found through
// argument-dependent lookup).

#include "inventory/Tool.h"

#include <QDateTime>
#include <QRect>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

// QRect(1257, 1, 22, 22) prints as 1257,1 22×22.
inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
}

// Milliseconds are included so that two dates within the same second don't print alike.
inline void PrintTo(const QDateTime &date, std::ostream *out) { *out << date.toString(Qt::ISODateWithMs).toStdString(); }

inline void PrintTo(const Tool &tool, std::ostream *out)
{
    // The quotes tell an empty text ("") or the text "none" from an absent value.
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
