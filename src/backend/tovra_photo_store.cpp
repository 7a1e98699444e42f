/*
 * Serves photos from the backend's object storage, with a disk cache for the signed-in account. A
 * read tries the cached file first, then downloads and stores it; listing and uploading go
 * straight to the backend, and a removal also deletes the cached copy. Cache paths are worked out
 * from the current user at each call, so without a usable user id the disk is skipped and reads
 * still work.
 */
#include "tovra_photo_store.h"

#include "tovra_order_goods.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

TovraPhotoStore::TovraPhotoStore(TovraBackend &backend, QString cacheRoot, QObject *parent)
    : QObject(parent), _backend(backend), _cacheRoot(std::move(cacheRoot))
{
    // A folder a crash left behind goes at start too: its account was signed in then.
    clearCache();
    connect(&_backend, &TovraBackend::authStateChanged, this,
        [this](TovraAuthEvent event, const std::optional<TovraSession> &) {
            if (event == TovraAuthEvent::SignedOut)
                clearCache();
        });
}

TovraPhotoStore &TovraPhotoStore::of(TovraBackend &backend)
{
    // The store is made as a direct child of the backend, which is how later calls find it again.
    if (auto *store = backend.findChild<TovraPhotoStore *>(QString(), Qt::FindDirectChildrenOnly))
        return *store;
    return *new TovraPhotoStore(
        backend, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/photos"_s, &backend);
}

// An id such as "a/b" or ".." gives an empty result, because a slash or dot could lead out of the
// cache root.
QString TovraPhotoStore::cacheFolder() const
{
    const std::optional<QJsonObject> user = _backend.currentUser();
    const QString id = user ? user->value(u"id"_s).toString() : QString();
    // Only an id of hex digits and dashes names a folder.
    if (id.isEmpty()
        || !std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; }))
        return {};
    return _cacheRoot + u'/' + id;
}

QString TovraPhotoStore::_cacheFile(const QString &name) const
{
    const QString folder = cacheFolder();
    if (folder.isEmpty())
        return {};
    // Named by a digest of the object's name: no part of a name becomes a path.
    return folder + u'/'
        + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex())
        + u".jpg"_s;
}

void TovraPhotoStore::clearCache()
{
    // Deletes the root folder itself, so it must hold nothing else; read() creates the path again
    // when needed.
    QDir(_cacheRoot).removeRecursively();
}

QCoro::Task<QStringList> TovraPhotoStore::list(QString folder)
{
    const QList<TovraStoredObject> objects = co_await _backend.listObjects(tovraPhotoBucket, folder);
    QList<TovraStoredObject> sorted = objects;
    // Stable, so photos with equal creation times keep the order the backend gave.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const TovraStoredObject &a, const TovraStoredObject &b) { return a.createdAt < b.createdAt; });
    QStringList names;
    for (const TovraStoredObject &object : sorted)
        names.append(folder + u'/' + object.name);
    co_return names;
}

QCoro::Task<QByteArray> TovraPhotoStore::read(QString name)
{
    // The store may be destroyed while the download is awaited; the bytes are then returned
    // without touching members.
    QPointer<TovraPhotoStore> self(this);
    if (const QString path = _cacheFile(name); !path.isEmpty()) {
        QFile cached(path);
        if (cached.open(QIODevice::ReadOnly) && cached.size() <= maxPhotoBytes)
            co_return cached.readAll();
    }
    const QByteArray bytes = co_await _backend.downloadObject(tovraPhotoBucket, name, maxPhotoBytes);
    // The path is worked out again because the user may have signed out during the download; an
    // empty path means nothing is written.
    if (self)
        if (const QString path = _cacheFile(name); !path.isEmpty()) {
            QDir().mkpath(cacheFolder());
            QFile::setPermissions(
                cacheFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // The file appears under its final name only on commit, so a short write leaves no
            // truncated photo for a later read.
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                file.commit();
        }
    co_return bytes;
}

QCoro::Task<> TovraPhotoStore::add(QString name, QByteArray jpeg)
{
    co_await _backend.uploadObject(tovraPhotoBucket, name, jpeg, QByteArray("image/jpeg"));
}

QCoro::Task<bool> TovraPhotoStore::remove(QString name)
{
    const QStringList names{ name };
    const QStringList removed = co_await _backend.removeObjects(tovraPhotoBucket, names);
    // The cached copy goes even when the backend does not list the name as removed.
    if (const QString path = _cacheFile(name); !path.isEmpty())
        QFile::remove(path);
    co_return removed.contains(name);
}
