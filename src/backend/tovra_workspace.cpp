#include "tovra_workspace.h"

#include "tovra_backend.h"
#include "tovra_errors.h"

#include <QJsonDocument>

#include <cstring>
#include <vector>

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

namespace {

// Walks the orders answer, already read as a list of rows by Qt, and notes which numbers of each
// row's "lines" were written as reals. A plain walk over the bytes: only the keys and the row ids
// are looked at, and only those that hold an escape are decoded.
class LineRealsScanner
{
public:
    explicit LineRealsScanner(QByteArrayView text) : _text(text) { }

    // False when the text is not the JSON it should be.
    bool scan()
    {
        const qsizetype size = _text.size();
        for (qsizetype at = 0; at < size;) {
            const char c = _text[at];
            switch (c) {
            case ' ': case '\t': case '\n': case '\r': case ',': case ':':
                if (c == ',' && !_open.empty() && _open.back().object)
                    _open.back().expectingKey = true;
                ++at;
                break;
            case '{': case '[':
                _open.push_back(Level{ c == '{', c == '{', {}, 0, {} });
                ++at;
                break;
            case '}': case ']':
                if (_open.empty() || _open.back().object != (c == '}'))
                    return false;
                _open.pop_back();
                if (_open.size() == 1 && c == '}')
                    _endRow();
                _completed();
                ++at;
                break;
            case '"': {
                const qsizetype end = _stringEnd(at);
                if (end < 0)
                    return false;
                _string(_text.sliced(at + 1, end - at - 1));
                at = end + 1;
                break;
            }
            default: {
                qsizetype end = at;
                bool real = false;
                while (end < size && std::strchr("0123456789+-.eEtruefalsn", _text[end]) && _text[end] != '\0') {
                    real = real || _text[end] == '.' || _text[end] == 'e' || _text[end] == 'E';
                    ++end;
                }
                if (end == at)
                    return false;
                // Letters here belong to true, false or null, whose "e" is no exponent.
                if (real && (c == '-' || (c >= '0' && c <= '9')))
                    _real();
                _completed();
                at = end;
                break;
            }
            }
        }
        return _open.empty();
    }

    QHash<QString, QByteArray> reals;

private:
    struct Level
    {
        bool object;
        bool expectingKey;
        QByteArrayView key; // of the member whose value comes next, as UTF-8
        qsizetype elements = 0; // values completed so far, in a list
        QByteArray decodedKey; // what key views when the key held an escape
    };

    // The position of the quote that closes the string opened at `at`, or -1.
    qsizetype _stringEnd(qsizetype at) const
    {
        const char *begin = _text.data();
        for (qsizetype from = at + 1; from < _text.size();) {
            const auto *quote = static_cast<const char *>(std::memchr(begin + from, '"', size_t(_text.size() - from)));
            if (!quote)
                return -1;
            // Escaped when an odd number of backslashes stands before it.
            qsizetype slashes = 0;
            while (quote - slashes - 1 > begin + at && quote[-slashes - 1] == '\\')
                ++slashes;
            if (slashes % 2 == 0)
                return quote - begin;
            from = quote - begin + 1;
        }
        return -1;
    }

    // The text of a string's inside, escapes decoded.
    static QString _decoded(QByteArrayView inside)
    {
        if (!inside.contains('\\'))
            return QString::fromUtf8(inside);
        const QByteArray list = "[\"" + inside.toByteArray() + "\"]";
        return QJsonDocument::fromJson(list).array().at(0).toString();
    }

    void _string(QByteArrayView inside)
    {
        if (!_open.empty() && _open.back().object && _open.back().expectingKey) {
            Level &level = _open.back();
            level.expectingKey = false;
            if (!inside.contains('\\')) {
                level.key = inside;
            } else {
                level.decodedKey = _decoded(inside).toUtf8();
                level.key = level.decodedKey;
            }
            return;
        }
        if (_open.size() == 2 && _open[1].key == "id")
            _rowId = _decoded(inside);
        _completed();
    }

    void _real()
    {
        // Inside a line object of a row's "lines": the list, a row, its lines, one line.
        if (_open.size() == 4 && _open[1].key == "lines" && !_open[2].object && _open[3].object) {
            const qsizetype line = _open[2].elements;
            quint8 flag = 0;
            if (_open[3].key == "length_cm")
                flag = TovraLengthReal;
            else if (_open[3].key == "width_cm")
                flag = TovraWidthReal;
            else if (_open[3].key == "qty")
                flag = TovraQtyReal;
            if (flag) {
                if (_rowReals.size() <= line)
                    _rowReals.resize(line + 1, '\0');
                _rowReals[line] = char(quint8(_rowReals[line]) | flag);
            }
        }
    }

    void _endRow()
    {
        if (!_rowReals.isEmpty())
            reals.insert(_rowId, _rowReals);
        _rowId.clear();
        _rowReals.clear();
    }

    void _completed()
    {
        if (!_open.empty() && !_open.back().object)
            ++_open.back().elements;
    }

    QByteArrayView _text;
    std::vector<Level> _open;
    QString _rowId;
    QByteArray _rowReals;
};

} // namespace

TovraOrderRows tovraOrderRows(const QByteArray &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray())
        throw FormatError(u"The answer for tovra_manufacturing_orders is not a JSON list"_s);
    TovraOrderRows orders{ tovraMapped(document.array()), {} };
    LineRealsScanner scanner(answer);
    if (!scanner.scan())
        throw FormatError(u"The answer for tovra_manufacturing_orders is not a JSON list"_s);
    orders.lineReals = std::move(scanner.reals);
    return orders;
}

QString tovraOrderLineNumber(const QJsonValue &value, bool real)
{
    if (real && value.isDouble())
        return tovraRealText(value.toDouble());
    return tovraValueText(value).value_or(QString());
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
        // Read from the answer's bytes, so the lengths of the lines keep the form they were
        // stored in (120.0, not 120).
        TovraOrderRows orders
            = tovraOrderRows(co_await backend.selectBody(query(u"tovra_manufacturing_orders"_s,
                u"id,order_no,project_id,created_by,priority,lines,status,factory_entity_id,created_at"_s)
                                                             .order(u"created_at"_s)));
        workspace.orderRows = std::move(orders.rows);
        workspace.orderLineReals = std::move(orders.lineReals);
    }
    co_return workspace;
}
