/*
 * Turns an order into a stored attempt and carries it to one confirmed server row. A submit loads
 * the account's record or writes a new one, fetches by id, inserts only when that finds nothing,
 * compares the row with the attempt and then removes the record. Submit and discard share one
 * state object, whose busy flag lets only one of them run at a time. Both sides of a comparison
 * pass through the canonical form, so key order and 120 against 120.0 make no difference. The
 * remaining functions convert JSON, tie backend calls to the signed-in account and turn failures
 * into user texts.
 */
#include "tovra_order_journal.h"

#include "tovra_errors.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Shown for every check a stored record fails. The record is not removed, so the same text returns
// on each load until the stored value changes.
const QString unreadableText = u"تعذر قراءة محاولة الطلب المحفوظة. احتفظ بها للمراجعة قبل إرسال طلب جديد."_s;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// One key per account, so attempts of two accounts on the same device never overwrite each other:
// for the id "u1" it is "tovra.pending_order.v1.u1".
QString keyFor(const QString &userId)
{
    return u"tovra.pending_order.v1."_s + userId;
}

bool isPriority(const TovraJson &value)
{
    return value.is_string() && (value == "normal" || value == "urgent" || value == "emergency");
}

// The checks a stored record must pass before it counts as an attempt; the line contents
// are taken as they are.
TovraOrderDraft readRecord(const QString &stored, const QString &userId)
{
    TovraJson record;
    try {
        // The parser's own exception must not escape, because callers only show TovraError texts
        // for a damaged record.
        record = TovraJson::parse(utf8(stored));
    } catch (const TovraJson::exception &) {
        throw TovraError(unreadableText);
    }
    if (!record.is_object())
        throw TovraError(unreadableText);
    // A missing key reads as null, which then fails the type checks below, so absent and wrongly
    // typed fields end in the same refusal.
    const auto field = [&record](const char *name) {
        const auto found = record.find(name);
        return found == record.end() ? TovraJson() : *found;
    };
    const TovraJson createdBy = field("created_by");
    const TovraJson version = field("version");
    const TovraJson lines = field("lines");
    const TovraJson id = field("id");
    const TovraJson projectId = field("project_id");
    const TovraJson priority = field("priority");
    // The type test comes first, since get<std::string>() throws on a value that is not a string.
    // The id inside the record must also agree with the account whose key it was read by.
    if (!createdBy.is_string() || fromUtf8(createdBy.get<std::string>()) != userId)
        throw TovraError(unreadableText);
    if (!version.is_number() || version != 1)
        throw TovraError(unreadableText);
    if (!lines.is_array()
        || !std::all_of(lines.begin(), lines.end(), [](const TovraJson &line) { return line.is_object(); }))
        throw TovraError(unreadableText);
    // The count rule is the one a new order passes, but its own message would speak of input the
    // user is not editing now, so it is replaced.
    try {
        validateTovraOrderLineCount(qint64(lines.size()));
    } catch (const TovraError &) {
        throw TovraError(unreadableText);
    }
    if (!id.is_string() || !projectId.is_string() || !isPriority(priority))
        throw TovraError(unreadableText);
    // The lines keep their parsed form, so a resend carries the same numbers as the first try. The
    // version is left out, being a mark of the stored record and not a column of the row.
    return TovraOrderDraft{ fromUtf8(id.get<std::string>()), userId, fromUtf8(projectId.get<std::string>()),
        fromUtf8(priority.get<std::string>()), lines };
}

// Rebuilds a value recursively in the one form that comparisons use. The result serves comparison
// only; what is stored and sent keeps its own key order and reals.
TovraJson canonicalValue(const TovraJson &value)
{
    if (value.is_object()) {
        // UTF-16 code unit order, which QString's comparison is; UTF-8 byte order differs for
        // letters beyond the basic plane.
        QList<std::pair<QString, TovraJson::const_iterator>> entries;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            entries.append({ fromUtf8(it.key()), it });
        std::sort(entries.begin(), entries.end(),
            [](const auto &left, const auto &right) { return left.first < right.first; });
        // An ordered object keeps insertion order, so adding the keys in sorted order is what
        // sorts the dumped text.
        TovraJson sorted = TovraJson::object();
        for (const auto &[name, it] : entries)
            sorted[it.key()] = canonicalValue(it.value());
        return sorted;
    }
    if (value.is_array()) {
        TovraJson elements = TovraJson::array();
        // Elements keep their positions: two orders with the same lines in a different sequence do
        // not compare equal.
        for (const TovraJson &element : value)
            elements.push_back(canonicalValue(element));
        return elements;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole values within the integer range become integers; beyond it they have no
        // integer form, and both sides of a comparison keep the same real there.
        if (std::isfinite(number) && number == std::trunc(number)) {
            // The upper bound is exclusive because 2^63 itself does not fit a signed 64-bit
            // integer and casting it would be undefined. 120.0 becomes 120 here, while 120.5 never
            // reaches this test.
            if (number >= -9223372036854775808.0 && number < 9223372036854775808.0)
                return TovraJson(static_cast<std::int64_t>(number));
            // Takes whole values from 2^63 up to just below 2^64, such as 1e19, which becomes
            // 10000000000000000000.
            if (number >= 0 && number < 18446744073709551616.0)
                return TovraJson(static_cast<std::uint64_t>(number));
        }
    }
    return value;
}

// A free coroutine with its parameters by value: its frame owns copies of the callbacks and the
// payload, so they outlive the lambda that called it.
QCoro::Task<> checkedInsert(QString userId, std::function<std::optional<QString>()> signedInUser,
    TovraOrderJournal::Insert insert, QByteArray payload)
{
    // Asked at each call, not when the journal is built, because the account can change between a
    // submit's steps. With nobody signed in, the empty optional differs from any id and is refused
    // too.
    if (signedInUser() != userId)
        throw TovraError(u"تغير الحساب"_s);
    co_await insert(std::move(payload));
}

QCoro::Task<std::optional<QJsonObject>> checkedFetch(QString userId,
    std::function<std::optional<QString>()> signedInUser, TovraOrderJournal::Fetch fetch, QString id)
{
    if (signedInUser() != userId)
        throw TovraError(u"تغير الحساب"_s);
    co_return co_await fetch(std::move(id));
}

} // namespace

TovraJson tovraOrderLineJson(const TovraOrderLine &line)
{
    TovraJson record = TovraJson::object();
    record["stone"] = utf8(line.stone);
    record["finish"] = utf8(line.finish);
    record["length_cm"] = line.lengthCm;
    record["width_cm"] = line.widthCm;
    // The quantity is stored as an integer, so it dumps as 3 and not 3.0.
    record["qty"] = static_cast<std::int64_t>(line.qty);
    return record;
}

TovraJson tovraOrderLinesJson(const QList<TovraOrderLine> &lines)
{
    TovraJson records = TovraJson::array();
    for (const TovraOrderLine &line : lines)
        records.push_back(tovraOrderLineJson(line));
    return records;
}

TovraJson tovraJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return nullptr;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // Qt reports both integers and reals as Double; the variant's type tells them apart.
        // Reading an integer as such keeps values above 2^53 exact.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            return static_cast<std::int64_t>(value.toInteger());
        return value.toDouble();
    case QJsonValue::String:
        return utf8(value.toString());
    case QJsonValue::Array: {
        TovraJson elements = TovraJson::array();
        for (const QJsonValue &element : value.toArray())
            elements.push_back(tovraJson(element));
        return elements;
    }
    case QJsonValue::Object: {
        TovraJson object = TovraJson::object();
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object[utf8(it.key())] = tovraJson(it.value());
        return object;
    }
    }
    return nullptr;
}

QString tovraJsonText(const TovraJson &value)
{
    // Null needs its own branch, as dump() would give the word "null".
    if (value.is_null())
        return QString();
    if (value.is_string())
        return fromUtf8(value.get<std::string>());
    if (value.is_number_float())
        return tovraRealText(value.get<double>());
    return fromUtf8(value.dump());
}

TovraJson TovraOrderDraft::payload() const
{
    TovraJson row = TovraJson::object();
    row["id"] = utf8(id);
    row["created_by"] = utf8(createdBy);
    row["project_id"] = utf8(projectId);
    row["priority"] = utf8(priority);
    row["lines"] = lines;
    return row;
}

QByteArray TovraOrderDraft::payloadBytes() const
{
    const std::string text = payload().dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool TovraOrderDraft::matches(const QJsonObject &row) const
{
    const TovraJson expected = payload();
    TovraJson found = TovraJson::object();
    // Walks the attempt's keys and not the row's, so further columns the server adds are ignored.
    // A column missing from the row becomes null and makes the comparison fail against a text or
    // an array.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString name = fromUtf8(it.key());
        found[it.key()] = row.contains(name) ? tovraJson(row.value(name)) : TovraJson();
    }
    return TovraOrderJournal::_canonical(found) == TovraOrderJournal::_canonical(expected);
}

bool TovraOrderDraft::matchesInput(const QString &otherProjectId, const QString &otherPriority,
    const QList<TovraOrderLine> &otherLines) const
{
    return otherProjectId == projectId && otherPriority == priority
        && TovraOrderJournal::_canonical(tovraOrderLinesJson(otherLines))
        == TovraOrderJournal::_canonical(lines);
}

QCoro::Task<std::optional<QString>> TovraPreferencesOrderStorage::read(QString key)
{
    co_return _preferences.text(key);
}

QCoro::Task<> TovraPreferencesOrderStorage::write(QString key, QString value)
{
    // Throwing here stops a submit before its first backend call, so nothing is sent that the
    // device does not remember.
    if (!_preferences.setText(key, value))
        throw TovraError(u"تعذر حفظ محاولة الطلب على هذا الجهاز. لم تُرسل."_s);
    co_return;
}

QCoro::Task<> TovraPreferencesOrderStorage::remove(QString key)
{
    // By the time a submit removes the record the order is confirmed, so this failure concerns
    // only the local record; a repeated submit finds the row and tries the removal again.
    if (!_preferences.remove(key))
        throw TovraError(u"تم تأكيد الطلب لكن تعذر تحديث سجل المحاولة. أعد التحقق."_s);
    co_return;
}

TovraOrderJournal::TovraOrderJournal(
    QString userId, TovraOrderStorage &storage, Insert insert, Fetch fetch, NewId newId)
    : _state(std::make_shared<State>(
        State{ std::move(userId), &storage, std::move(insert), std::move(fetch), std::move(newId) }))
{ }

QString TovraOrderJournal::key() const
{
    return keyFor(_state->userId);
}

QCoro::Task<std::optional<TovraOrderDraft>> TovraOrderJournal::load()
{
    return _load(_state);
}

QCoro::Task<> TovraOrderJournal::submit(QString projectId, QString priority, QList<TovraOrderLine> lines)
{
    // The coroutine is static and receives the shared state by value, so it never uses the journal
    // object after the journal is gone.
    return _submit(_state, std::move(projectId), std::move(priority), std::move(lines));
}

QCoro::Task<std::optional<TovraOrderDraft>> TovraOrderJournal::_load(std::shared_ptr<State> state)
{
    const std::optional<QString> stored = co_await state->storage->read(keyFor(state->userId));
    if (!stored)
        co_return std::nullopt;
    // An unreadable record throws before the next line, leaving the remembered attempt as it was.
    TovraOrderDraft draft = readRecord(*stored, state->userId);
    state->_seen = draft;
    co_return draft;
}

QCoro::Task<> TovraOrderJournal::_submit(
    std::shared_ptr<State> state, QString projectId, QString priority, QList<TovraOrderLine> lines)
{
    // Tested before the guard below exists; otherwise a refused second call would clear the flag
    // of the one still running.
    if (state->_submitting)
        throw TovraError(u"هناك طلب قيد التحقق بالفعل"_s);
    state->_submitting = true;
    // Clears the flag on every exit, including exceptions from storage or the backend. It holds
    // its own reference to the state.
    const auto done = qScopeGuard([state] { state->_submitting = false; });

    // Checked before storage is touched, so a refused count leaves no record behind.
    validateTovraOrderLineCount(lines.size());
    const QString key = keyFor(state->userId);
    std::optional<TovraOrderDraft> draft = co_await _load(state);
    if (!draft) {
        // With no record but the same input as the remembered attempt, its id is used again, so
        // the fetch below can find a row that is already confirmed. Changed input counts as a new
        // order and gets a new id.
        if (state->_seen && state->_seen->matchesInput(projectId, priority, lines))
            draft = state->_seen; // confirmed elsewhere, or still to be sent: the same id again
        else
            draft = TovraOrderDraft{ state->newId(), state->userId, projectId, priority,
                tovraOrderLinesJson(lines) };
        // On the device before anything goes out: a crash from here on leaves an attempt that
        // the next submit completes instead of a second order.
        TovraJson record = draft->payload();
        record["version"] = 1;
        co_await state->storage->write(key, fromUtf8(record.dump()));
        // Set only after the write succeeded, so an attempt that was never stored is not
        // remembered.
        state->_seen = draft;
    } else if (!draft->matchesInput(projectId, priority, lines)) {
        throw TovraError(u"يوجد طلب سابق غير مؤكد. تحقق منه قبل تعديل مقاساته أو إرسال طلب جديد."_s);
    }

    // Insert only after a read that found nothing: a row already there is a lost answer of an
    // earlier insert, and inserting again would be refused for its id at best.
    std::optional<QJsonObject> row = co_await state->fetch(draft->id);
    // After an insert the row is read back, because the insert's completion alone does not show
    // what the server holds. If the insert throws, the record stays and the next submit starts
    // from the fetch.
    if (!row) {
        co_await state->insert(draft->payloadBytes());
        row = co_await state->fetch(draft->id);
    }
    if (!row || !draft->matches(*row))
        throw TovraError(u"لم يتأكد حفظ نفس الطلب ومقاساته. المحاولة محفوظة لإعادة التحقق."_s);
    // Set before the removal, so the confirmed id is known even when removing the record fails.
    state->_confirmed = draft->id;
    co_await state->storage->remove(key);
    state->_seen.reset();
}

QCoro::Task<TovraOrderJournal::Discarded> TovraOrderJournal::discard()
{
    return _discard(_state);
}

QCoro::Task<TovraOrderJournal::Discarded> TovraOrderJournal::_discard(std::shared_ptr<State> state)
{
    if (state->_submitting)
        throw TovraError(u"هناك طلب قيد التحقق بالفعل"_s);
    state->_submitting = true;
    const auto done = qScopeGuard([state] { state->_submitting = false; });

    const QString key = keyFor(state->userId);
    std::optional<TovraOrderDraft> draft = co_await _load(state);
    // Noted before the draft may be replaced by the remembered one, because only a record that was
    // found may be removed; removing an absent key can be reported as a failure.
    const bool stored = draft.has_value();
    // Another window may have finished the attempt meanwhile; what the server holds decides.
    if (!draft)
        draft = state->_seen;
    // Neither a record nor a remembered attempt: there is no id to ask the server about, so no
    // fetch is made.
    if (!draft)
        co_return Discarded::Forgotten;
    const std::optional<QJsonObject> row = co_await state->fetch(draft->id);
    if (row && !draft->matches(*row))
        throw TovraError(u"لم يتأكد حفظ نفس الطلب ومقاساته. المحاولة محفوظة لإعادة التحقق."_s);
    // Reached only when the fetch answered with no row or a matching one. A failed fetch throws
    // earlier and leaves both the record and the remembered attempt.
    if (stored)
        co_await state->storage->remove(key);
    state->_seen.reset();
    co_return row ? Discarded::Sent : Discarded::Forgotten;
}

QString TovraOrderJournal::_uuid()
{
    std::array<quint32, 4> words;
    // The generator fills 32-bit words, so four of them are drawn and copied into the 16 bytes of
    // the id.
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    QByteArray bytes(16, Qt::Uninitialized);
    std::memcpy(bytes.data(), words.data(), 16);
    // The high half of byte 6 is the version: 0xAB becomes 0x4B.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    // The top two bits of byte 8 are the variant, 10: 0xFF becomes 0xBF, so this byte lies between
    // 0x80 and 0xBF.
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

QString TovraOrderJournal::_canonical(const TovraJson &value)
{
    return fromUtf8(canonicalValue(value).dump());
}

TovraOrderJournal::Insert tovraAccountCheckedInsert(
    QString userId, std::function<std::optional<QString>()> signedInUser, TovraOrderJournal::Insert insert)
{
    // The lambda is not a coroutine itself: its captures would die with it while a suspended call
    // still needed them. It passes copies to the coroutine instead.
    return
        [userId = std::move(userId), signedInUser = std::move(signedInUser), insert = std::move(insert)](
            QByteArray payload) { return checkedInsert(userId, signedInUser, insert, std::move(payload)); };
}

TovraOrderJournal::Fetch tovraAccountCheckedFetch(
    QString userId, std::function<std::optional<QString>()> signedInUser, TovraOrderJournal::Fetch fetch)
{
    return [userId = std::move(userId), signedInUser = std::move(signedInUser), fetch = std::move(fetch)](
               QString id) { return checkedFetch(userId, signedInUser, fetch, std::move(id)); };
}

TovraOrderFailure tovraOrderFailure(const std::exception_ptr &failure)
{
    // The null test must come first, since rethrowing an empty exception pointer is undefined.
    if (!failure || tovraConnectionFailure(failure))
        return TovraOrderFailure::Unconfirmed;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        // The refusal is recognised by the constraint's name in the server's message, so renaming
        // that constraint would turn a line limit into a plain refusal.
        return error.message().contains(u"tovra_manufacturing_orders_lines_check"_s)
            ? TovraOrderFailure::LineLimit
            : TovraOrderFailure::Refused;
    } catch (...) {
        // Includes the journal's own TovraError: with no clear refusal from the database, the
        // order may or may not exist, and checking again is the fitting advice.
        return TovraOrderFailure::Unconfirmed;
    }
}

QString tovraOrderFailureText(TovraOrderFailure failure)
{
    switch (failure) {
    case TovraOrderFailure::LineLimit:
        return u"الخادم ما زال يطبق حد 20 مقاسًا. تحديثه إلى 100 لم يكتمل بعد. مقاساتك محفوظة في هذه النافذة."_s;
    case TovraOrderFailure::Refused:
        return u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s;
    case TovraOrderFailure::Unconfirmed:
        break;
    }
    // Stands after the switch so that every path returns a text, with the unconfirmed wording as
    // the fallback.
    return u"لم نتلق تأكيد حفظ الطلب. اضغط إعادة التحقق لاستكمال نفس الطلب دون إنشاء نسخة أخرى."_s;
}
