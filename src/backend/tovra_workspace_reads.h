#pragma once

#include "tovra_backend.h"
#include "tovra_order_answer.h"
#include "tovra_validation.h"
#include "tovra_workspace_plan.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

// The reads a workspace is made of, shared by the load (tovra_workspace.cpp) and the step that
// follows order changes (tovra_workspace_step.cpp), so that a list read again by a step is read
// as a load reads it.

struct TovraWorkspace;

// A read of these columns of a table.
TovraSelect tovraQuery(const QString &table, const QString &columns);

// The rows of one read, parsed on the workspace's thread when the answer is large.
QCoro::Task<TovraRows> tovraReadRows(TovraBackend &backend, TovraSelect select);

// The signed-in account's id, copied now: a token refresh during the awaits that follow
// replaces the session object, and the work belongs to the user it began for.
QString tovraSignedInUser(TovraBackend &backend);

// The service's digest of each list (tovra_workspace_digest).
QCoro::Task<QJsonObject> tovraListDigest(TovraBackend &backend);

// Reads one list of the plan (tovraWorkspaceReads) for the account `uid` into the workspace,
// which must outlive the read.
QCoro::Task<> tovraReadList(
    TovraBackend &backend, TovraWorkspace &workspace, TovraWorkspaceList list, QString uid);

// The order of an id as a load reads it, lines kept as sent; none when row security hides it
// or it is gone.
QCoro::Task<TovraOrderRows> tovraOrderById(TovraBackend &backend, QString id);

// A number new to the process, naming the order lines a load or a step made
// (TovraWorkspace::orderLinesVersion).
quint64 tovraNewLinesVersion();
