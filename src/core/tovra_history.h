#pragma once

#include "tovra_validation.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// The history the server keeps of every change (public.tovra_history, written by triggers): its
// rows as read, who may read which, and each row as the lines the program shows, with values as
// the record itself shows them (choice labels, names for ids, times in the company's zone).

// One row of the history.
struct TovraHistoryEntry
{
    qint64 id = 0; // rises with every change: the key the pages are read by
    QString table;
    QString rowKey; // the row's key columns, joined by "/"
    QString action; // "insert", "update" or "delete"
    // An insert or a delete: the whole row. An update: each changed column as {"old", "new"}, a
    // private column as {"changed": true}.
    QJsonObject changes;
    QString account; // who made it; empty when no account did (a seed, a migration)
    QString via; // the procedure or table the request named
    QString at; // as the service wrote it (ISO 8601 with its offset)

    static const QString columns; // the select list
    static TovraHistoryEntry fromRow(const QJsonObject &row);
    bool operator==(const TovraHistoryEntry &) const = default;
};

// The money tables: their history is the accounts manager's to read as well as the owner's.
const QStringList &tovraMoneyHistoryTables();
// The tables of who may do what: roles, person links and the scope grants of factories and
// projects.
const QStringList &tovraAccessHistoryTables();

namespace TovraRoles {
// The owner reads the history of every table, an accounts manager that of the money tables,
// nobody else any (the server's read policy on tovra_history says the same).
bool mayReadHistory(const TovraRoleSet &roles, const QString &table);
// Whether any history button is offered to the account at all.
bool mayReadAnyHistory(const TovraRoleSet &roles);
} // namespace TovraRoles

// What the history names by id, as far as the client knows: everything else is shown shortened
// to the first and last four characters of the id.
struct TovraHistoryNames
{
    QHash<QString, QString> people;
    QHash<QString, QString> projects;
    QHash<QString, QString> entities;
    QHash<QString, QString> customers;
    QHash<QString, QString> accounts; // login account id → display name
};

// A shown value: an Arabic text of the program (translated when shown), a data value (shown as
// stored), or both as "text — value".
struct TovraHistoryText
{
    QString arabic;
    QString value;

    static TovraHistoryText label(const QString &arabic) { return { arabic, {} }; }
    static TovraHistoryText data(const QString &value) { return { {}, value }; }
    bool isEmpty() const { return arabic.isEmpty() && value.isEmpty(); }
    // In `language`; a value is a bidi isolate (phone numbers keep their order on a right to left
    // page) unless `plain` (a CSV cell, a comparison).
    QString shown(const QString &language, bool plain = false) const;
    bool operator==(const TovraHistoryText &) const = default;
};

// One line of a shown history: one column of a record's change, or one access change.
struct TovraHistoryLine
{
    qint64 entryId = 0;
    QString at; // "d/M/yyyy HH:mm" in the company's zone
    TovraHistoryText by;
    TovraHistoryText action;
    TovraHistoryText record; // which record: the table and, where the change names one, its person
    TovraHistoryText field;
    TovraHistoryText before;
    TovraHistoryText after;
    QString via;
    bool operator==(const TovraHistoryLine &) const = default;
};

// The moment `at` as "d/M/yyyy HH:mm" in `zone`, the way the ledger shows its days; the text
// as given when it is no ISO 8601 time.
QString tovraHistoryTime(const QString &at, const QTimeZone &zone);

// The lines of a record's history, in the order of the entries: an insert or a delete one line
// per column it held a value in (none for the key and the times the line itself shows), an
// update one per column changed. A private column reads as changed, never with a value.
QList<TovraHistoryLine> tovraHistoryLines(
    const QList<TovraHistoryEntry> &entries, const TovraHistoryNames &names, const QTimeZone &zone);

// The access changes among the entries, one line each: who granted ("منح") or removed ("سحب")
// which role, person link or scope (field: what kind, after: which) for which account (record).
// A grant taken away and given again in the same save (the account functions write an
// account's access whole) is no change and is left out.
QList<TovraHistoryLine> tovraAccessHistoryLines(
    const QList<TovraHistoryEntry> &entries, const TovraHistoryNames &names, const QTimeZone &zone);
