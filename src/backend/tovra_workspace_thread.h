#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <type_traits>

struct TovraWorkspace;

// The one thread the workspace's work runs on. One, so the memory its work frees stays with it
// for the next load (each thread of its own would keep an allocator arena of its own), and the
// work is awaited in turn anyway.
QThreadPool &tovraWorkspaceThread();

// Runs `work` on a thread of the pool and resumes the awaiting coroutine on its own thread with
// what it gave, or with the exception it threw. For parsing answers and building rows, which
// at a company's scale would hold up the screen for a few hundred milliseconds.
template <typename Work> QCoro::Task<std::invoke_result_t<Work &>> tovraOffThread(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    // The work and what it gives travel by pointer: a list held by two copies would be copied
    // whole at its first change.
    auto job = std::make_shared<Work>(std::move(work));
    auto promise = std::make_shared<QPromise<std::shared_ptr<Result>>>();
    QFuture<std::shared_ptr<Result>> future = promise->future();
    promise->start();
    tovraWorkspaceThread().start([promise, job] {
        try {
            promise->addResult(std::make_shared<Result>((*job)()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    const std::shared_ptr<Result> result = co_await future;
    co_return std::move(*result);
}

// Answers up to this size are read where they arrive: that takes well under a millisecond,
// less than handing them to the workspace's thread and back.
inline constexpr qsizetype tovraInlineAnswerBytes = 64 * 1024;

// About what an order takes in an answer, for weighing work over the held orders the same way.
inline constexpr qsizetype tovraInlineOrderBytes = 1400;

// What `read` makes of an answer of `bytes`, made here for a small answer, else on the
// workspace's thread.
template <typename Read> QCoro::Task<std::invoke_result_t<Read &>> tovraReadAnswer(qsizetype bytes, Read read)
{
    if (bytes <= tovraInlineAnswerBytes)
        co_return read();
    co_return co_await tovraOffThread(std::move(read));
}

// Lets go of a workspace on a thread of the pool: freeing a company's orders and their lines
// takes the user-interface thread several milliseconds.
void tovraReleaseOffThread(TovraWorkspace workspace);

// Gives the memory free in the allocator back to the system, on the workspace's thread, after
// the work queued there. A full load reads a company's lists through JSON several times their
// size on that thread; what it frees stays in the thread's own allocator arena, where the
// user-interface thread, which composes the cards, cannot reuse it. A step frees about what
// the next one takes again, so it is not trimmed after: that would only make the next step
// fault the same pages in again.
void tovraTrimOffThread();
