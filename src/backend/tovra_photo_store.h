#pragma once

#include "tovra_backend.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

// The photos of the signed-in account: listed, read and added through the backend's object
// storage, their bytes kept in a folder on disk while the account stays signed in. The folder
// belongs to the account (its user id) and is emptied at every sign-out, so nothing of a
// company's photos stays on a computer after its user left.
class TovraPhotoStore : public QObject
{
    Q_OBJECT

public:
    // cacheRoot: where the accounts' folders go (a test gives a temporary one).
    TovraPhotoStore(TovraBackend &backend, QString cacheRoot, QObject *parent = nullptr);
    // The store of a backend client, made at its first use with its folder in the program's
    // cache location; it lives as long as the client.
    static TovraPhotoStore &of(TovraBackend &backend);

    // The names of a folder's photos, oldest first.
    QCoro::Task<QStringList> list(QString folder);
    // A photo's bytes: from the folder on disk, or downloaded (at most maxPhotoBytes) and kept.
    QCoro::Task<QByteArray> read(QString name);
    // Uploads prepared JPEG bytes under a name made before the first try (tovraNewPhotoName),
    // and keeps them.
    QCoro::Task<> add(QString name, QByteArray jpeg);
    // True when the photo was taken back.
    QCoro::Task<bool> remove(QString name);

    // The signed-in account's folder, empty when nobody is signed in.
    QString cacheFolder() const;
    // Empties the folder of every account (done at each sign-out).
    void clearCache();

    // The bucket takes 5 MB; what the program uploads is far smaller.
    static constexpr qint64 maxPhotoBytes = 5 * 1024 * 1024;

private:
    QString _cacheFile(const QString &name) const;

    TovraBackend &_backend;
    QString _cacheRoot;
};
