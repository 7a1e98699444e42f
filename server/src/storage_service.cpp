/*
 * Answers storage requests by pairing one row in storage.objects with one file on disk. A request
 * enters through handle, which splits the route into bucket and name and picks an operation. Each
 * operation first reads the bucket's settings in a separate transaction, then opens its own in the
 * caller's role, so row security decides which rows it can touch. Files are reached only through
 * ids that the database returned or that upload generated. Refusals leave as StorageFailure
 * exceptions, and database errors are translated into them after a rollback.
 */
#include "storage_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Stands for a missing row, a row that policies hide from the caller and, in download, a row whose
// file cannot be opened, so the answer does not tell these apart.
StorageFailure notFound()
{
    return { 400, u"404"_s, u"not_found"_s, u"Object not found"_s };
}

// A name the service accepts: no empty, "." or ".." part, no control character or backslash, no
// leading or trailing slash, at most 1024 bytes. It never becomes a path on disk anyway.
bool validName(const QString &name)
{
    // The limit counts UTF-8 bytes, not characters: 600 letters of two bytes each make 1200 bytes
    // and are refused.
    if (name.isEmpty() || name.toUtf8().size() > 1024)
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
            return false;
    // Splitting keeps empty parts, so one test covers "/a", "a/" and "a//b". Dots are refused only
    // as a whole part: "a/../b" fails while "a..b" passes.
    const QStringList parts = name.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
        [](const QString &part) { return part.isEmpty() || part == u"."_s || part == u".."_s; });
}

void requireValidName(const QString &name)
{
    if (!validName(name))
        throw StorageFailure{ 400, u"400"_s, u"InvalidKey"_s, u"Invalid key: "_s + name };
}

// An empty body is a parse error too, so a request that needs no options must still send {}.
QJsonObject bodyObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw StorageFailure{ 400, u"400"_s, u"Bad Request"_s, u"body must be a JSON object"_s };
    return document.object();
}

// Reads a column that holds JSON text. The brackets make a one-element array, so a bare scalar
// such as a quoted timestamp parses as well as an object does. Text that is not JSON gives an
// empty array, whose first() is Undefined rather than Null.
QJsonValue jsonOf(const PgResult &result, int row, int column)
{
    if (result.isNull(row, column))
        return QJsonValue::Null;
    return QJsonDocument::fromJson('[' + result.bytes(row, column) + ']').array().first();
}

// A database failure as the Storage service reports it: row security's refusal, a duplicate, or
// the database error itself.
StorageFailure fromPg(const PgError &error)
{
    // These SQLSTATEs are insufficient privilege, unique violation and query canceled. For the
    // first two the numeric status stays 400 and only the string code tells 403 from 409.
    if (error.sqlstate == u"42501"_s)
        return { 400, u"403"_s, u"Unauthorized"_s, error.message };
    if (error.sqlstate == u"23505"_s)
        return { 400, u"409"_s, u"Duplicate"_s, u"The resource already exists"_s };
    if (error.sqlstate == u"57014"_s)
        return { 500, u"500"_s, u"internal"_s, u"canceling statement due to statement timeout"_s };
    return { error.connectionLost ? 503 : 500, error.connectionLost ? u"503"_s : u"500"_s, u"internal"_s,
        u"Internal Server Error"_s };
}

// Columns of a listed or removed object, as the service answers them.
const QByteArray objectColumns
    = "id, name, bucket_id, owner, owner_id, to_json(created_at), to_json(updated_at), "
      "to_json(last_accessed_at), metadata, user_metadata, version";

// Reads columns by position, so the order in objectColumns and the indexes here must change
// together. The owner is a bare uuid and not JSON: jsonOf gives Null for it only when the column
// is SQL null, and otherwise the plain text is used.
QJsonObject objectJson(const PgResult &rows, int row)
{
    return {
        { u"id"_s, rows.text(row, 0) },
        { u"name"_s, rows.text(row, 1) },
        { u"bucket_id"_s, rows.text(row, 2) },
        { u"owner"_s, jsonOf(rows, row, 3).isNull() ? QJsonValue::Null : QJsonValue(rows.text(row, 3)) },
        { u"owner_id"_s, rows.isNull(row, 4) ? QJsonValue::Null : QJsonValue(rows.text(row, 4)) },
        { u"created_at"_s, jsonOf(rows, row, 5) },
        { u"updated_at"_s, jsonOf(rows, row, 6) },
        { u"last_accessed_at"_s, jsonOf(rows, row, 7) },
        { u"metadata"_s, jsonOf(rows, row, 8) },
        { u"user_metadata"_s, jsonOf(rows, row, 9) },
        { u"version"_s, rows.isNull(row, 10) ? QJsonValue::Null : QJsonValue(rows.text(row, 10)) },
    };
}

// Takes an array or an object; a value of another kind would be answered as an empty object.
GatewayResponse jsonAnswer(const QJsonValue &value)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return GatewayResponse::json(200, body);
}

} // namespace

StorageService::StorageService(PgConnection &db, const GatewaySettings &settings)
    : _db(db), _settings(settings)
{
    // The root includes the database name, so gateways that share a home but use different
    // databases keep their files apart. If dbname is listed twice, the last one wins.
    QString database = u"postgres"_s;
    for (const auto &[key, value] : settings.database)
        if (key == "dbname")
            database = QString::fromUtf8(value);
    _root = settings.home + u"/storage/"_s + database;
}

QString StorageService::objectFile(const QString &bucket, const QString &id) const
{
    // Both parts come from the database: the bucket's id (checked to exist) and a row's uuid.
    return _root + u'/' + bucket + u'/' + id;
}

// Leaves a transaction open on the shared connection. The calling method must end it with commit,
// or with rollbackQuietly on every failing path, before anything else uses the connection.
void StorageService::beginAsCaller(const GatewayRequest &request, const Caller &caller)
{
    _db.exec("begin");
    enterCallerRole(_db, caller, request.method, request.path);
    const int timeout = caller.role == "authenticated" ? _settings.statementTimeoutAuthenticatedMs
        : caller.role == "anon"                        ? _settings.statementTimeoutAnonMs
                                                       : 0;
    // The third argument, true, limits the setting to this transaction, so it does not carry over
    // to the next request on the same connection. Roles other than authenticated and anon get no
    // timeout set here.
    if (timeout > 0)
        _db.exec("select set_config('statement_timeout', $1, true)", { QByteArray::number(timeout) });
}

// Runs in a transaction of its own as service_role, so it must be called before beginAsCaller and
// never between that and the commit. An id of the wrong form and an unknown bucket get the same
// answer.
StorageService::Bucket StorageService::requireBucket(const GatewayRequest &request, const QString &id)
{
    // One to 63 characters without a slash and starting with a letter or digit, so ".." cannot
    // match. The id later serves as a directory name.
    static const QRegularExpression bucketId(u"^[a-z0-9][a-z0-9._-]{0,62}$"_s);
    if (!bucketId.match(id).hasMatch())
        throw StorageFailure{ 400, u"404"_s, u"Bucket not found"_s, u"Bucket not found"_s };
    // The service reads a bucket's settings with its own rights, whoever asks.
    Caller service;
    service.role = "service_role";
    PgResult result;
    try {
        result = _db.transaction([&] {
            enterCallerRole(_db, service, request.method, request.path);
            return _db.exec(
                "select id, file_size_limit, array_to_json(allowed_mime_types) from storage.buckets "
                "where id = $1",
                { id.toUtf8() });
        });
    } catch (const PgError &error) {
        throw fromPg(error);
    }
    if (result.rows() != 1)
        throw StorageFailure{ 400, u"404"_s, u"Bucket not found"_s, u"Bucket not found"_s };
    Bucket bucket;
    bucket.id = result.text(0, 0);
    // A null limit leaves sizeLimit at -1, which means none, while a stored 0 admits only empty
    // bodies.
    if (!result.isNull(0, 1))
        bucket.sizeLimit = result.text(0, 1).toLongLong();
    // A null array comes back from jsonOf as Null, whose toArray() is empty, so the list stays
    // empty and every type is accepted.
    for (const QJsonValue &type : jsonOf(result, 0, 2).toArray())
        bucket.mimeTypes.append(type.toString());
    return bucket;
}

// The order of the tests matters: a POST to object/list/docs would otherwise be taken as an upload
// of "docs" into a bucket called "list".
GatewayResponse StorageService::handle(
    const GatewayRequest &request, const QString &route, const Caller &caller)
{
    // route: what follows /storage/v1/
    if (route.startsWith(u"object/list/"_s) && request.method == "POST")
        return list(request, route.mid(12), caller);
    if (route.startsWith(u"object/"_s)) {
        QString rest = route.mid(7);
        const bool authenticated = rest.startsWith(u"authenticated/"_s);
        if (authenticated)
            rest = rest.mid(14);
        // The first part is the bucket and the rest, slashes included, is the name:
        // "object/docs/a/b.png" gives "docs" and "a/b.png".
        const QString bucket = rest.section(u'/', 0, 0);
        const QString name = rest.section(u'/', 1);
        if (request.method == "GET" && !name.isEmpty())
            return download(request, bucket, name, caller);
        if (!authenticated && request.method == "POST" && !name.isEmpty())
            return upload(request, bucket, name, caller);
        // Without a name, the DELETE takes its names from the body.
        if (!authenticated && request.method == "DELETE")
            return name.isEmpty() ? removeMany(request, bucket, caller)
                                  : removeOne(request, bucket, name, caller);
    }
    throw StorageFailure{ 404, u"404"_s, u"Not Found"_s,
        u"Route %1:/storage/v1/%2 not found"_s.arg(QString::fromLatin1(request.method), route) };
}

// Checks run from cheap to costly, and nothing touches the disk until the bucket, name, size and
// type have passed. The order after that is staged file, insert, rename, commit.
GatewayResponse StorageService::upload(
    const GatewayRequest &request, const QString &bucketId, const QString &name, const Caller &caller)
{
    const Bucket bucket = requireBucket(request, bucketId);
    requireValidName(name);
    if (bucket.sizeLimit >= 0 && request.body.size() > bucket.sizeLimit)
        throw StorageFailure{ 413, u"413"_s, u"Payload too large"_s,
            u"The object exceeded the maximum allowed size"_s };
    // Parameters are cut off before the comparison, so "text/plain; charset=utf-8" is checked and
    // stored as "text/plain".
    QString mimeType = QString::fromLatin1(request.header("content-type")).section(u';', 0, 0).trimmed();
    if (mimeType.isEmpty())
        mimeType = u"text/plain"_s;
    if (!bucket.mimeTypes.isEmpty() && !bucket.mimeTypes.contains(mimeType))
        throw StorageFailure{ 400, u"415"_s, u"invalid_mime_type"_s,
            u"mime type %1 is not supported"_s.arg(mimeType) };
    const bool upsert = request.header("x-upsert").trimmed().compare("true", Qt::CaseInsensitive) == 0;
    QString cacheControl = QString::fromLatin1(request.header("cache-control")).trimmed();
    if (cacheControl.isEmpty())
        cacheControl = u"max-age=3600"_s;
    // The quotes are part of the stored value because an HTTP entity tag is quoted; download sends
    // it back unchanged.
    const QString eTag = u"\"%1\""_s.arg(
        QString::fromLatin1(QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex()));
    const QJsonObject metadata{ { u"eTag"_s, eTag }, { u"size"_s, request.body.size() },
        { u"mimetype"_s, mimeType }, { u"cacheControl"_s, cacheControl },
        { u"lastModified"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
        { u"contentLength"_s, request.body.size() }, { u"httpStatusCode"_s, 200 } };
    const QByteArray metadataText = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    const QString owner = caller.userId();
    // A caller without a user id must not send empty text, since the insert casts this parameter
    // to uuid and an empty string fails that cast.
    const std::optional<QByteArray> ownerParam
        = owner.isEmpty() ? std::nullopt : std::optional<QByteArray>(owner.toUtf8());

    // The directory must exist before the staged file is opened, because QSaveFile does not create
    // missing directories.
    QDir().mkpath(_root + u'/' + bucket.id);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The bytes go to a file of their own first; the row names it only once the insert passed
    // the policies, and the file is renamed into place before the commit, so a committed row
    // always has its bytes and a refused one leaves none.
    const QString staged = objectFile(bucket.id, u".staged-"_s + id);
    {
        // A failed open, a short write or a failed commit throws before the transaction begins, so
        // there is nothing to roll back here.
        QSaveFile file(staged);
        if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size()
            || !file.commit())
            throw StorageFailure{ 500, u"500"_s, u"internal"_s, u"cannot store the object"_s };
    }
    // Declared outside the try block so that the handler can compare it with id. It stays empty
    // until the insert has returned a row.
    QString storedId;
    try {
        beginAsCaller(request, caller);
        const QByteArray insert
            = "insert into storage.objects (id, bucket_id, name, owner, owner_id, metadata, "
              "version) values ($1::uuid, $2, $3, $4::uuid, $4, $5::jsonb, $6) ";
        // Without upsert, an existing name raises a unique violation, which fromPg reports as
        // Duplicate. With upsert, the update leaves the id column alone, so "returning id" yields
        // the old row's id: if row A holds the name and this upload generated B, storedId is A and
        // the bytes move from ".staged-B" to A.
        const QByteArray conflict = upsert
            ? "on conflict (bucket_id, name) do update set owner = excluded.owner, "
              "owner_id = excluded.owner_id, metadata = excluded.metadata, "
              "version = excluded.version, updated_at = now() "
            : "";
        const PgResult row = _db.exec(insert + conflict + "returning id",
            { id.toUtf8(), bucket.id.toUtf8(), name.toUtf8(), ownerParam, metadataText,
                QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() });
        storedId = row.text(0, 0);
        const QString target = objectFile(bucket.id, storedId);
        // QFile::rename refuses to overwrite, so a file already at the target has to go first.
        QFile::remove(target);
        if (!QFile::rename(staged, target))
            throw StorageFailure{ 500, u"500"_s, u"internal"_s, u"cannot store the object"_s };
        _db.exec("commit");
    } catch (const PgError &error) {
        _db.rollbackQuietly();
        QFile::remove(staged);
        // A new row's file goes with it; an upsert's replaced file stays under the old row.
        if (storedId == id)
            QFile::remove(objectFile(bucket.id, storedId));
        throw fromPg(error);
    } catch (...) {
        // Reached by the failed rename above, among others. The failure passes on unchanged once
        // the transaction and the staged file are gone.
        _db.rollbackQuietly();
        QFile::remove(staged);
        throw;
    }
    return jsonAnswer(QJsonObject{ { u"Id"_s, storedId }, { u"Key"_s, QString(bucket.id + u'/' + name) } });
}

// The row is looked up in the caller's role before the file is opened, so a caller who cannot see
// the row never reaches the bytes.
GatewayResponse StorageService::download(
    const GatewayRequest &request, const QString &bucketId, const QString &name, const Caller &caller)
{
    const Bucket bucket = requireBucket(request, bucketId);
    requireValidName(name);
    PgResult row;
    try {
        beginAsCaller(request, caller);
        // The time is converted to UTC before the literal GMT is appended, as an HTTP date
        // requires.
        row = _db.exec(
            "select id, metadata ->> 'mimetype', metadata ->> 'eTag', metadata ->> 'cacheControl', "
            "to_char(updated_at at time zone 'UTC', 'Dy, DD Mon YYYY HH24:MI:SS \"GMT\"') "
            "from storage.objects where bucket_id = $1 and name = $2",
            { bucket.id.toUtf8(), name.toUtf8() });
        _db.exec("commit");
    } catch (const PgError &error) {
        _db.rollbackQuietly();
        throw fromPg(error);
    }
    if (row.rows() != 1)
        throw notFound();
    QFile file(objectFile(bucket.id, row.text(0, 0)));
    if (!file.open(QIODevice::ReadOnly))
        throw notFound();
    GatewayResponse response;
    response.status = 200;
    response.body = file.readAll();
    // The headers replay what upload stored in metadata; the fallbacks cover rows whose type or
    // cache setting is empty.
    response.headers = {
        { "Content-Type",
            row.text(0, 1).isEmpty() ? QByteArray("application/octet-stream") : row.bytes(0, 1) },
        { "ETag", row.bytes(0, 2) },
        { "Cache-Control", row.text(0, 3).isEmpty() ? QByteArray("no-cache") : row.bytes(0, 3) },
        { "Last-Modified", row.bytes(0, 4) },
    };
    return response;
}

// Expects a bucket id that requireBucket has returned, since it becomes part of a path. Names that
// match no row, or a row the caller may not delete, are simply absent from the result.
PgResult StorageService::remove(
    const GatewayRequest &request, const QString &bucket, const QStringList &names, const Caller &caller)
{
    PgResult removed;
    try {
        beginAsCaller(request, caller);
        QJsonArray list;
        for (const QString &name : names)
            list.append(name);
        // The names travel as one JSON array parameter, so the statement is the same for one name
        // or a thousand. Returning objectColumns puts the id first, where the file removal below
        // reads it, and lets removeMany pass the rows to objectJson.
        removed = _db.exec("delete from storage.objects where bucket_id = $1 and name in "
                           "(select jsonb_array_elements_text($2::jsonb)) returning "
                + objectColumns,
            { bucket.toUtf8(), QJsonDocument(list).toJson(QJsonDocument::Compact) });
        _db.exec("commit");
    } catch (const PgError &error) {
        _db.rollbackQuietly();
        throw fromPg(error);
    }
    // Files go only after the commit: if the transaction fails, the rows survive and still have
    // their bytes.
    for (int row = 0; row < removed.rows(); ++row)
        QFile::remove(objectFile(bucket, removed.text(row, 0)));
    return removed;
}

GatewayResponse StorageService::removeOne(
    const GatewayRequest &request, const QString &bucketId, const QString &name, const Caller &caller)
{
    const Bucket bucket = requireBucket(request, bucketId);
    requireValidName(name);
    if (remove(request, bucket.id, { name }, caller).rows() == 0)
        throw notFound();
    return jsonAnswer(QJsonObject{ { u"message"_s, u"Successfully deleted"_s } });
}

// Despite the key "prefixes", entries are compared as whole names: "a" removes an object named "a"
// but not "a/b".
GatewayResponse StorageService::removeMany(
    const GatewayRequest &request, const QString &bucketId, const Caller &caller)
{
    const Bucket bucket = requireBucket(request, bucketId);
    const QJsonValue prefixes = bodyObject(request.body).value(u"prefixes"_s);
    if (!prefixes.isArray() || prefixes.toArray().isEmpty() || prefixes.toArray().size() > 1000)
        throw StorageFailure{ 400, u"400"_s, u"Bad Request"_s,
            u"body/prefixes must be an array of 1 to 1000 names"_s };
    QStringList names;
    for (const QJsonValue &value : prefixes.toArray()) {
        if (!value.isString())
            throw StorageFailure{ 400, u"400"_s, u"Bad Request"_s, u"body/prefixes must hold names"_s };
        names.append(value.toString());
    }
    const PgResult removed = remove(request, bucket.id, names, caller);
    QJsonArray answer;
    for (int row = 0; row < removed.rows(); ++row)
        answer.append(objectJson(removed, row));
    return jsonAnswer(answer);
}

// Reads every visible row under the prefix, then groups, sorts and pages in memory. Paging cannot
// move into the SQL, because many rows may collapse into one folder entry and offset and limit
// count entries.
GatewayResponse StorageService::list(
    const GatewayRequest &request, const QString &bucketId, const Caller &caller)
{
    const Bucket bucket = requireBucket(request, bucketId);
    const QJsonObject body = bodyObject(request.body);
    QString prefix = body.value(u"prefix"_s).toString();
    // Brings the prefix to exactly one trailing slash, or none at the root: "a" and "a//" both
    // become "a/", which keeps "ab/x" out of folder "a".
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    if (!prefix.isEmpty())
        prefix += u'/';
    // A missing or non-numeric limit becomes 100; 0 is raised to 1 and 5000 lowered to 1000.
    const int limit = std::clamp(body.value(u"limit"_s).toInt(100), 1, 1000);
    const int offset = std::max(0, body.value(u"offset"_s).toInt(0));
    const QString search = body.value(u"search"_s).toString();
    const QJsonObject sortBy = body.value(u"sortBy"_s).toObject();
    static const QStringList sortColumns{ u"name"_s, u"created_at"_s, u"updated_at"_s,
        u"last_accessed_at"_s };
    // The column is only a key into the JSON entries and never enters the SQL. Anything outside
    // the list falls back to name.
    const QString column = sortColumns.contains(sortBy.value(u"column"_s).toString())
        ? sortBy.value(u"column"_s).toString()
        : u"name"_s;
    const bool descending = sortBy.value(u"order"_s).toString().compare(u"desc"_s, Qt::CaseInsensitive) == 0;

    PgResult rows;
    try {
        beginAsCaller(request, caller);
        // starts_with takes the prefix as text, so no character of it is a pattern.
        rows = _db.exec("select " + objectColumns
                + " from storage.objects where bucket_id = $1 and starts_with(name, $2) order by name",
            { bucket.id.toUtf8(), prefix.toUtf8() });
        _db.exec("commit");
    } catch (const PgError &error) {
        _db.rollbackQuietly();
        throw fromPg(error);
    }
    // The folder's entries: its objects, and each subfolder once (without an id), as the
    // service's search answers them.
    QList<QJsonObject> entries;
    QSet<QString> folders;
    for (int row = 0; row < rows.rows(); ++row) {
        // With prefix "a/", the name "a/b/c.png" leaves "b/c.png", which counts as folder "b";
        // "a/d.png" leaves "d.png", an object of this folder. The search text is matched against
        // the start of this remainder, ignoring case.
        const QString rest = rows.text(row, 1).mid(prefix.size());
        if (!search.isEmpty() && !rest.startsWith(search, Qt::CaseInsensitive))
            continue;
        if (rest.contains(u'/')) {
            const QString folder = rest.section(u'/', 0, 0);
            if (!folders.contains(folder)) {
                folders.insert(folder);
                entries.append({ { u"name"_s, folder }, { u"id"_s, QJsonValue::Null },
                    { u"updated_at"_s, QJsonValue::Null }, { u"created_at"_s, QJsonValue::Null },
                    { u"last_accessed_at"_s, QJsonValue::Null }, { u"metadata"_s, QJsonValue::Null } });
            }
            continue;
        }
        QJsonObject entry = objectJson(rows, row);
        // Replaces the full name with the one relative to the folder. The removals below leave the
        // same six keys that a folder entry has.
        entry.insert(u"name"_s, rest);
        entry.remove(u"bucket_id"_s);
        entry.remove(u"owner"_s);
        entry.remove(u"owner_id"_s);
        entry.remove(u"version"_s);
        entry.remove(u"user_metadata"_s);
        entries.append(entry);
    }
    // Compares the values as text. A folder's null dates read as empty strings, so sorting by a
    // date puts folders first when ascending and last when descending. Ties keep the order in
    // which the entries were collected, and swapping the operands for descending keeps the
    // comparison strict, as the sort requires.
    std::stable_sort(entries.begin(), entries.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const QString x = a.value(column).toString();
        const QString y = b.value(column).toString();
        return descending ? y < x : x < y;
    });
    QJsonArray answer;
    // An offset past the end gives an empty array, not an error.
    for (qsizetype i = offset; i < entries.size() && answer.size() < limit; ++i)
        answer.append(entries.at(i));
    return jsonAnswer(answer);
}
