/*
 * Compares two workspaces and words the first difference found. Each plain field and each list of
 * records is turned into a text that is empty when both sides agree, and the first text with
 * something in it is the result. The orders' lines are looked at only when all those texts are
 * empty.
 */
#include "tovra_test_workspace.h"

#include <QSet>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

template <typename Record>
QString records(const QString &name, const QList<Record> &kept, const QList<Record> &loaded)
{
    // List equality is by position, so the same rows in another order count as a difference.
    if (kept == loaded)
        return {};
    // Which rows one side has and the other has not, and else where they first part.
    QSet<QString> keptIds, loadedIds;
    for (const Record &record : kept)
        keptIds.insert(record.id);
    for (const Record &record : loaded)
        loadedIds.insert(record.id);
    // Sets drop order and repeats: kept A, B against loaded B, C gives "kept only A; loaded only
    // C", while A, B against B, A goes on to the loop below.
    if (keptIds != loadedIds) {
        // subtract() changes the set it is called on, so it works on a copy and keptIds stays
        // whole for the next line.
        const QSet<QString> keptOnly = QSet<QString>(keptIds).subtract(loadedIds);
        const QSet<QString> loadedOnly = QSet<QString>(loadedIds).subtract(keptIds);
        return u"%1: kept only %2; loaded only %3"_s.arg(name,
            QStringList(keptOnly.cbegin(), keptOnly.cend()).join(u", "_s),
            QStringList(loadedOnly.cbegin(), loadedOnly.cend()).join(u", "_s));
    }
    // A changed row shows the same id on both sides, a moved one two different ids.
    for (qsizetype i = 0; i < std::min(kept.size(), loaded.size()); ++i) {
        if (!(kept.at(i) == loaded.at(i)))
            return u"%1: row %2 is %3 kept, %4 loaded"_s.arg(name).arg(i).arg(kept.at(i).id, loaded.at(i).id);
    }
    // Reached when one list is the start of the other and only repeats ids: kept A, loaded A, A.
    return u"%1: %2 rows kept, %3 loaded"_s.arg(name).arg(kept.size()).arg(loaded.size());
}

template <typename Value> QString value(const QString &name, const Value &kept, const Value &loaded)
{
    // Names the field without its values, so a type needs only == to be compared here.
    return kept == loaded ? QString() : name + u" differs"_s;
}

} // namespace

QString tovraWorkspaceDifference(const TovraWorkspace &kept, const TovraWorkspace &loaded)
{
    const QStringList differences{
        value(u"role"_s, kept.role, loaded.role),
        value(u"roles"_s, kept.roles, loaded.roles),
        value(u"factory scope"_s, kept.factoryIds, loaded.factoryIds),
        value(u"project scope"_s, kept.projectIds, loaded.projectIds),
        value(u"display name"_s, kept.displayName, loaded.displayName),
        value(u"person code"_s, kept.personCode, loaded.personCode),
        value(u"person"_s, kept.personId, loaded.personId),
        value(u"wage type"_s, kept.wageType, loaded.wageType),
        value(u"pay rate"_s, kept.payRate, loaded.payRate),
        value(u"statement status"_s, kept.statementStatus, loaded.statementStatus),
        value(u"ledger"_s, kept.ledgerRows, loaded.ledgerRows),
        value(u"time zone"_s, kept.companyTimeZone, loaded.companyTimeZone),
        records(u"entities"_s, kept.entities, loaded.entities),
        records(u"people"_s, kept.people, loaded.people),
        records(u"customers"_s, kept.customers, loaded.customers),
        records(u"projects"_s, kept.projects, loaded.projects),
        records(u"projects of the orders"_s, kept.orderProjects, loaded.orderProjects),
        records(u"orders"_s, kept.orders, loaded.orders),
        value(u"digest"_s, kept.digest, loaded.digest),
    };
    for (const QString &difference : differences) {
        if (!difference.isEmpty())
            return difference;
    }
    if (kept.orderLines.size() != loaded.orderLines.size())
        return u"lines of %1 orders kept, of %2 loaded"_s.arg(kept.orderLines.size())
            .arg(loaded.orderLines.size());
    // With equal counts, finding every loaded order among the kept ones also rules out a kept
    // order that was not loaded.
    for (auto line = loaded.orderLines.cbegin(); line != loaded.orderLines.cend(); ++line) {
        const auto held = kept.orderLines.constFind(line.key());
        if (held == kept.orderLines.cend())
            return u"no lines kept for order "_s + line.key();
        // The stored values are compared before decoding, so 120 and 120.0 differ; the decoding
        // serves the message only.
        if (held.value() != line.value())
            return u"the lines of order %1 are %2 kept, %3 loaded"_s.arg(
                line.key(), QString::fromUtf8(held.value()), QString::fromUtf8(line.value()));
    }
    return {};
}
