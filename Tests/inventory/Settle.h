#pragma once

#include "Support.h"

#include <exception>
#include <optional>
#include <utility>

namespace Test {

// Test::run for a task that may throw: QCoro's waitFor never returns when
// the awaited task fails, so the failure is caught inside a coroutine and
// rethrown here.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settle(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

template <typename T>
T result(QCoro::Task<T> &&task)
{
    auto [value, failure] = run(settle(std::move(task)));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace Test
