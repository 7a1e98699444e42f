#pragma once

#include "tovra_errors.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// The text a failure shows: a TovraFailure's own text (the program's Arabic message or the
// client's rendering of a backend refusal), else what the exception says.
QString tovraFailureText(const std::exception_ptr &failure);

// What awaiting a step in an object (a screen, the workspace follower) gave: whether the object
// is still there, the value, or the failure with its text. An object that is gone must not be
// touched, whatever the step gave.
template <typename T> struct TovraOutcome
{
    bool alive = false;
    std::optional<T> value;
    std::exception_ptr failure;
    QString failureText;

    bool failed() const { return bool(failure); }
    explicit operator bool() const { return alive; }
    // Rethrows the failure, for callers that tell failures apart by their type.
    void rethrow() const { std::rethrow_exception(failure); }
};

template <> struct TovraOutcome<void>
{
    bool alive = false;
    std::exception_ptr failure;
    QString failureText;

    bool failed() const { return bool(failure); }
    explicit operator bool() const { return alive; }
    void rethrow() const { std::rethrow_exception(failure); }
};

// Awaits `step`, then checks that `owner` still exists, and turns a failure into its text.
// Every screen and the workspace follower await through this, so a step that ends after its
// owner closed touches nothing and no failure escapes a slot:
//
//     const auto saved = co_await tovraAwait(this, backend.rpc(...));
//     if (!saved) co_return;             // the screen is gone
//     if (saved.failed()) show(saved.failureText);
template <typename T> QCoro::Task<TovraOutcome<T>> tovraAwait(const QObject *owner, QCoro::Task<T> step)
{
    QPointer<const QObject> guard(owner);
    TovraOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(step);
        else
            outcome.value = co_await std::move(step);
    } catch (...) {
        outcome.failure = std::current_exception();
        outcome.failureText = tovraFailureText(outcome.failure);
    }
    outcome.alive = !guard.isNull();
    co_return outcome;
}
