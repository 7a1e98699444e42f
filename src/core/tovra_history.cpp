/*
 * Turns logged table changes, read as JSON rows, into lines for display, and decides which roles
 * may read which table's history. A row becomes a TovraHistoryEntry through fromRow and then goes
 * to one of two builders: tovraHistoryLines, which splits it by column, or
 * tovraAccessHistoryLines, which gives it at most one line. Both start from lineOf; the first then
 * finds each column's display rule with columnOf and applies it with valueText. Lines keep Arabic
 * labels apart from data, and translation waits until TovraHistoryText::shown is called. The
 * lookup tables are function-local statics, built on first use and unchanged after.
 */
#include "tovra_history.h"

#include "tovra_account_statement.h"
#include "tovra_attendance.h"
#include "tovra_directory.h"
#include "tovra_localization.h"
#include "tovra_order_goods.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

using namespace Qt::StringLiterals;

// Has to name every key fromRow reads: a column left out here raises no error, its member just
// stays empty.
const QString TovraHistoryEntry::columns = u"id,table_name,row_key,action,changes,account,via,at"_s;

// A key that is missing or of another JSON type gives 0, an empty string or an empty object, so a
// malformed row still yields an entry.
TovraHistoryEntry TovraHistoryEntry::fromRow(const QJsonObject &row)
{
    TovraHistoryEntry entry;
    entry.id = row.value(u"id"_s).toInteger();
    entry.table = row.value(u"table_name"_s).toString();
    entry.rowKey = row.value(u"row_key"_s).toString();
    entry.action = row.value(u"action"_s).toString();
    entry.changes = row.value(u"changes"_s).toObject();
    entry.account = row.value(u"account"_s).toString();
    entry.via = row.value(u"via"_s).toString();
    entry.at = row.value(u"at"_s).toString();
    return entry;
}

const QStringList &tovraMoneyHistoryTables()
{
    static const QStringList tables{ u"tovra_person_ledger"_s, u"tovra_pay_runs"_s,
        u"tovra_pay_rate_history"_s, u"tovra_person_pay_rates"_s };
    return tables;
}

// tovraAccessHistoryLines drops entries of tables not listed here. A table added here also needs a
// branch in grantOf, or its lines have no thing granted, and an entry in tableLabels, or its raw
// name is shown.
const QStringList &tovraAccessHistoryTables()
{
    static const QStringList tables{ u"tovra_access_roles"_s, u"tovra_user_links"_s,
        u"tovra_entity_user_access"_s, u"tovra_project_user_access"_s };
    return tables;
}

namespace TovraRoles {

bool mayReadHistory(const TovraRoleSet &roles, const QString &table)
{
    // The table list limits only the second half of the test; an owner passes whatever the table
    // is, even one no list here knows.
    return owner(roles) || (accountsAdmin(roles) && tovraMoneyHistoryTables().contains(table));
}

bool mayReadAnyHistory(const TovraRoleSet &roles)
{
    return accountsAdmin(roles);
}

} // namespace TovraRoles

// Only the Arabic half goes through translation. The value is appended as it is, so a name that
// happens to match a phrase of the program is not translated.
QString TovraHistoryText::shown(const QString &language, bool plain) const
{
    if (value.isEmpty())
        return tovraTranslate(language, arabic);
    if (arabic.isEmpty())
        return plain ? value : tovraIsolated(value);
    return tovraTranslate(language, arabic) + u" — "_s + (plain ? value : tovraIsolated(value));
}

QString tovraHistoryTime(const QString &at, const QTimeZone &zone)
{
    // Qt reads the service's six decimals of a second as milliseconds; only the minute is shown.
    QDateTime moment = QDateTime::fromString(at, Qt::ISODateWithMs);
    // A second try with the format without milliseconds; only when both fail is the text taken as
    // no time at all.
    if (!moment.isValid())
        moment = QDateTime::fromString(at, Qt::ISODate);
    // The raw text is returned instead of an empty one, so the line still shows what was stored.
    if (!moment.isValid())
        return at;
    // The offset in the text is honoured before the shift to the zone: 2024-03-05T22:30:00+00:00
    // shown at UTC+2 becomes 6/3/2024 00:30, on the next day.
    return moment.toTimeZone(zone).toString(u"d/M/yyyy HH:mm"_s);
}

namespace {

// How a column's value is shown.
enum class Kind : quint8 {
    Text, // as stored
    Hidden, // not shown: the key, the times the line itself shows, what no record shows
    Private, // never read: changed or set, no value
    Choice, // a stored value among choices, by its label
    Role,
    Ledger, // a ledger entry's type
    State, // an attendance state
    Flag, // yes or no
    Time, // a moment, in the company's zone
    Lines, // an order's sizes, by their number
    Pieces, // pieces per size, by their sum
    Progress, // an order's pieces per size on their way: sent, received whole and broken, summed
    Person,
    Project,
    Entity,
    Customer,
    Account,
    Short, // an id of a row the client does not name
};

// The display rule of one column. The name is compared as Latin-1 and the label is UTF-16, turned
// into a QString only when a line is built.
struct Column
{
    const char *name;
    const char16_t *label;
    Kind kind = Kind::Text;
    // Must be set for Kind::Choice, since valueText calls it without a check; other kinds ignore
    // it.
    const QList<TovraChoice> &(*choices)() = nullptr;
};

const QList<TovraChoice> &orderStatuses()
{
    static const QList<TovraChoice> statuses{ { u"pending"_s, u"بانتظار قبول مصنع"_s },
        { u"accepted"_s, u"مقبول"_s } };
    return statuses;
}

// Columns every table shares; a table's own list is read first.
const QList<Column> &sharedColumns()
{
    // Hidden columns can have an empty label because tovraHistoryLines skips them before it asks
    // for one.
    static const QList<Column> columns{
        { "id", u"", Kind::Hidden },
        { "site_id", u"", Kind::Hidden },
        { "created_at", u"", Kind::Hidden },
        { "updated_at", u"", Kind::Hidden },
        { "person_id", u"العامل", Kind::Person },
        { "project_id", u"المشروع", Kind::Project },
        { "entity_id", u"المنشأة", Kind::Entity },
        { "user_id", u"الحساب", Kind::Account },
        { "created_by", u"أضافه", Kind::Account },
        { "recorded_by", u"سجله", Kind::Account },
        { "phone", u"رقم الهاتف" },
        { "address", u"العنوان" },
        { "note", u"ملاحظة" },
        { "day", u"اليوم" },
        { "period_from", u"من تاريخ" },
        { "period_to", u"إلى تاريخ" },
        { "rate", u"الأجر" },
    };
    return columns;
}

// Rules that apply to one table only. A table without a list here, such as tovra_person_pay_rates
// or tovra_project_staff, relies on the shared columns alone.
const QHash<QString, QList<Column>> &tableColumns()
{
    static const QHash<QString, QList<Column>> tables{
        { u"tovra_customers"_s,
            { { "customer_code", u"كود العميل" }, { "customer_name", u"اسم العميل" },
                { "customer_type", u"نوع العميل", Kind::Choice, &tovraCustomerTypes } } },
        { u"tovra_people"_s,
            { { "person_code", u"الكود" }, { "full_name", u"الاسم الرسمي" },
                { "short_name", u"الاسم المختصر" }, { "national_id", u"الرقم القومي", Kind::Private },
                { "phone", u"الموبايل" }, { "job_title", u"الوظيفة" },
                { "home_entity_id", u"المنشأة", Kind::Entity },
                { "wage_type", u"نظام الأجر", Kind::Choice, &tovraWageTypes },
                { "name_pending", u"الاسم بانتظار الاستكمال", Kind::Flag },
                { "left_on", u"ترك العمل اعتبارًا من" } } },
        { u"tovra_projects"_s,
            { { "code", u"كود المشروع" }, { "name", u"اسم المشروع" }, { "address", u"الموقع / العنوان" },
                { "status", u"حالة المشروع", Kind::Choice, &tovraProjectStatuses },
                { "customer_id", u"العميل", Kind::Customer } } },
        { u"tovra_manufacturing_orders"_s,
            { { "order_no", u"رقم الطلب" }, { "priority", u"الأولوية", Kind::Choice, &tovraOrderPriorities },
                { "lines", u"عدد المقاسات", Kind::Lines },
                { "status", u"حالة الطلب", Kind::Choice, &orderStatuses },
                { "factory_entity_id", u"المصنع القابل", Kind::Entity },
                { "accepted_by", u"قبله", Kind::Account }, { "accepted_at", u"وقت القبول", Kind::Time },
                { "created_by", u"أرسله", Kind::Account },
                { "stage", u"مرحلة الطلب", Kind::Choice, &tovraOrderStages },
                { "stage_at", u"وقت المرحلة", Kind::Time }, { "stage_reason", u"السبب" },
                { "progress", u"سير التسليم", Kind::Progress } } },
        { u"tovra_order_deliveries"_s,
            { { "order_id", u"الطلب", Kind::Short }, { "delivery_no", u"رقم الشحنة" },
                { "pieces", u"إجمالي الشحنة", Kind::Pieces }, { "vehicle", u"السيارة أو السائق" },
                { "sent_by", u"أرسله", Kind::Account }, { "sent_by_name", u"", Kind::Hidden },
                { "sent_at", u"تاريخ الشحن", Kind::Time }, { "received_pieces", u"مستلم سليم", Kind::Pieces },
                { "broken_pieces", u"مكسور أو مرفوض", Kind::Pieces },
                { "receipt_note", u"ملاحظة عن المكسور أو المرفوض" },
                { "received_by", u"استلمه", Kind::Account }, { "received_by_name", u"", Kind::Hidden },
                { "received_at", u"وقت الاستلام", Kind::Time } } },
        { u"tovra_attendance"_s, { { "state", u"الحالة", Kind::State }, { "shift_units", u"الورديات" } } },
        { u"tovra_meter_work"_s, { { "completed_meters", u"الأمتار المنجزة" } } },
        { u"tovra_person_ledger"_s,
            { { "entry_type", u"النوع", Kind::Ledger }, { "amount", u"القيمة" }, { "reason", u"السبب" },
                { "occurred_at", u"التاريخ", Kind::Time }, { "reverses", u"تعكس الحركة", Kind::Short },
                { "pay_run_id", u"مسير الأجور", Kind::Short }, { "units", u"الوحدات" },
                { "detail", u"", Kind::Hidden } } },
        { u"tovra_pay_runs"_s,
            { { "total", u"الإجمالي" }, { "entries", u"عدد الحركات" },
                { "posted_by", u"رحّله", Kind::Account }, { "posted_at", u"وقت الترحيل", Kind::Time } } },
        { u"tovra_pay_rate_history"_s, { { "effective_from", u"ساري من" } } },
        { u"tovra_access_roles"_s, { { "role", u"الصلاحية", Kind::Role } } },
        { u"tovra_user_links"_s,
            { { "person_id", u"الشخص", Kind::Person }, { "is_active", u"نشط", Kind::Flag } } },
        { u"tovra_entity_user_access"_s, { { "entity_id", u"المصنع", Kind::Entity } } },
    };
    return tables;
}

// Gives null for a column neither list knows; fieldText then shows the raw column name and
// valueText the plain text. The pointer leads into a static list, so it stays valid after the
// call.
const Column *columnOf(const QString &table, const QString &name)
{
    const auto find = [&](const QList<Column> &columns) -> const Column * {
        for (const Column &column : columns) {
            if (QLatin1StringView(column.name) == name)
                return &column;
        }
        return nullptr;
    };
    // The table's own list wins over the shared one: phone in tovra_people gets that table's
    // label, and created_by in tovra_manufacturing_orders reads as who sent the order.
    if (const auto own = tableColumns().constFind(table); own != tableColumns().cend()) {
        if (const Column *column = find(*own))
            return column;
    }
    return find(sharedColumns());
}

// Both ends of an id: the demo company's ids, and any made in a series, differ only at the end.
QString shortId(const QString &id)
{
    // Ids of up to 12 characters stay whole. One of 13, such as abcd12345wxyz, becomes abcd…wxyz.
    return id.size() > 12 ? id.left(4) + u'…' + id.right(4) : id;
}

// The result is always data, never a label, so recordText can take its value half alone. An empty
// id gives a dash, an id without a known name its shortened form.
TovraHistoryText named(const QHash<QString, QString> &names, const QString &id)
{
    if (id.isEmpty())
        return TovraHistoryText::data(u"—"_s);
    const QString name = names.value(id);
    return TovraHistoryText::data(name.isEmpty() ? shortId(id) : name);
}

// An empty account means no account made the change, so it gets a label of its own instead of the
// dash that named gives for an empty id.
TovraHistoryText accountText(const TovraHistoryNames &names, const QString &account)
{
    return account.isEmpty() ? TovraHistoryText::label(u"النظام"_s) : named(names.accounts, account);
}

TovraHistoryText valueText(
    const Column *column, const QJsonValue &value, const TovraHistoryNames &names, const QTimeZone &zone)
{
    // Tested before the kind, so a missing flag does not read as no and a missing list of pieces
    // does not read as 0.
    if (value.isNull() || value.isUndefined())
        return TovraHistoryText::data(u"—"_s);
    // An unknown column counts as Text, which keeps the Choice case below from following a null
    // column.
    const Kind kind = column ? column->kind : Kind::Text;
    const QString text = tovraValueText(value).value_or(QString());
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a Kind is added.
    switch (kind) {
    case Kind::Choice:
        return TovraHistoryText::label(tovraChoiceLabel(column->choices(), text));
    case Kind::Role:
        return TovraHistoryText::label(tovraRoleLabel(text));
    case Kind::Ledger:
        return TovraHistoryText::label(tovraLedgerTypeLabel(value));
    case Kind::State:
        return TovraHistoryText::label(TovraAttendance::stateLabel(value));
    case Kind::Flag:
        return TovraHistoryText::label(value.toBool() ? u"نعم"_s : u"لا"_s);
    case Kind::Time:
        return TovraHistoryText::data(tovraHistoryTime(text, zone));
    case Kind::Lines:
        return TovraHistoryText::data(QString::number(value.toArray().size()));
    // Sums the counts per size: [10, 0, 5] shows 15. An element that is no integer adds 0.
    case Kind::Pieces: {
        qint64 pieces = 0;
        for (const QJsonValue &size : value.toArray())
            pieces += size.toInteger();
        return TovraHistoryText::data(QString::number(pieces));
    }
    // Each element is an object for one size. {sent 10, received 8, broken 1} and {sent 5,
    // received 5, broken 0} show sent 15, whole 13, broken 1. A missing key adds 0.
    case Kind::Progress: {
        qint64 sent = 0;
        qint64 whole = 0;
        qint64 broken = 0;
        for (const QJsonValue &size : value.toArray()) {
            sent += size[u"sent"_s].toInteger();
            whole += size[u"received"_s].toInteger();
            broken += size[u"broken"_s].toInteger();
        }
        // The numbers are isolated inside the label so that tovraTranslate splits the text around
        // them and translates the words between on their own.
        const auto number = [](qint64 count) { return tovraIsolated(QString::number(count)); };
        return TovraHistoryText::label(
            u"أُرسل "_s + number(sent) + u" • سليم "_s + number(whole) + u" • مكسور "_s + number(broken));
    }
    case Kind::Person:
        return named(names.people, text);
    case Kind::Project:
        return named(names.projects, text);
    case Kind::Entity:
        return named(names.entities, text);
    case Kind::Customer:
        return named(names.customers, text);
    case Kind::Account:
        return named(names.accounts, text);
    case Kind::Short:
        return TovraHistoryText::data(shortId(text));
    // tovraHistoryLines handles private columns before it calls valueText; this case keeps the
    // value out for a caller that does not.
    case Kind::Private: // never its value, whatever a row holds
        return TovraHistoryText::label(u"مسجل ولا يُعرض"_s);
    case Kind::Text:
    case Kind::Hidden:
        break;
    }
    return TovraHistoryText::data(text);
}

// An unknown column's name is given as data, so it appears untranslated, exactly as the database
// spells it.
TovraHistoryText fieldText(const Column *column, const QString &name)
{
    return column ? TovraHistoryText::label(QString::fromUtf16(column->label)) : TovraHistoryText::data(name);
}

// Readers fall back to the table name itself, so a table without an entry here still shows
// something.
const QHash<QString, QString> &tableLabels()
{
    static const QHash<QString, QString> labels{
        { u"tovra_customers"_s, u"عميل"_s },
        { u"tovra_people"_s, u"شخص"_s },
        { u"tovra_projects"_s, u"مشروع"_s },
        { u"tovra_manufacturing_orders"_s, u"طلب تصنيع"_s },
        { u"tovra_order_deliveries"_s, u"الشحنة"_s },
        { u"tovra_attendance"_s, u"سجل حضور"_s },
        { u"tovra_meter_work"_s, u"إنتاج بالمتر"_s },
        { u"tovra_person_ledger"_s, u"حركة مالية"_s },
        { u"tovra_pay_runs"_s, u"مسير أجور"_s },
        { u"tovra_pay_rate_history"_s, u"سعر أجر"_s },
        { u"tovra_person_pay_rates"_s, u"الأجر الحالي"_s },
        { u"tovra_project_staff"_s, u"العاملون في الموقع"_s },
        { u"tovra_access_roles"_s, u"الصلاحية"_s },
        { u"tovra_user_links"_s, u"ربط بشخص"_s },
        { u"tovra_entity_user_access"_s, u"نطاق مصنع"_s },
        { u"tovra_project_user_access"_s, u"نطاق مشروع"_s },
    };
    return labels;
}

// A column of the row as written: the whole row's, or an update's new (else old) value.
QJsonValue written(const TovraHistoryEntry &entry, const QString &column)
{
    // Undefined when the column is not in the changes, which for an update means it was left
    // alone.
    const QJsonValue value = entry.changes.value(column);
    if (entry.action != u"update"_s)
        return value;
    const QJsonObject change = value.toObject();
    // Tests for the key, not for a null value: a column cleared by an update has new as null and
    // must read as cleared, not fall back to the old value.
    return change.contains(u"new"_s) ? change.value(u"new"_s) : change.value(u"old"_s);
}

// Names the record by its table and, where the changes hold one, by its person, else by its
// period, such as 2024-01-01 – 2024-01-31. The person is tried first, so a row with both is named
// by the person.
TovraHistoryText recordText(const TovraHistoryEntry &entry, const TovraHistoryNames &names)
{
    const QString label = tableLabels().value(entry.table, entry.table);
    const QJsonValue person = written(entry, u"person_id"_s);
    if (person.isString())
        return { label, named(names.people, person.toString()).value };
    const QJsonValue from = written(entry, u"period_from"_s);
    const QJsonValue to = written(entry, u"period_to"_s);
    // Needs both ends: an update that moved only one of them has no full period to show and gets
    // the table's label alone.
    if (from.isString() && to.isString())
        return { label, from.toString() + u" – "_s + to.toString() };
    return TovraHistoryText::label(label);
}

TovraHistoryText actionText(const QString &action)
{
    if (action == u"insert"_s)
        return TovraHistoryText::label(u"إنشاء"_s);
    if (action == u"delete"_s)
        return TovraHistoryText::label(u"إزالة السجل"_s);
    // Anything other than an insert or a delete reads as an edit.
    return TovraHistoryText::label(u"تعديل بيانات"_s);
}

// Fills what is the same for every line of an entry. The field, before and after stay empty for
// the caller to set.
TovraHistoryLine lineOf(const TovraHistoryEntry &entry, const TovraHistoryNames &names, const QTimeZone &zone)
{
    TovraHistoryLine line;
    line.entryId = entry.id;
    line.at = tovraHistoryTime(entry.at, zone);
    line.by = accountText(names, entry.account);
    line.action = actionText(entry.action);
    line.record = recordText(entry, names);
    line.via = entry.via;
    return line;
}

} // namespace

// An insert into tovra_people holding id, full_name and a null phone gives one line, for
// full_name: the id is hidden and the null is skipped. Its before stays empty, as does the after
// of a delete.
QList<TovraHistoryLine> tovraHistoryLines(
    const QList<TovraHistoryEntry> &entries, const TovraHistoryNames &names, const QTimeZone &zone)
{
    QList<TovraHistoryLine> lines;
    for (const TovraHistoryEntry &entry : entries) {
        // Built once per entry and copied for each column, so the lines of one change share the
        // same time, account and record.
        const TovraHistoryLine head = lineOf(entry, names, zone);
        const bool update = entry.action == u"update"_s;
        qsizetype shown = 0;
        // A QJsonObject holds its keys sorted by name: every change of a table lists its
        // columns in the same order.
        for (auto change = entry.changes.constBegin(); change != entry.changes.constEnd(); ++change) {
            const Column *column = columnOf(entry.table, change.key());
            if (column && column->kind == Kind::Hidden)
                continue;
            // A row made or removed is shown by what it held, not by the columns it left empty.
            if (!update && change.value().isNull())
                continue;
            TovraHistoryLine line = head;
            line.field = fieldText(column, change.key());
            // Has to come before the update branch: that one looks for old and new, which
            // {"changed": true} lacks, and would show two dashes. A delete fills before, an insert
            // or an update after.
            if (column && column->kind == Kind::Private) {
                // A private value is recorded as changed (or held), never as itself.
                const bool held = update || change.value().isString();
                (entry.action == u"delete"_s ? line.before : line.after) = !held
                    ? TovraHistoryText::data(u"—"_s)
                    : update ? TovraHistoryText::label(u"تم تغييره ولا يُعرض"_s)
                             : TovraHistoryText::label(u"مسجل ولا يُعرض"_s);
            } else if (update) {
                // A side missing from the object is undefined and shows as a dash.
                const QJsonObject values = change.value().toObject();
                line.before = valueText(column, values.value(u"old"_s), names, zone);
                line.after = valueText(column, values.value(u"new"_s), names, zone);
            } else if (entry.action == u"delete"_s) {
                line.before = valueText(column, change.value(), names, zone);
            } else {
                line.after = valueText(column, change.value(), names, zone);
            }
            lines.append(line);
            ++shown;
        }
        // An entry whose columns were all skipped, such as an update of updated_at alone, still
        // gets one line saying who did what and when.
        if (shown == 0)
            lines.append(head);
    }
    return lines;
}

namespace {

// Which grant an access row is: the kind and the thing granted.
struct Grant
{
    TovraHistoryText kind;
    TovraHistoryText thing;
    QString account; // whom it is for
};

// The table decides which column holds the thing granted. A table outside these four leaves the
// thing empty; the caller has filtered such tables out.
Grant grantOf(const TovraHistoryEntry &entry, const TovraHistoryNames &names)
{
    Grant grant;
    grant.kind = TovraHistoryText::label(tableLabels().value(entry.table, entry.table));
    // Inserts and deletes hold the whole row and so the account. An update holds it only if
    // user_id itself changed; otherwise this is empty and the caller shows a dash.
    grant.account = written(entry, u"user_id"_s).toString();
    if (entry.table == u"tovra_access_roles"_s)
        grant.thing = TovraHistoryText::label(tovraRoleLabel(written(entry, u"role"_s).toString()));
    else if (entry.table == u"tovra_user_links"_s)
        grant.thing = named(names.people, written(entry, u"person_id"_s).toString());
    else if (entry.table == u"tovra_entity_user_access"_s)
        grant.thing = named(names.entities, written(entry, u"entity_id"_s).toString());
    else if (entry.table == u"tovra_project_user_access"_s)
        grant.thing = named(names.projects, written(entry, u"project_id"_s).toString());
    return grant;
}

// The same grant of the same account in the same table: what a removal and a grant share when
// a save wrote it again unchanged.
QString grantKey(const TovraHistoryEntry &entry)
{
    QString thing;
    // Takes the last of these columns that the row has. Which one it was need not be in the key,
    // because the table is.
    for (const char *column : { "role", "person_id", "entity_id", "project_id" }) {
        const QJsonValue value = written(entry, QLatin1StringView(column));
        if (!value.isUndefined())
            thing = tovraValueText(value).value_or(QString());
    }
    // The time is compared as text, so two entries match only when the service wrote it
    // identically for both.
    return entry.at + u'|' + entry.account + u'|' + entry.table + u'|'
        + written(entry, u"user_id"_s).toString() + u'|' + thing;
}

} // namespace

// Works in two passes, since the other half of a pair may come earlier or later in the list. Pairs
// cancel only within the given entries: if one half is not among them, the other is shown as a
// real change.
QList<TovraHistoryLine> tovraAccessHistoryLines(
    const QList<TovraHistoryEntry> &entries, const TovraHistoryNames &names, const QTimeZone &zone)
{
    // Grants and removals of one save share its time (the transaction's): a pair of them of the
    // same thing cancels out.
    QHash<QString, int> balance; // grant key → inserts minus deletes
    // Viewer removed and viewer granted in one save give -1 + 1 = 0, and both go. Viewer removed
    // and owner granted have different keys, at -1 and +1, and both stay.
    for (const TovraHistoryEntry &entry : entries) {
        if (entry.action == u"insert"_s)
            ++balance[grantKey(entry)];
        else if (entry.action == u"delete"_s)
            --balance[grantKey(entry)];
    }
    QList<TovraHistoryLine> lines;
    for (const TovraHistoryEntry &entry : entries) {
        if (!tovraAccessHistoryTables().contains(entry.table))
            continue;
        const bool update = entry.action == u"update"_s;
        // Updates were not counted above, so their balance says nothing about them and they skip
        // this test. A key with a balance other than 0 shows all its entries, not just the net
        // one.
        if (!update && balance.value(grantKey(entry)) == 0)
            continue;
        TovraHistoryLine line = lineOf(entry, names, zone);
        const Grant grant = grantOf(entry, names);
        // Replaces the record lineOf set: here the line is about the account that gains or loses
        // access, while by still names who made the change.
        line.record
            = grant.account.isEmpty() ? TovraHistoryText::data(u"—"_s) : named(names.accounts, grant.account);
        line.field = grant.kind;
        // The thing goes in after for removals too; the action alone tells a grant from a removal,
        // and before stays empty.
        line.after = grant.thing;
        if (entry.action == u"insert"_s) {
            line.action = TovraHistoryText::label(u"منح"_s);
        } else if (entry.action == u"delete"_s) {
            line.action = TovraHistoryText::label(u"سحب"_s);
        } else {
            // Empty when is_active is not among the changes, which makes it a plain edit.
            // Otherwise the new value decides between switched on and switched off.
            const QJsonObject active = entry.changes.value(u"is_active"_s).toObject();
            line.action = TovraHistoryText::label(active.isEmpty() ? u"تعديل بيانات"_s
                    : active.value(u"new"_s).toBool()              ? u"تفعيل"_s
                                                                   : u"إيقاف"_s);
        }
        lines.append(line);
    }
    return lines;
}
