// The backend client's object storage: the hosted Storage API (/storage/v1) as its official
// clients speak it, with the session's token, the answer limits and deadline of every request.

#include "tovra_backend.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The path of a name with each part percent-encoded; a part that is empty, "." or ".." would
// let the name leave its folder (or be resolved away on the way), so such a name never goes out.
QString objectPath(const QString &bucket, const QString &name)
{
    QString path = u"/storage/v1/object/"_s + QString::fromLatin1(tovraQueryValue(bucket));
    const QStringList parts = name.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            throw FormatError(u"Not a storage object name: "_s + name);
        path += u'/' + QString::fromLatin1(tovraQueryValue(part));
    }
    if (bucket.isEmpty() || bucket.contains(u'/'))
        throw FormatError(u"Not a storage bucket: "_s + bucket);
    return path;
}

StorageError storageError(const TovraHttpResponse &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject body = document.object();
    // The service writes statusCode as a string; some versions as a number.
    const QJsonValue code = body.value(u"statusCode"_s);
    if (document.isObject() && (code.isString() || code.isDouble()) && body.value(u"message"_s).isString())
        return StorageError(code.isString() ? code.toString() : QString::number(code.toInt()),
            body.value(u"error"_s).toString(), body.value(u"message"_s).toString(), response.status);
    // Not the service's error object: a proxy's page, a cut-off or garbled body.
    return StorageError(QString::number(response.status), QString(),
        tovraAnswerText(QString::fromUtf8(response.body), response.status), response.status);
}

bool expiredToken(const TovraHttpResponse &response)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    return (response.status == 400 || response.status == 401 || response.status == 403)
        && body.value(u"message"_s).toString().contains(u"exp"_s, Qt::CaseInsensitive)
        && body.value(u"message"_s).toString().contains(u"jwt"_s, Qt::CaseInsensitive);
}

QString eTagOf(const QByteArray &bytes)
{
    return u"\""_s + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
        + u"\""_s;
}

} // namespace

QCoro::Task<TovraHttpResponse> TovraBackend::_storageRequest(
    QByteArray verb, QString path, QByteArray body, QByteArray contentType, qint64 maxAnswerBytes)
{
    QPointer<TovraBackend> self(this);
    co_await _freshToken();
    if (!self)
        throw TransportError(u"The backend client was closed"_s);
    QNetworkRequest request = _request(_url(path), false);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const QString token = _session ? _session->accessToken : _options.clientKey;
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (verb == "POST" && path.startsWith(u"/storage/v1/object/"_s)
        && !path.startsWith(u"/storage/v1/object/list/"_s))
        request.setRawHeader("x-upsert", "false");
    const TovraSendLimits limits = _limits(maxAnswerBytes);
    TovraHttpResponse response = co_await tovraSend(_network, verb, request, body, limits);
    if (!response.answered)
        throw TransportError(response.transportError);
    // Every storage request may go again: an upload never replaces, a removal of what is gone
    // removes nothing.
    if (self && _session && expiredToken(response)) {
        const QString before = _session->accessToken;
        try {
            co_await refreshSession();
        } catch (const AuthError &) { }
        if (self && _session && _session->accessToken != before) {
            request.setRawHeader("Authorization", "Bearer " + _session->accessToken.toUtf8());
            response = co_await tovraSend(_network, verb, request, body, limits);
            if (!response.answered)
                throw TransportError(response.transportError);
        }
    }
    if (response.status >= 200 && response.status < 300)
        co_return response;
    const StorageError error = storageError(response);
    // A policy refusing an account the owner disabled a moment ago: the service says whether
    // that is why, and the session ends here as well.
    if (self && _session && error.statusCode() == u"403"_s)
        co_await verifyAccount();
    throw error;
}

QCoro::Task<> TovraBackend::_uploadOnce(
    QString bucket, QString name, QByteArray bytes, QByteArray contentType)
{
    const TovraHttpResponse response = co_await _storageRequest(
        QByteArray("POST"), objectPath(bucket, name), bytes, contentType, _options.maxAnswerBytes);
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    if (!body.value(u"Key"_s).isString())
        throw FormatError(u"The storage service's answer to an upload names no object"_s);
}

QCoro::Task<> TovraBackend::uploadObject(
    QString bucket, QString name, QByteArray bytes, QByteArray contentType)
{
    QPointer<TovraBackend> self(this);
    // A cut connection is tried again twice, while the tries together took less than one
    // request's deadline (a peer too slow to answer is not asked three times over); the name is
    // the same each time, so the service stores the bytes once whichever try reached it.
    constexpr int tries = 3;
    QElapsedTimer spent;
    spent.start();
    for (int attempt = 1;; ++attempt) {
        bool taken = false;
        try {
            co_await _uploadOnce(bucket, name, bytes, contentType);
            co_return;
        } catch (const TransportError &) {
            if (attempt == tries || spent.elapsed() >= qint64(_options.requestDeadline.count()))
                throw;
        } catch (const StorageError &error) {
            if (error.statusCode() != u"409"_s)
                throw;
            taken = true;
        }
        if (!self)
            throw TransportError(u"The backend client was closed"_s);
        if (taken) {
            // Taken: by an earlier try of this upload (its answer lost) when the stored object
            // has these bytes; by something else otherwise.
            const QString folder = name.section(u'/', 0, -2);
            const QString file = name.section(u'/', -1);
            const QList<TovraStoredObject> stored = co_await listObjects(bucket, folder);
            for (const TovraStoredObject &object : stored)
                if (object.name == file && object.size == bytes.size() && object.eTag == eTagOf(bytes))
                    co_return;
            throw StorageError(u"409"_s, u"Duplicate"_s, u"The resource already exists"_s, 400);
        }
    }
}

QCoro::Task<QByteArray> TovraBackend::downloadObject(QString bucket, QString name, qint64 maxBytes)
{
    const QString path = u"/storage/v1/object/authenticated/"_s + objectPath(bucket, name).mid(19);
    const TovraHttpResponse response = co_await _storageRequest(QByteArray("GET"), path, QByteArray(),
        QByteArray(), maxBytes > 0 ? maxBytes : _options.maxAnswerBytes);
    co_return response.body;
}

QCoro::Task<QList<TovraStoredObject>> TovraBackend::listObjects(QString bucket, QString folder)
{
    if (!folder.isEmpty())
        objectPath(bucket, folder); // refuses a folder that is not a plain path
    QList<TovraStoredObject> objects;
    // The service answers a page of at most `page` entries; a full page asks for the next.
    constexpr int page = 1000;
    for (int offset = 0;; offset += page) {
        QJsonObject request;
        request.insert(u"prefix"_s, folder);
        request.insert(u"limit"_s, page);
        request.insert(u"offset"_s, offset);
        QJsonObject sortBy;
        sortBy.insert(u"column"_s, u"name"_s);
        sortBy.insert(u"order"_s, u"asc"_s);
        request.insert(u"sortBy"_s, sortBy);
        const QString path = u"/storage/v1/object/list/"_s + QString::fromLatin1(tovraQueryValue(bucket));
        const TovraHttpResponse response = co_await _storageRequest(QByteArray("POST"), path,
            QJsonDocument(request).toJson(QJsonDocument::Compact), QByteArray("application/json"),
            _options.maxAnswerBytes);
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (!document.isArray())
            throw FormatError(u"The storage service's listing is not a list"_s);
        const QJsonArray entries = document.array();
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            if (!entry.value(u"name"_s).isString())
                throw FormatError(u"The storage service's listing holds an entry without a name"_s);
            if (entry.value(u"id"_s).isNull())
                continue; // a subfolder
            const QJsonObject metadata = entry.value(u"metadata"_s).toObject();
            objects.append(TovraStoredObject{ entry.value(u"name"_s).toString(),
                qint64(metadata.value(u"size"_s).toDouble()), metadata.value(u"eTag"_s).toString(),
                metadata.value(u"mimetype"_s).toString(), entry.value(u"created_at"_s).toString() });
        }
        if (entries.size() < page)
            break;
    }
    co_return objects;
}

QCoro::Task<QStringList> TovraBackend::removeObjects(QString bucket, QStringList names)
{
    for (const QString &name : std::as_const(names))
        objectPath(bucket, name);
    QJsonObject request;
    request.insert(u"prefixes"_s, QJsonArray::fromStringList(names));
    const QString path = u"/storage/v1/object/"_s + QString::fromLatin1(tovraQueryValue(bucket));
    const TovraHttpResponse response = co_await _storageRequest(QByteArray("DELETE"), path,
        QJsonDocument(request).toJson(QJsonDocument::Compact), QByteArray("application/json"),
        _options.maxAnswerBytes);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray())
        throw FormatError(u"The storage service's answer to a removal is not a list"_s);
    QStringList removed;
    for (const QJsonValue &value : document.array())
        removed.append(value.toObject().value(u"name"_s).toString());
    co_return removed;
}
