#pragma once

#include "caller.h"
#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"

// /storage/v1: the part of the hosted Storage API the program uses, over files under the
// gateway's home. An object's row in storage.objects is written, read, listed and removed in
// the caller's role, so the policies on storage.objects decide exactly as hosted; the bucket's
// size limit and content types are read as the service itself reads them, past row security.
// Object files are named by their row's id, never by the name a request gave.
//   POST   /object/<bucket>/<name>               upload (x-upsert: true replaces)
//   GET    /object[/authenticated]/<bucket>/<name> download
//   DELETE /object/<bucket>/<name>               remove one
//   DELETE /object/<bucket>  {"prefixes":[...]}  remove several
//   POST   /object/list/<bucket> {"prefix",...}  list a folder
class StorageService
{
public:
    StorageService(PgConnection &db, const GatewaySettings &settings);
    GatewayResponse handle(const GatewayRequest &request, const QString &route, const Caller &caller);

private:
    struct Bucket
    {
        QString id;
        qint64 sizeLimit = -1; // -1: none
        QStringList mimeTypes; // empty: any
    };
    GatewayResponse upload(
        const GatewayRequest &request, const QString &bucket, const QString &name, const Caller &caller);
    GatewayResponse download(
        const GatewayRequest &request, const QString &bucket, const QString &name, const Caller &caller);
    GatewayResponse removeOne(
        const GatewayRequest &request, const QString &bucket, const QString &name, const Caller &caller);
    GatewayResponse removeMany(const GatewayRequest &request, const QString &bucket, const Caller &caller);
    GatewayResponse list(const GatewayRequest &request, const QString &bucket, const Caller &caller);
    Bucket requireBucket(const GatewayRequest &request, const QString &id);
    // Deletes the rows of the names the caller may remove and then their files; the rows removed.
    PgResult remove(
        const GatewayRequest &request, const QString &bucket, const QStringList &names, const Caller &caller);
    void beginAsCaller(const GatewayRequest &request, const Caller &caller);
    QString objectFile(const QString &bucket, const QString &id) const;

    PgConnection &_db;
    const GatewaySettings &_settings;
    QString _root; // <home>/storage/<database>
};
