/*
 * Queues the freeing of workspaces and the trimming of the allocator on one shared worker, which
 * runs them one at a time in the order they were started.
 */
#include "tovra_workspace_thread.h"

#include "tovra_workspace.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

QThreadPool &tovraWorkspaceThread()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        // A negative timeout keeps the idle worker, and so its arena, alive.
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

void tovraReleaseOffThread(TovraWorkspace workspace)
{
    auto released = std::make_shared<TovraWorkspace>(std::move(workspace));
    tovraWorkspaceThread().start([released]() mutable { released.reset(); });
}

void tovraTrimOffThread()
{
#if defined(__GLIBC__)
    tovraWorkspaceThread().start([] { malloc_trim(0); });
#endif
}
