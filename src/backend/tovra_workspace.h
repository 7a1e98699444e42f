#pragma once

#include "tovra_validation.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class TovraBackend;

// Everything the home shell's pages show for the signed-in account, as one load gives it.
struct TovraWorkspace
{
    std::optional<QString> role;
    TovraRoleSet roles;
    QStringList factoryIds;
    QStringList projectIds;
    std::optional<QString> displayName;
    std::optional<QString> personCode;
    std::optional<QString> personId;
    std::optional<QString> wageType;
    std::optional<QJsonValue> payRate;
    std::optional<QString> statementStatus;
    TovraRows ledgerRows;
    TovraRows entityRows;
    TovraRows peopleRows;
    TovraRows customerRows;
    TovraRows projectRows;
    TovraRows orderRows;
};

// A query result as rows: it must be a list whose every element is a JSON object.
TovraRows tovraMapped(const QJsonValue &result);

// Rows of one ledger request; the ledger is read in pages of this many, newest first.
inline constexpr qint64 tovraLedgerPage = 500;

// Loads the workspace of the signed-in account with one fixed sequence of requests, each
// waiting for the one before; which requests go out depends on the account's roles. A failure
// of the pay rate or the ledger only marks the statement unavailable; any other failure ends
// the load by throwing.
QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend);
