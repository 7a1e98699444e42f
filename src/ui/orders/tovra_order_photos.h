#pragma once

#include "widgets/tovra_sheet.h"

#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class TovraPhotoStore;
class TovraText;

// The photos of one folder (an order's own, a load's, a receipt's) under a title: a row of
// thumbnails, each a button that opens the photo large, and, for whoever may add photos there,
// buttons to add image files and to paste an image. The folder is listed and its thumbnails
// loaded only once the strip is first shown. A chosen or pasted picture is checked, scaled and
// compressed here (tovraPreparePhoto), and uploaded under a name made before the first try.
class TovraPhotoStrip : public QWidget
{
    Q_OBJECT

public:
    // objectName: the strip's name; its parts are named "<name>-add", "<name>-paste",
    // "<name>-status" and "<name>-photo-<n>".
    TovraPhotoStrip(QWidget *parent, TovraPhotoStore &store, QString folder, const QString &arabicTitle,
        bool mayAdd, const QString &objectName);
    const QStringList &names() const { return _names; }
    // Whether listing (and every thumbnail) finished.
    bool loaded() const { return _loaded; }
    // Adds the pictures of these files (as the add button does after its file dialog).
    QCoro::Task<> addFiles(QStringList paths);
    // Adds a picture (as pasting does).
    QCoro::Task<> addImage(QImage image);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _list();
    QCoro::Task<> _thumbnails();
    QCoro::Task<> _chooseFiles();
    QCoro::Task<> _add(QByteArray jpeg);
    QCoro::Task<> _open(int index);
    void _showThumbnails();
    void _setStatus(const std::optional<QString> &arabicText);

    TovraPhotoStore &_store;
    QString _folder;
    bool _mayAdd;
    QStringList _names;
    QList<QToolButton *> _buttons;
    QHBoxLayout *_row;
    TovraText *_status;
    QPushButton *_addButton = nullptr;
    QPushButton *_pasteButton = nullptr;
    bool _listed = false;
    bool _loaded = false;
    bool _busy = false;
};

// A photo of a folder shown large: the previous and the next one with the buttons or the arrow
// keys (in reading order: in Arabic the left arrow goes on), Escape closes. Whoever may add
// photos to the folder may also take one back here. Its result is the list of names left, when
// one was removed.
class TovraPhotoViewer : public TovraSheet
{
    Q_OBJECT

public:
    TovraPhotoViewer(QWidget *owner, TovraPhotoStore &store, QStringList names, int index, bool mayRemove);
    int index() const { return _index; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _step(int by);
    QCoro::Task<> _show();
    QCoro::Task<> _remove();

    TovraPhotoStore &_store;
    QStringList _names;
    int _index;
    int _shown = 0; // generation: only the newest read shows
    QLabel *_image;
    TovraText *_counter;
    QPushButton *_previous;
    QPushButton *_next;
    QPushButton *_removeButton = nullptr;
    bool _removed = false;
};
