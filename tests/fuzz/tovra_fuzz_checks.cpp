#include "tovra_fuzz_checks.h"

#include "tovra_account_statement.h"
#include "tovra_errors.h"
#include "tovra_ledger_amount.h"
#include "tovra_localization.h"
#include "tovra_order_journal.h"
#include "tovra_validation.h"
#include "tovra_workspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

void require(bool holds, const char *property)
{
    if (!holds)
        throw TovraFuzzViolation(property);
}

// Any JSON value the bytes hold, a bare scalar included; none when they are no JSON.
std::optional<QJsonValue> jsonValue(const QByteArray &bytes)
{
    QJsonParseError error;
    // The brackets let the document reader accept a scalar: 5 is read as [5] and gives 5. They
    // also need the size test, since 1,2 becomes a valid list of two and empty input a valid empty
    // list; both give none.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return std::nullopt;
    return wrapped.array().at(0);
}

// Runs a task that never waits (every operation below answers at once) and hands back its
// failure, if any.
QCoro::Task<> captured(QCoro::Task<> task, std::exception_ptr &failure, bool &finished)
{
    // A QCoro task starts running when it is called, so with operations that never suspend the
    // whole body is done before the caller's next statement, and the returned task can be dropped.
    // The flag is set after success and failure alike; it stays false only if the task is still
    // waiting.
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    finished = true;
}

// The same for a task with a result. When the task throws, value keeps what it held before, so an
// empty value together with a failure means nothing was returned.
template <typename T>
QCoro::Task<> capturedValue(
    QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &failure, bool &finished)
{
    try {
        value = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    finished = true;
}

bool isJournalFailure(const std::exception_ptr &failure)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null, so callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const TovraError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// A store whose coroutines finish without suspending, which is what lets a check read the outcome
// right after the call. The map is public so that a check can plant a stored text and inspect what
// is left.
class MemoryOrderStorage : public TovraOrderStorage
{
public:
    QHash<QString, QString> values;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Tested apart from the value, because a missing key and a stored empty text would
        // otherwise look alike.
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
};

// The amount's value as units at a given larger scale, for comparing two representations.
TovraLedgerAmount::Units unitsAt(const TovraLedgerAmount &amount, qint64 scale)
{
    // The scale must not be below the amount's own, or the unsigned difference would wrap to a
    // huge exponent. Raising 150 units at scale 2 to scale 3 multiplies by 10 and gives 1500.
    return amount.units()
        * boost::multiprecision::pow(TovraLedgerAmount::Units(10), unsigned(scale - amount.scale()));
}

bool sameValue(const TovraLedgerAmount &left, const TovraLedgerAmount &right)
{
    // Both sides are raised to the larger scale, so no digits are lost: 15 units at scale 1 and
    // 150 at scale 2 are both 150 at scale 2, hence equal.
    const qint64 scale = std::max(left.scale(), right.scale());
    return unitsAt(left, scale) == unitsAt(right, scale);
}

bool hasArabicLetter(const QString &text)
{
    // Looks at UTF-16 code units of the one block 0600 to 06FF; Arabic presentation forms outside
    // it do not count.
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

} // namespace

QString tovraFuzzText(const QByteArray &input)
{
    if (input.isEmpty())
        return QString();
    // The first byte only picks the encoding and never becomes part of the text, so a one-byte
    // input gives an empty text.
    const QByteArray rest = input.mid(1);
    if (quint8(input.at(0)) < 0x80)
        return QString::fromUtf8(rest);
    // The size is in code units of two bytes, so an odd last byte is dropped: three bytes after
    // the first give one unit.
    return QString(reinterpret_cast<const QChar *>(rest.constData()), rest.size() / 2);
}

void tovraFuzzNumbers(const QByteArray &input)
{
    const QString text = tovraFuzzText(input);
    // The result is dropped; the call is here so that a crash or a sanitizer report shows up.
    normalizeTovraNumber(text);
    const std::optional<double> real = tovraNumber(text);
    require(!real || std::isfinite(*real), "tovraNumber gives only finite values");
    const std::optional<qint64> whole = tovraInteger(text);
    // Within this bound a double holds every whole number exactly, so the comparison with the real
    // value below loses nothing.
    require(!whole || (*whole <= tovraMaxWholeValue && *whole >= -tovraMaxWholeValue),
        "tovraInteger stays within 2^53 - 1");
    // Every whole number is also a number, of the same value.
    require(!whole || (real && *real == double(*whole)), "a whole value reads as the same real value");

    // Refusing the text is a valid answer, so TovraError is swallowed. A broken property is a
    // TovraFuzzViolation and passes through this catch to the caller.
    try {
        require(requireTovraCount(text) >= 1, "a piece count is at least 1");
    } catch (const TovraError &) { }
    try {
        // One text fills all three number arguments, so the properties below are reached only by
        // texts accepted in every one of those places.
        const TovraOrderLine line = tovraManufacturingLine(u"رخام"_s, u"لامع"_s, text, text, text);
        require(line.lengthCm > 0 && line.widthCm > 0 && std::isfinite(line.lengthCm),
            "line dimensions are positive");
        require(line.qty >= 1, "a line holds at least one piece");
        // The record is sent as JSON; its numbers must survive the trip.
        const TovraJson record = tovraOrderLineJson(line);
        require(TovraJson::parse(record.dump()) == record, "a line record reads back as written");
    } catch (const TovraError &) { }
    // Reads the raw input, first byte included: the input 12 is the number 12 here, while the text
    // used above is just 2.
    if (const std::optional<QJsonValue> value = jsonValue(input)) {
        const std::optional<double> fromJson = tovraNumber(*value);
        require(!fromJson || std::isfinite(*fromJson), "tovraNumber of JSON is finite");
        const std::optional<qint64> wholeFromJson = tovraInteger(*value);
        require(!wholeFromJson || std::llabs(*wholeFromJson) <= tovraMaxWholeValue,
            "tovraInteger of JSON is bounded");
    }
}

void tovraFuzzLedgerAmounts(const QByteArray &input)
{
    // Anchored, so the whole text must fit: 0.005 and 12.50 do, while 5, 1.5 and -1.00 do not.
    static const QRegularExpression shown(QRegularExpression::anchoredPattern(u"[0-9]+\\.[0-9]{2,}"_s));
    QList<TovraLedgerAmount> amounts;
    // The input is tried twice, as typed text and as the JSON value it may spell. Bytes that are
    // no JSON become a null value.
    for (const QJsonValue &value :
        { QJsonValue(tovraFuzzText(input)), jsonValue(input).value_or(QJsonValue()) }) {
        const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(value);
        if (!amount)
            continue;
        require(amount->units() >= 0 && amount->scale() >= 0, "parsed amounts are never negative");
        const QString text = amount->text();
        require(shown.match(text).hasMatch(), "an amount shows Latin digits with at least two decimals");
        const std::optional<TovraLedgerAmount> again = TovraLedgerAmount::parse(text);
        require(again && sameValue(*again, *amount), "an amount's text reads back as the same amount");
        amounts.append(*amount);
    }
    TovraLedgerAmount sum;
    // The total is built in two ways that must agree: adding each amount twice, and adding its
    // doubled units once. For 10 units at scale 2 and 5 at scale 3 the sums are 0.21 and 0.210,
    // which sameValue treats as equal. With no amounts both stay at the default.
    for (const TovraLedgerAmount &amount : std::as_const(amounts))
        sum = sum + amount + amount;
    TovraLedgerAmount expected;
    for (const TovraLedgerAmount &amount : std::as_const(amounts))
        expected = expected + TovraLedgerAmount(amount.units() * 2, amount.scale());
    require(sameValue(sum, expected), "sums are exact");
}

void tovraFuzzTranslation(const QByteArray &input)
{
    const QString text = tovraFuzzText(input);
    require(tovraTranslate(u"ar"_s, text) == text, "Arabic shows every text unchanged");
    require(tovraTranslate(QString(), text) == text, "no language code means Arabic");
    const QString english = tovraTranslate(u"en"_s, text);
    require(english == tovraTranslate(u"en"_s, text), "translation is the same every time");
    // Every table key, fragment and rule is Arabic: data without Arabic letters (names, codes,
    // e-mail addresses, numbers) passes through untouched.
    if (!hasArabicLetter(text))
        require(english == text, "text without Arabic letters is not translated");
    // Holds for any text, the empty one and unknown role names included.
    require(!tovraRoleLabel(text).isEmpty(), "every role has a label");
    tovraDirection(text);
}

// Plants the input as a stored attempt, loads it, then submits the same request again through the
// journal. Loading must leave the store alone; submitting must either send exactly the stored
// payload and forget it, or fail and keep it. The steps share storage, inserted and serverRow,
// which the lambdas capture by reference, so these must outlive the journal's tasks.
void tovraFuzzOrderAttempt(const QByteArray &input)
{
    const QString account = u"5d0c2a52-54e4-4c0e-9d6e-3d8b9c1f0a11"_s;
    MemoryOrderStorage storage;
    QList<QByteArray> inserted;
    std::optional<QJsonObject> serverRow;
    TovraOrderJournal::Insert insert = [&inserted, &serverRow](QByteArray payload) -> QCoro::Task<> {
        inserted.append(payload);
        // The server stores what it was sent and reads it back through Qt's JSON reader.
        serverRow = QJsonDocument::fromJson(payload).object();
        co_return;
    };
    TovraOrderJournal::Fetch fetch
        = [&serverRow](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return serverRow; };
    // The last argument returns a constant id, so the outcome depends on the input alone and a
    // finding can be replayed.
    TovraOrderJournal journal(
        account, storage, insert, fetch, [] { return u"00000000-0000-4000-8000-000000000000"_s; });
    // Written straight into the map under the journal's own key, so load meets texts that submit
    // would not have produced.
    const QString stored = QString::fromUtf8(input);
    storage.values.insert(journal.key(), stored);

    // The outer optional is empty when load threw, the inner one when load reported no attempt.
    // Since a text was planted, a load without failure must fill both.
    std::optional<std::optional<TovraOrderDraft>> loaded;
    std::exception_ptr failure;
    bool finished = false;
    capturedValue(journal.load(), loaded, failure, finished);
    require(finished, "loading an attempt never waits on a store that answers at once");
    // Checked before looking at the failure, so it covers unreadable attempts too.
    require(storage.values.value(journal.key()) == stored, "loading never changes the stored attempt");
    if (failure) {
        require(isJournalFailure(failure), "an unreadable attempt fails with the journal's own message");
        return;
    }
    require(loaded && *loaded, "a stored attempt loads or fails");
    const TovraOrderDraft &draft = **loaded;
    require(draft.createdBy == account, "an attempt belongs to its account");
    require(draft.lines.is_array() && !draft.lines.empty() && draft.lines.size() <= 100,
        "an attempt has 1 to 100 lines");

    // The row the server would hold for this attempt, read back the way the client reads rows.
    // Numbers beyond what a double holds exactly are not something the client ever stores.
    const QJsonObject row = QJsonDocument::fromJson(draft.payloadBytes()).object();
    require(!row.isEmpty(), "the payload is a JSON object");

    // Re-checking the attempt with the lines it holds, when they are lines the dialog can make.
    QList<TovraOrderLine> lines;
    for (const TovraJson &record : draft.lines) {
        const auto text = [&record](const char *key) -> std::optional<QString> {
            const auto found = record.find(key);
            if (found == record.end() || !found->is_string())
                return std::nullopt;
            return QString::fromStdString(found->get<std::string>());
        };
        const auto number = [&record](const char *key) -> std::optional<double> {
            const auto found = record.find(key);
            if (found == record.end() || !found->is_number())
                return std::nullopt;
            return found->get<double>();
        };
        const auto stone = text("stone");
        const auto finish = text("finish");
        const auto length = number("length_cm");
        const auto width = number("width_cm");
        const auto qty = number("qty");
        // A record with a missing field, a wrong type or an extra key cannot be rebuilt as a
        // TovraOrderLine without changing it, so the check ends here with only the load tested.
        if (!stone || !finish || !length || !width || !qty || record.size() != 5)
            return;
        // Converting a double outside the range of qint64 is undefined, so the count is clamped
        // first: 1e300 becomes 10^15. A fraction is cut off, 2.5 giving 2; matchesInput then
        // decides whether the rebuilt lines still equal the stored ones.
        lines.append(
            TovraOrderLine{ *stone, *finish, *length, *width, qint64(std::clamp(*qty, -1e15, 1e15)) });
    }
    const bool sameInput = draft.matchesInput(draft.projectId, draft.priority, lines);
    // Both still hold the outcome of load; without the reset, finished would be true even if
    // submit were left waiting.
    failure = nullptr;
    finished = false;
    captured(journal.submit(draft.projectId, draft.priority, lines), failure, finished);
    require(finished, "a re-check never waits on a server that answers at once");
    if (!sameInput) {
        require(failure && isJournalFailure(failure) && inserted.isEmpty(),
            "a stored attempt that differs from the request is never sent");
        require(
            storage.values.value(journal.key()) == stored, "a differing request keeps the stored attempt");
        return;
    }
    // None is possible when submit fails before sending; the success branch below demands exactly
    // one.
    require(inserted.size() <= 1, "an attempt is inserted at most once");
    // Lines the order dialog can make always come back from the server as sent.
    const bool dialogLines = std::all_of(lines.cbegin(), lines.cend(), [](const TovraOrderLine &line) {
        return line.qty >= 1 && line.qty <= tovraMaxWholeValue && line.lengthCm > 0 && line.widthCm > 0
            && std::isfinite(line.lengthCm) && std::isfinite(line.widthCm);
    });
    // Failure is ruled out only for such lines. Others, say with a count of 0, may fail, and are
    // then held to the rules of the failure branch.
    require(!dialogLines || !failure, "an attempt of lines the dialog makes is confirmed by its read-back");
    if (failure) {
        require(isJournalFailure(failure), "a re-check fails with the journal's own message");
        require(storage.values.contains(journal.key()), "an unconfirmed attempt stays on the device");
    } else {
        require(!storage.values.contains(journal.key()), "a confirmed attempt is forgotten");
        require(inserted.size() == 1 && inserted.first() == draft.payloadBytes(),
            "the stored payload is what goes out");
    }
}

void tovraFuzzWorkspaceRows(const QByteArray &input)
{
    // The orders answer: where Qt reads a list of objects, the records of its rows, and the
    // lines kept apart read back as Qt read them.
    const QJsonDocument document = QJsonDocument::fromJson(input);
    // A document that is no list gives an empty array here, for which all_of is true, hence the
    // separate isArray test. An empty list does count as a list of objects.
    const QJsonArray orderList = document.array();
    const bool listOfObjects = document.isArray()
        && std::all_of(orderList.begin(), orderList.end(), [](const QJsonValue &v) { return v.isObject(); });
    try {
        const TovraOrderRows orders = tovraOrderRows(input);
        if (listOfObjects) {
            require(orders.orders.size() == orderList.size(), "every order is one record");
            QHash<QString, QJsonArray> qtLines; // of the ids that name one order
            QSet<QString> twice;
            for (qsizetype i = 0; i < orderList.size(); ++i) {
                const QJsonObject row = orderList.at(i).toObject();
                // Rows whose id is missing or has no text share the empty key, so two of them
                // count as a repeated id.
                const QString id = tovraValueText(row.value(u"id"_s)).value_or(QString());
                // Looked up before the insert, which overwrites the earlier lines. Repeated ids
                // are skipped in the loop below, as one key cannot stand for two orders' lines.
                if (qtLines.contains(id))
                    twice.insert(id);
                qtLines.insert(id, row.value(u"lines"_s).toArray());
                require(orders.orders.at(i) == TovraOrderRecord::fromRow(row),
                    "orders are the records of Qt's rows");
            }
            for (auto it = qtLines.cbegin(); it != qtLines.cend(); ++it) {
                if (twice.contains(it.key()))
                    continue;
                const QByteArray kept = orders.lines.value(it.key());
                const TovraOrderLines lines = tovraOrderLines(kept);
                require(lines.list == it.value(), "kept lines read back as Qt read them");
                require(tovraHasOrderLines(kept) == !it.value().isEmpty(),
                    "an order has lines when Qt reads some");
                require(lines.reals.size() <= lines.list.size(), "reals are noted for lines only");
            }
        }
    } catch (const FormatError &) {
        // A refusal is right only where Qt did not find a list made up of objects.
        require(!listOfObjects, "a list of objects is never refused");
    }

    const std::optional<QJsonValue> answer = jsonValue(input);
    if (!answer)
        return;
    TovraRows rows;
    try {
        rows = tovraMapped(*answer);
    } catch (const FormatError &) {
        const QJsonArray list = answer->toArray();
        // Only two reasons justify a refusal: the answer is no list, or some element is no object,
        // as in [1].
        require(!answer->isArray()
                || std::any_of(list.begin(), list.end(), [](const QJsonValue &v) { return !v.isObject(); }),
            "a list of objects is never refused");
        return;
    }
    require(answer->isArray() && rows.size() == answer->toArray().size(), "every element becomes one row");

    // Taken from the first row so that the lookups below have a user who occurs in the data. The
    // same rows then stand in for each table those functions join.
    const QString uid
        = rows.isEmpty() ? QString() : tovraValueText(rows.first().value(u"user_id"_s)).value_or(QString());
    const TovraRoleSet roles = tovraRolesForUser(rows, rows, uid);
    // Works on a copy, because removeDuplicates changes its object; it returns how many entries it
    // dropped, so 0 means there were none.
    require(TovraRoleSet(roles).removeDuplicates() == 0, "a role set holds each role once");
    const std::optional<QString> role = tovraRoleForUser(rows, rows, uid);
    require(role.has_value() == !roles.isEmpty() && (!role || roles.contains(*role)),
        "the highest role is one of the roles");
    const QStringList factories = tovraFactoryIdsForUser(rows, tovraRecords<TovraEntityRecord>(rows), uid);
    require(QStringList(factories).removeDuplicates() == 0, "factory scope holds each id once");
    const QStringList projects = tovraProjectIdsForUser(rows, tovraRecords<TovraProjectRecord>(rows), uid);
    require(QStringList(projects).removeDuplicates() == 0, "project scope holds each id once");
    TovraRoles::workerOnly(roles);
    TovraRoles::canManageAttendance(roles);

    // From here on results are dropped: any label, title or total will do, as long as computing it
    // neither crashes nor throws. The fixed UTC zone keeps the machine's own zone out of the
    // result.
    tovraStatementTotals(rows);
    for (const TovraRow &row : std::as_const(rows)) {
        tovraLedgerTypeLabel(row.value(u"entry_type"_s));
        tovraLedgerEntryTitle(row);
        tovraLedgerEntryLines(row, QTimeZone::utc());
        tovraLedgerDate(row.value(u"occurred_at"_s), QTimeZone::utc());
        tovraPayLine(row.value(u"rate"_s), tovraValueText(row.value(u"wage_type"_s)));
        for (auto it = row.begin(); it != row.end(); ++it)
            tovraValueText(it.value());
    }
}
