#include "tovra_workspace.h"

#include "tovra_backend.h"
#include "tovra_errors.h"


using namespace Qt::StringLiterals;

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

static QCoro::Task<TovraRows> rows(TovraBackend &backend, TovraSelect query)
{
    co_return tovraMapped(co_await backend.select(std::move(query)));
}

// The text of a column, or none when it is null or missing.
static std::optional<QString> columnText(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column));
}

static TovraSelect query(const QString &table, const QString &columns)
{
    TovraSelect select;
    select.table = table;
    select.columns = columns;
    return select;
}

QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend)
{
    // What the load needs of the session is copied now: a token refresh during the awaits
    // below replaces the backend's session object, and the load belongs to the user it began for.
    const std::optional<TovraSession> &session = backend.currentSession();
    if (!session)
        throw AuthError(u"Auth session missing!"_s);
    const QString uid = session->userId();
    const QString email = session->email();
    TovraWorkspace workspace;

    const TovraRows roleRows
        = co_await rows(backend, query(u"tovra_access_roles"_s, u"user_id,role"_s).eq(u"user_id"_s, uid));
    workspace.displayName = email;
    const TovraRows linkRows = co_await rows(
        backend, query(u"tovra_user_links"_s, u"user_id,person_id,is_active"_s).eq(u"user_id"_s, uid));
    workspace.role = tovraRoleForUser(linkRows, roleRows, uid);
    workspace.roles = tovraRolesForUser(linkRows, roleRows, uid);

    TovraRows activeLinks;
    for (const TovraRow &link : linkRows) {
        if (link.value(u"is_active"_s) == QJsonValue(true))
            activeLinks.append(link);
    }
    if (workspace.role && !activeLinks.isEmpty()) {
        const QString linkedPerson
            = tovraValueText(activeLinks.first().value(u"person_id"_s)).value_or(QString());
        TovraSelect personQuery = query(u"tovra_people"_s, u"id,short_name,person_code,wage_type"_s);
        personQuery.eq(u"id"_s, linkedPerson).limit = 1;
        const TovraRows people = co_await rows(backend, personQuery);
        if (!people.isEmpty()) {
            const TovraRow &person = people.first();
            workspace.displayName = columnText(person, u"short_name"_s);
            workspace.personCode = columnText(person, u"person_code"_s);
            workspace.personId = columnText(person, u"id"_s);
            workspace.wageType = columnText(person, u"wage_type"_s);
            const QString personId = workspace.personId.value_or(QString());
            try {
                TovraSelect rateQuery = query(u"tovra_person_pay_rates"_s, u"rate"_s);
                rateQuery.eq(u"person_id"_s, personId).limit = 1;
                const TovraRows rates = co_await rows(backend, rateQuery);
                if (!rates.isEmpty())
                    workspace.payRate = rates.first().value(u"rate"_s);
                for (qint64 offset = 0;; offset += tovraLedgerPage) {
                    TovraSelect page
                        = query(u"tovra_person_ledger"_s, u"id,entry_type,amount,reason,occurred_at"_s);
                    page.eq(u"person_id"_s, personId)
                        .order(u"occurred_at"_s)
                        .order(u"id"_s)
                        .range(offset, tovraLedgerPage);
                    const TovraRows entries = co_await rows(backend, page);
                    workspace.ledgerRows += entries;
                    if (entries.size() < tovraLedgerPage)
                        break;
                }
            } catch (const std::exception &) {
                workspace.ledgerRows.clear();
                workspace.payRate.reset();
                workspace.statementStatus = u"statement_unavailable"_s;
            }
        }
    }

    if (workspace.role) {
        workspace.entityRows = co_await rows(
            backend, query(u"tovra_entities"_s, u"id,code,name,entity_type"_s).order(u"code"_s));
        if (workspace.roles.contains(u"factory_supervisor"_s)) {
            const TovraRows grants = co_await rows(
                backend, query(u"tovra_entity_user_access"_s, u"user_id,entity_id"_s).eq(u"user_id"_s, uid));
            workspace.factoryIds = tovraFactoryIdsForUser(grants, workspace.entityRows, uid);
        }
        if (workspace.roles.contains(u"owner"_s) || workspace.roles.contains(u"accounts_manager"_s)) {
            workspace.customerRows = co_await rows(backend,
                query(u"tovra_customers"_s, u"id,customer_code,customer_name,customer_type,phone,address"_s)
                    .order(u"customer_name"_s));
            workspace.peopleRows = co_await rows(backend,
                query(u"tovra_people"_s,
                    u"id,person_code,full_name,short_name,phone,job_title,home_entity_id,wage_type"_s)
                    .order(u"short_name"_s));
        }
        workspace.projectRows = co_await rows(backend,
            query(u"tovra_projects"_s, u"id,code,name,address,status,customer_id"_s).order(u"created_at"_s));
        if (workspace.roles.contains(u"project_supervisor"_s)) {
            const TovraRows grants = co_await rows(backend,
                query(u"tovra_project_user_access"_s, u"user_id,project_id"_s).eq(u"user_id"_s, uid));
            workspace.projectIds = tovraProjectIdsForUser(grants, workspace.projectRows, uid);
        }
        workspace.orderRows = co_await rows(backend,
            query(u"tovra_manufacturing_orders"_s,
                u"id,order_no,project_id,created_by,priority,lines,status,factory_entity_id,created_at"_s)
                .order(u"created_at"_s));
    }
    co_return workspace;
}
