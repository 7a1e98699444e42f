/*
 * Gives the directory pages their common frame: a card list led by a header with an add button,
 * optional tools and a text for an empty list. A derived page passes in its texts and its rows
 * model and overrides add(), edit() and showList(), which this class calls on clicks and on a
 * change of sorting. The guards on _dialog and _history keep a page from opening a second sheet of
 * the same kind while one is held.
 */
#include "tovra_directory_page.h"

#include "directory/tovra_directory_sheet.h"
#include "history/tovra_history_view.h"
#include "tovra_localization_widgets.h"
#include "tovra_validation.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_widgets.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TovraCardText tovraTitle(const QString &value)
{
    return TovraCardText::data(tovraIsolated(value));
}

TovraCardText tovraJoinedLine(const QStringList &values)
{
    // The line reads in the page's direction, each value in its own.
    QStringList isolated;
    isolated.reserve(values.size());
    for (const QString &value : values)
        isolated.append(tovraIsolated(value));
    return TovraCardText::data(isolated.join(u" • "_s));
}

// `name` is the stem of the object names: "customers" gives customers-page, customers-list,
// customers-top and customers-empty. The add and edit handlers call virtual methods from lambdas
// that run on a click, when the derived page is complete.
TovraDirectoryPage::TovraDirectoryPage(TovraCloudHome &home, const QString &name, const QString &title,
    const QString &addText, const QString &emptyText, TovraRowsModel *model)
    : TovraPage(home), _emptyText(emptyText)
{
    setObjectName(name + u"-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _cards = new TovraCardList(model, this);
    _cards->setObjectName(name + u"-list"_s);
    tovraTranslatedAccessibleName(_cards, title);
    layout->addWidget(_cards);

    _top = new QWidget;
    _top->setObjectName(name + u"-top"_s);
    _column = new QVBoxLayout(_top);
    _column->setContentsMargins(0, 0, 0, 12);
    _column->setSpacing(10);
    _header = new TovraPageHeader(
        title, addText, [this] { add(); }, _top);
    _column->addWidget(_header);
    _empty = new TovraText(emptyText, _top);
    _empty->setObjectName(name + u"-empty"_s);
    _empty->setWordWrap(true);
    _empty->setForegroundRole(QPalette::PlaceholderText);
    tovraAlignToLayout(_empty);
    _empty->hide();
    _column->addWidget(_empty);
    _cards->setLeading(_top);
    // Other keys pass through untouched, so a derived page can connect to the same signal for its
    // own actions.
    connect(_cards, &TovraCardList::actionTriggered, this, [this](const QString &id, const QString &key) {
        if (key == u"edit"_s)
            edit(id);
    });
}

// The first value is the key that arrives with actionTriggered and must match the one the pages
// compare with; the second is a name per page, such as customers-edit.
TovraCardAction tovraEditAction(const QString &name)
{
    return { u"edit"_s, name + u"-edit"_s, u"تعديل"_s };
}

TovraCardAction tovraHistoryAction(const QString &name)
{
    return { u"history"_s, name + u"-history"_s, u"سجل التغييرات"_s };
}

TovraHistorySheet *TovraDirectoryPage::historySheet() const
{
    return _history;
}

// Cards carry their actions from the moment they are composed, so a change of the flag has to
// compose them again. An unchanged value returns early and spares that work. Call it before
// setting the records, as the customers page does.
void TovraDirectoryPage::setHistoryShown(bool shown)
{
    if (shown == _historyShown)
        return;
    _historyShown = shown;
    _cards->recompose();
}

void TovraDirectoryPage::openHistory(const QString &table, const QString &id, const QString &name)
{
    // The flag is tested here too, so the sheet stays closed even if a history action arrives
    // after the right to read it has gone.
    if (_history || !_historyShown)
        return;
    _history = new TovraHistorySheet(home(), this, table, id, name);
    _history->open();
}

void TovraDirectoryPage::addTop(QWidget *widget)
{
    widget->setParent(_top);
    // Inserting just before the empty text keeps that text last in the column, and widgets added
    // one after another keep the order of their calls.
    _column->insertWidget(_column->indexOf(_empty), widget);
}

TovraListTools *TovraDirectoryPage::_addListTools(
    const QString &hint, const QString &countLabel, const QStringList &sortLabels)
{
    // Recovers the stem from the list's object name: "customers-list" without its last 5
    // characters is "customers". It relies on the suffix set in the constructor.
    const QString name = _cards->objectName().chopped(int(u"-list"_s.size()));
    _tools = new TovraListTools(_cards, name, hint, countLabel, sortLabels);
    addTop(_tools);
    connect(_tools->search(), &QLineEdit::textChanged, this, [this] { updateEmpty(); });
    connect(_tools, &TovraListTools::sortChanged, this, [this] {
        // Another order starts at the top of the list.
        showList();
        _cards->scrollToTop();
    });
    return _tools;
}

// Tells an empty directory from a search without matches. With 0 records the page's own text
// shows; with 12 records and 0 visible cards the no-match text shows; with 3 visible cards the
// line is hidden. It reads the counts as they stand, so call it after the records or the search
// have been applied.
void TovraDirectoryPage::updateEmpty()
{
    const bool none = _cards->rowsModel()->recordCount() == 0;
    const bool noMatch = !none && _cards->visibleCards() == 0;
    _empty->setSourceText(none ? _emptyText : u"لا توجد نتائج مطابقة للبحث."_s);
    _empty->setVisible(none || noMatch);
}

// Takes over the dialog it is given: if one is already held, the new one is deleted here, so the
// caller must not use its pointer afterwards.
void TovraDirectoryPage::openDialog(TovraDirectorySheet *dialog)
{
    if (_dialog) {
        delete dialog;
        return;
    }
    _dialog = dialog;
    dialog->open();
}
