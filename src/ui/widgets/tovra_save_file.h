#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Asks where to save a file, in Qt's own dialog (the same on every desktop, and reachable by the
// program's tests), starting in the documents folder with `fileName` + "." + `suffix`; `save`
// gets the path chosen. The dialog is named `objectName` and titled with the Arabic `title`.
void tovraChooseSavePath(QWidget *owner, const QString &objectName, const QString &title,
    const QString &fileName, const QString &suffix, std::function<void(const QString &path)> save);

// Writes `bytes` to `path` whole or not at all: a failed save leaves no half file behind.
bool tovraWriteWhole(const QString &path, const QByteArray &bytes);

// Writes `rows` to `path` as CSV, whole or not at all, and says in `owner`'s message bar whether
// it did.
bool tovraSaveCsv(QWidget *owner, const QString &path, const QList<QStringList> &rows);
