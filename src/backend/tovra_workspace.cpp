/*
 * Loads what a signed-in account works with into one TovraWorkspace, beside helpers that order,
 * check and compare such data. The load is one coroutine whose reads run one after another, since
 * later ones depend on earlier ones: the account's link and role rows decide its roles, a role
 * opens the settings and the linked person, and the roles choose the lists read last. An exception
 * from a read ends the load, except for the pay rate and ledger, which are emptied and marked
 * instead. A fresh workspace can then be merged with the held one, so that equal lists keep the
 * held copy.
 */
#include "tovra_workspace.h"

#include "tovra_account_statement.h"
#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_workspace_plan.h"
#include "tovra_workspace_reads.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

void tovraSortNewestFirst(TovraOrderRecords &orders)
{
    // Times of one offset compare as text: the service writes them alike, with the fraction's
    // trailing zeros dropped, and '+' sorts before '.' and the digits. Orders of several offsets
    // (a database in a time zone with summer time) are compared as instants.
    const auto offset = [](const QString &time) { return time.right(6); };
    const QString first = orders.isEmpty() ? QString() : offset(orders.first().createdAt);
    const bool oneOffset = std::all_of(orders.cbegin(), orders.cend(),
        [&](const TovraOrderRecord &order) { return offset(order.createdAt) == first; });
    // Pairs of time and index are sorted while the records stay in place, because the comparison
    // still reads them through the index.
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(std::size_t(orders.size()));
    for (qsizetype i = 0; i < orders.size(); ++i) {
        const qint64 instant = oneOffset
            ? 0
            : QDateTime::fromString(orders[i].createdAt, Qt::ISODateWithMs).toMSecsSinceEpoch();
        keys.emplace_back(instant, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const TovraOrderRecord &x = orders[a.second];
        const TovraOrderRecord &y = orders[b.second];
        // With one offset, 10:00:00.5+02:00 is greater as text than 10:00:00+02:00, since '.'
        // sorts after '+', so the later order comes first without parsing a date.
        if (oneOffset ? x.createdAt != y.createdAt : a.first != b.first)
            return oneOffset ? x.createdAt > y.createdAt : a.first > b.first;
        // Orders of the same time go by greater id first, so their place does not depend on how
        // they arrived.
        return x.id > y.id;
    });
    TovraOrderRecords sorted;
    sorted.reserve(orders.size());
    for (const auto &[instant, index] : keys)
        sorted.append(std::move(orders[index]));
    orders = std::move(sorted);
}

// Checks the answer's shape before its rows are used. An empty array gives an empty list, while
// null or a single object throws, as does one element that is not an object.
TovraRows tovraMapped(const QJsonValue &result)
{
    if (!result.isArray())
        throw FormatError(u"Unexpected answer: not a list of rows"_s);
    TovraRows rows;
    const QJsonArray list = result.toArray();
    rows.reserve(list.size());
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            throw FormatError(u"Unexpected answer: a row is not a JSON object"_s);
        rows.append(element.toObject());
    }
    return rows;
}

namespace {

// The text of a column, or none when it is null or missing.
std::optional<QString> columnText(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column));
}

} // namespace

TovraWorkspace tovraKeepUnchanged(TovraWorkspace loaded, const TovraWorkspace &held)
{
    const auto keep = [](auto &list, const auto &kept) {
        if (list == kept)
            list = kept;
    };
    keep(loaded.entities, held.entities);
    keep(loaded.people, held.people);
    keep(loaded.customers, held.customers);
    keep(loaded.projects, held.projects);
    keep(loaded.orderProjects, held.orderProjects);
    keep(loaded.orders, held.orders);
    keep(loaded.ledgerRows, held.ledgerRows);
    // Lines and version go together: equal lines held as version 7 and loaded as version 9 come
    // back as 7, while changed lines keep 9. A held version of 0 does not replace the loaded one.
    if (loaded.orderLines == held.orderLines) {
        // The held lines, known by their version.
        loaded.orderLines = held.orderLines;
        if (held.orderLinesVersion != 0)
            loaded.orderLinesVersion = held.orderLinesVersion;
    }
    return loaded;
}

QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend)
{
    // Taken before the first co_await, so the filters below keep to one user id even if the
    // session changes while the load waits.
    const QString uid = tovraSignedInUser(backend);
    const QString email = backend.currentSession()->email();
    TovraWorkspace workspace;

    // First, so that whatever changes while the lists are read makes the digest differ from
    // the next one and the change is read then.
    workspace.digest = co_await tovraListDigest(backend);
    const TovraRows roleRows = co_await tovraReadRows(
        backend, tovraQuery(u"tovra_access_roles"_s, u"user_id,role"_s).eq(u"user_id"_s, uid));
    // Stands as the name unless an active link leads to a person row below.
    workspace.displayName = email;
    const TovraRows linkRows = co_await tovraReadRows(
        backend, tovraQuery(u"tovra_user_links"_s, u"user_id,person_id,is_active"_s).eq(u"user_id"_s, uid));
    workspace.role = tovraRoleForUser(linkRows, roleRows, uid);
    workspace.roles = tovraRolesForUser(linkRows, roleRows, uid);
    // Row security shows a disabled account nothing, which reads like an account without a
    // role; the authentication service tells the two apart.
    if (!workspace.role && !co_await backend.verifyAccount())
        throw AuthError(u"Auth session missing!"_s);
    // The company's settings, in one read for every account with a role: the oldest program that
    // may write, the time zone attendance counts its days in, and when an order is late.
    if (workspace.role) {
        const TovraRows settings = co_await tovraReadRows(backend,
            tovraQuery(u"tovra_company_settings"_s, u"min_program_version,time_zone,late_delivery_days"_s)
                .range(0, 1));
        if (!settings.isEmpty()) {
            const TovraRow &row = settings.first();
            if (row.value(u"min_program_version"_s).isString())
                workspace.oldestWriter = row.value(u"min_program_version"_s).toString();
            if (row.value(u"time_zone"_s).isString())
                workspace.companyTimeZone = row.value(u"time_zone"_s).toString();
            // A whole number above zero is needed: 14 is taken, while 0, -3 and 2.5 (toInt gives 0
            // for it) leave the workspace's initial value.
            if (const QJsonValue days = row.value(u"late_delivery_days"_s);
                days.isDouble() && days.toInt() > 0)
                workspace.lateDeliveryDays = days.toInt();
        }
        // Also called when no settings row came back; the backend then gets the value the
        // workspace started with.
        backend.setOldestWriter(workspace.oldestWriter);
    }

    TovraRows activeLinks;
    for (const TovraRow &link : linkRows) {
        // Only a JSON true counts; null, a missing column or the text "true" leaves the link out.
        if (link.value(u"is_active"_s) == QJsonValue(true))
            activeLinks.append(link);
    }
    if (workspace.role && !activeLinks.isEmpty()) {
        const QString linkedPerson
            = tovraValueText(activeLinks.first().value(u"person_id"_s)).value_or(QString());
        TovraSelect personQuery = tovraQuery(u"tovra_people"_s, u"id,short_name,person_code,wage_type"_s);
        personQuery.eq(u"id"_s, linkedPerson).limit = 1;
        const TovraRows people = co_await tovraReadRows(backend, personQuery);
        if (!people.isEmpty()) {
            const TovraRow &person = people.first();
            workspace.displayName = columnText(person, u"short_name"_s);
            workspace.personCode = columnText(person, u"person_code"_s);
            workspace.personId = columnText(person, u"id"_s);
            workspace.wageType = columnText(person, u"wage_type"_s);
            const QString personId = workspace.personId.value_or(QString());
            try {
                TovraSelect rateQuery = tovraQuery(u"tovra_person_pay_rates"_s, u"rate"_s);
                rateQuery.eq(u"person_id"_s, personId).limit = 1;
                const TovraRows rates = co_await tovraReadRows(backend, rateQuery);
                if (!rates.isEmpty())
                    workspace.payRate = rates.first().value(u"rate"_s);
                // Reads until a page comes back short. If a page held 100 rows, 250 entries would
                // take offsets 0, 100 and 200; exactly 200 would take a third, empty read. The id
                // settles the order of entries with equal times, which could otherwise be repeated
                // or skipped between pages.
                for (qint64 offset = 0;; offset += tovraLedgerPage) {
                    TovraSelect page = tovraQuery(u"tovra_person_ledger"_s, tovraLedgerColumns.toString());
                    page.eq(u"person_id"_s, personId)
                        .order(u"occurred_at"_s, TovraOrder::Descending)
                        .order(u"id"_s, TovraOrder::Descending)
                        .range(offset, tovraLedgerPage);
                    const TovraRows entries = co_await tovraReadRows(backend, page);
                    workspace.ledgerRows += entries;
                    if (entries.size() < tovraLedgerPage)
                        break;
                }
            } catch (const std::exception &) {
                // Earlier pages may already have been added, so both parts are dropped rather than
                // leaving a partial ledger that looks complete. The rest of the load goes on.
                workspace.ledgerRows.clear();
                workspace.payRate.reset();
                workspace.statementStatus = u"statement_unavailable"_s;
            }
        }
    }

    for (const TovraListRead &list : tovraWorkspaceReads(workspace.roles))
        co_await tovraReadList(backend, workspace, list.list, uid);
    co_return workspace;
}
