#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// Runs a task to its end in the event loop and gives its result or rethrows its failure
// (QCoro::waitFor alone never returns when the awaited task throws).
namespace TovraBench {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

template <typename T> T finish(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    QCoro::waitFor(capture(std::move(task), result, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void finish(QCoro::Task<> &&task)
{
    std::exception_ptr failure;
    QCoro::waitFor(captureVoid(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace TovraBench
