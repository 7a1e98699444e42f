/*
 * Shows the photos of one store folder as a row of thumbnail buttons and opens them in a larger
 * viewer, where a photo can also be removed. The list of names drives the strip: listing, a
 * finished upload and the viewer's result each change it, then rebuild the buttons, then start a
 * new round of thumbnail reads, in that order. Store calls are awaited through tovraAwait, and an
 * empty result from it ends the coroutine before it touches a member again. Late reads are matched
 * to the current state, by comparing names in the strip and by a counter in the viewer.
 */
#include "tovra_order_photos.h"

#include "tovra_await.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_goods.h"
#include "tovra_photo_store.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_photo_image.h"
#include "widgets/tovra_widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace {

constexpr int thumbnailSide = 96;

// "3 / 5" set apart left to right: digits carry no direction of their own, and an isolate
// that takes the Arabic text's would show it as "5 / 3".
QString photoNumber(int index, int count)
{
    // The index counts from zero: index 2 of 5 photos gives "3 / 5".
    return u"صورة رقم "_s + QChar(0x2066) + u"%1 / %2"_s.arg(index + 1).arg(count) + QChar(0x2069);
}

// The failure of an upload or a read as the user reads it: the service's refusals named, a
// connection failure as one.
QString storageFailureText(const std::exception_ptr &failure, const QString &fallback)
{
    // An exception_ptr reveals its type only when rethrown. A StorageError with another status
    // leaves its handler without returning and any other exception is swallowed, so both end in
    // the fallback text. The pointer must not be null; _add asks failed() first.
    try {
        std::rethrow_exception(failure);
    } catch (const StorageError &error) {
        if (error.statusCode() == u"403"_s)
            return u"لا تملك إضافة صور هنا."_s;
        if (error.statusCode() == u"413"_s)
            return u"الصورة أكبر من المسموح."_s;
    } catch (...) { }
    return fallback;
}

} // namespace

TovraPhotoStrip::TovraPhotoStrip(QWidget *parent, TovraPhotoStore &store, QString folder,
    const QString &arabicTitle, bool mayAdd, const QString &objectName)
    : QWidget(parent), _store(store), _folder(std::move(folder)), _mayAdd(mayAdd)
{
    setObjectName(objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    auto *title = new TovraText(arabicTitle, this);
    title->setObjectName(objectName + u"-title"_s);
    column->addWidget(title);
    _row = new QHBoxLayout;
    // The stretch goes in first and thumbnails are inserted at their index before it, so it stays
    // last and keeps them together at the leading edge.
    _row->addStretch();
    column->addLayout(_row);
    _status = new TovraText(u"جارٍ تحميل الصور…"_s, this);
    _status->setObjectName(objectName + u"-status"_s);
    _status->setWordWrap(true);
    column->addWidget(_status);
    // Without the right to add, both button pointers stay null, which is why _add checks _mayAdd
    // before it uses them.
    if (_mayAdd) {
        auto *actions = new QHBoxLayout;
        _addButton = new QPushButton(this);
        _addButton->setObjectName(objectName + u"-add"_s);
        tovraTranslatedText(_addButton, u"إضافة صور"_s);
        _pasteButton = new QPushButton(this);
        _pasteButton->setObjectName(objectName + u"-paste"_s);
        tovraTranslatedText(_pasteButton, u"لصق صورة"_s);
        actions->addWidget(_addButton);
        actions->addWidget(_pasteButton);
        actions->addStretch();
        column->addLayout(actions);
        connect(_addButton, &QPushButton::clicked, this, [this] { _chooseFiles(); });
        connect(_pasteButton, &QPushButton::clicked, this, [this] {
            const QMimeData *data = QApplication::clipboard()->mimeData();
            // A clipboard without an image yields a null QImage, which takes the same path through
            // tovraPreparePhoto as a real picture.
            addImage(data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage());
        });
    }
}

void TovraPhotoStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On demand: a strip nobody scrolled to or opened costs no request.
    if (!_listed) {
        // Set before the call, so that hiding and showing the strip again starts no second
        // listing.
        _listed = true;
        _list();
    }
}

void TovraPhotoStrip::_setStatus(const std::optional<QString> &arabicText)
{
    // No text hides the label and leaves its old text in place, unseen.
    _status->setVisible(bool(arabicText));
    if (arabicText)
        _status->setSourceText(*arabicText);
}

QCoro::Task<> TovraPhotoStrip::_list()
{
    const auto listed = co_await tovraAwait(this, _store.list(_folder));
    if (!listed)
        co_return;
    if (listed.failed()) {
        _setStatus(u"تعذر تحميل الصور."_s);
        // Loaded means that the attempt ended, not that it succeeded; the names stay empty here.
        _loaded = true;
        co_return;
    }
    _names = *listed.value;
    _showThumbnails();
    co_await _thumbnails();
}

// Rebuilds every button from _names, so it must run after each change to the list and before
// _thumbnails, which finds the buttons by index. Old buttons are deleted later by the event loop;
// until then they sit behind the new ones, which are inserted from position 0.
void TovraPhotoStrip::_showThumbnails()
{
    for (QToolButton *button : std::as_const(_buttons))
        button->deleteLater();
    _buttons.clear();
    for (int i = 0; i < _names.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(objectName() + u"-photo-"_s + QString::number(i + 1));
        button->setIconSize(QSize(thumbnailSide, thumbnailSide));
        button->setFixedSize(thumbnailSide + 8, thumbnailSide + 8);
        button->setAutoRaise(true);
        tovraTranslatedToolTip(button, photoNumber(i, int(_names.size())));
        tovraTranslatedAccessibleName(button, photoNumber(i, int(_names.size())));
        _row->insertWidget(i, button);
        // The index can be captured by value because any change to _names replaces the buttons and
        // with them these connections.
        connect(button, &QToolButton::clicked, this, [this, i] { _open(i); });
        _buttons.append(button);
    }
    // This also clears a progress text such as the one _add sets during an upload.
    _setStatus(_names.isEmpty() ? std::optional(u"لا توجد صور بعد."_s) : std::nullopt);
}

QCoro::Task<> TovraPhotoStrip::_thumbnails()
{
    _loaded = false;
    // The copy is what each finished read is checked against. While it equals _names, index i
    // still means the same photo and button; a round that stops early leaves _loaded false for the
    // newer round to set.
    const QStringList names = _names;
    for (int i = 0; i < names.size(); ++i) {
        const auto bytes = co_await tovraAwait(this, _store.read(names.at(i)));
        if (!bytes)
            co_return;
        // The list changed meanwhile (a photo added or removed): its own round shows it.
        if (_names != names)
            co_return;
        // A failed read and undecodable bytes both become a null image, so either gives the same
        // message and the loop goes on to the next photo.
        const QImage thumbnail = bytes.failed() ? QImage() : tovraDecodePhoto(*bytes.value, thumbnailSide);
        if (thumbnail.isNull())
            _setStatus(u"تعذر تحميل الصور."_s);
        else
            _buttons.at(i)->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
    }
    _loaded = true;
}

QCoro::Task<> TovraPhotoStrip::_chooseFiles()
{
    auto *dialog = new QFileDialog(this, tovraTranslate(this, u"اختر صورًا"_s));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(tovraTranslate(this, u"الصور"_s) + u" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close, so selectedFiles may only be asked while this pointer is
    // still set.
    QPointer<QFileDialog> guard(dialog);
    QPointer<TovraPhotoStrip> self(this);
    dialog->open();
    // The dialog is the strip's child: it finishes (or goes with the strip) before this resumes.
    const auto result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!self || !guard || result != QDialog::Accepted)
        co_return;
    co_await addFiles(dialog->selectedFiles());
}

QCoro::Task<> TovraPhotoStrip::addFiles(QStringList paths)
{
    // The paths are taken by value, so they live in the coroutine's frame across each upload,
    // whatever happens to the dialog they came from.
    QPointer<TovraPhotoStrip> self(this);
    for (const QString &path : std::as_const(paths)) {
        QFile file(path);
        // Read no further than the limit: a bigger file is refused without filling memory.
        if (!file.open(QIODevice::ReadOnly)) {
            _setStatus(u"تعذر قراءة الملف."_s);
            continue;
        }
        if (file.size() > tovraPhotoFileLimit) {
            _setStatus(u"الملف أكبر من ٣٠ ميجابايت."_s);
            continue;
        }
        // The read is capped as well as the size check, because size() reports 0 for some files
        // whose content is generated on demand.
        const TovraPreparedPhoto photo = tovraPreparePhoto(file.read(tovraPhotoFileLimit + 1));
        if (photo.refusal) {
            _setStatus(*photo.refusal);
            continue;
        }
        co_await _add(photo.jpeg);
        // _add returns in the same way whether or not the strip survived the upload, so this must
        // be checked before the next file touches a member.
        if (!self)
            co_return;
    }
}

QCoro::Task<> TovraPhotoStrip::addImage(QImage image)
{
    const TovraPreparedPhoto photo = tovraPreparePhoto(image);
    if (photo.refusal) {
        _setStatus(*photo.refusal);
        co_return;
    }
    co_await _add(photo.jpeg);
}

QCoro::Task<> TovraPhotoStrip::_add(QByteArray jpeg)
{
    // One upload at a time: a picture that arrives during another is dropped, not queued. addFiles
    // therefore awaits each _add before it starts the next.
    if (_busy || !_mayAdd)
        co_return;
    _busy = true;
    _addButton->setEnabled(false);
    _pasteButton->setEnabled(false);
    _setStatus(u"جارٍ رفع الصورة…"_s);
    const QString name = tovraNewPhotoName(_folder);
    const auto added = co_await tovraAwait(this, _store.add(name, jpeg));
    if (!added)
        co_return;
    // Reset before the failure is looked at, so that the user can try again after a failed upload.
    _busy = false;
    _addButton->setEnabled(true);
    _pasteButton->setEnabled(true);
    if (added.failed()) {
        _setStatus(storageFailureText(added.failure, u"تعذر رفع الصورة. حاول مرة أخرى."_s));
        co_return;
    }
    tovraMessage(this, u"أُضيفت الصورة"_s);
    // The name joins the list only once the store has the photo. A thumbnail round still running
    // sees the changed list and stops.
    _names.append(name);
    _showThumbnails();
    co_await _thumbnails();
}

QCoro::Task<> TovraPhotoStrip::_open(int index)
{
    auto *viewer = new TovraPhotoViewer(this, _store, _names, index, _mayAdd);
    const auto result = co_await tovraAwait(this, viewer->open());
    // An invalid result means the viewer closed with nothing removed. An empty list is still a
    // valid result, so removing the last photo does reach the strip.
    if (!result || !result.value || !result.value->isValid())
        co_return;
    _names = result.value->toStringList();
    _showThumbnails();
    co_await _thumbnails();
}

TovraPhotoViewer::TovraPhotoViewer(
    QWidget *owner, TovraPhotoStore &store, QStringList names, int index, bool mayRemove)
    : TovraSheet(owner, u"عرض الصورة"_s, 980), _store(store), _names(std::move(names)), _index(index)
{
    setObjectName(u"photo-viewer"_s);
    QWidget *column = content()->parentWidget();
    _image = new QLabel(column);
    _image->setObjectName(u"photo-viewer-image"_s);
    _image->setAlignment(Qt::AlignCenter);
    _image->setMinimumSize(480, 360);
    content()->addWidget(_image, 1);
    _counter = new TovraText(QString(), column);
    _counter->setObjectName(u"photo-viewer-counter"_s);
    _counter->setAlignment(Qt::AlignCenter);
    content()->addWidget(_counter);
    _previous = addButton(u"photo-viewer-previous"_s, u"السابقة"_s);
    _next = addButton(u"photo-viewer-next"_s, u"التالية"_s);
    connect(_previous, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(_next, &QPushButton::clicked, this, [this] { _step(1); });
    // The arrows work wherever the keyboard is in the viewer (a focused button would take them
    // otherwise), and follow the reading direction: the one pointing where the text goes shows
    // the next photo.
    for (const Qt::Key key : { Qt::Key_Left, Qt::Key_Right }) {
        auto *arrow = new QAction(this);
        arrow->setShortcut(QKeySequence(key));
        arrow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(arrow);
        // The direction is read at each key press. Right to left, the left arrow gives true ==
        // true, so +1; left to right it gives true == false, so -1.
        connect(arrow, &QAction::triggered, this,
            [this, key] { _step((key == Qt::Key_Left) == (layoutDirection() == Qt::RightToLeft) ? 1 : -1); });
    }
    if (mayRemove) {
        _removeButton = addButton(u"photo-viewer-remove"_s, u"حذف الصورة"_s);
        connect(_removeButton, &QPushButton::clicked, this, [this] { _remove(); });
    }
    connect(addButton(u"photo-viewer-close"_s, u"إغلاق"_s, true), &QPushButton::clicked, this, [this] {
        if (_removed)
            finish(_names);
        else
            dismiss();
    });
    // Last, because it uses the image, the counter and both step buttons.
    _show();
}

void TovraPhotoViewer::keyPressEvent(QKeyEvent *event)
{
    // Once a photo was removed, Escape must hand back the remaining names as the close button
    // does. While busy, the key goes to the base class instead.
    if (event->key() == Qt::Key_Escape && _removed && !busy()) {
        finish(_names);
        return;
    }
    TovraSheet::keyPressEvent(event);
}

void TovraPhotoViewer::_step(int by)
{
    // The arrow keys get here even when the matching button is disabled, so the range is checked
    // again: with 5 photos, index 4 plus 1 is refused. Refusing while busy also keeps _index on
    // the photo that _remove is waiting for.
    const int to = _index + by;
    if (busy() || to < 0 || to >= _names.size())
        return;
    _index = to;
    _show();
}

QCoro::Task<> TovraPhotoViewer::_show()
{
    _previous->setEnabled(_index > 0);
    _next->setEnabled(_index + 1 < _names.size());
    if (_names.isEmpty()) {
        _image->clear();
        _counter->setSourceText(u"لا توجد صور بعد."_s);
        co_return;
    }
    _counter->setSourceText(photoNumber(_index, int(_names.size())));
    tovraTranslatedAccessibleName(_image, photoNumber(_index, int(_names.size())));
    // Stepping twice quickly leaves two reads running. The first holds 2 while _shown is already
    // 3, so its photo is discarded even if it arrives last.
    const int generation = ++_shown;
    const auto bytes = co_await tovraAwait(this, _store.read(_names.at(_index)));
    if (!bytes || generation != _shown)
        co_return;
    const QImage image = bytes.failed() ? QImage() : tovraDecodePhoto(*bytes.value, 0);
    if (image.isNull()) {
        _image->clear();
        setError(u"تعذر عرض الصورة."_s);
        co_return;
    }
    setError(std::nullopt);
    // Fitted into 900 by 600 with its proportions kept: 3000 by 1500 becomes 900 by 450. Smaller
    // photos are enlarged too.
    _image->setPixmap(
        QPixmap::fromImage(image.scaled(900, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    fitContent();
}

QCoro::Task<> TovraPhotoViewer::_remove()
{
    if (busy() || _names.isEmpty())
        co_return;
    setBusy(true);
    const QString name = _names.at(_index);
    const auto removed = co_await tovraAwait(this, _store.remove(name));
    if (!removed)
        co_return;
    setBusy(false);
    // The store can also answer false without failing, which counts as not removed; the value is
    // read only when there was no failure.
    if (removed.failed() || !*removed.value) {
        setError(u"تعذر حذف الصورة."_s);
        co_return;
    }
    _removed = true;
    // From now on the viewer closes only with the names left (its buttons and Escape), so that
    // the strip it came from drops the removed photo.
    setBarrierDismissible(false);
    _names.removeAt(_index);
    // The photo that followed takes the freed index. After the last of three, min(2, 1) steps back
    // to 1; with none left the index is -1 and the viewer closes below.
    _index = std::min(_index, int(_names.size()) - 1);
    tovraMessage(this, u"حُذفت الصورة"_s);
    if (_names.isEmpty()) {
        finish(_names);
        co_return;
    }
    co_await _show();
}
