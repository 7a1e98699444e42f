/*
 * Builds the line of controls over a card list and turns the cards shown into a count and a CSV
 * file. Typing goes straight to the list's search; the count is refreshed by the signals of the
 * list's model, not by the typing. A chosen order is only passed on as a signal, since nothing
 * here reorders cards. Export reads the rows back through the filter at the moment of saving. All
 * of this goes through one plain pointer to the list, so the list must stay alive while the tools
 * are in use.
 */
#include "tovra_list_tools.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_flow_layout.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_save_file.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

TovraListTools::TovraListTools(TovraCardList *list, const QString &name, const QString &searchHint,
    const QString &countLabel, const QStringList &sortLabels, QWidget *parent)
    : QWidget(parent), _list(list), _countLabel(countLabel), _name(name)
{
    setObjectName(name + u"-tools"_s);
    auto *row = new TovraFlowLayout(this, 10);
    row->setContentsMargins(0, 0, 0, 0);

    _search = new QLineEdit(this);
    _search->setObjectName(name + u"-search"_s);
    _search->setClearButtonEnabled(true);
    _search->setMinimumWidth(280);
    _search->setMaximumWidth(420);
    _search->addAction(
        tovraIcon(TovraIcon::Search, palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    (new TovraFieldDecorator(_search))->setDecoration({ searchHint, searchHint, {}, {} });
    row->addWidget(_search);
    connect(_search, &QLineEdit::textChanged, _list, &TovraCardList::setSearch);

    // Without labels no box is made and _sort stays null, so users of sort() must expect null.
    if (!sortLabels.isEmpty()) {
        _sort = new QComboBox(this);
        _sort->setObjectName(name + u"-sort"_s);
        tovraTranslatedAccessibleName(_sort, u"ترتيب حسب"_s);
        tovraTranslatedToolTip(_sort, u"ترتيب حسب"_s);
        for (const QString &label : sortLabels)
            _sort->addItem(tovraTranslate(_sort, label));
        // Texts are replaced in place rather than cleared and added again, so a change of language
        // keeps the chosen index and emits no sortChanged.
        new TovraLocaleReader(_sort, [this, sortLabels] {
            for (qsizetype i = 0; i < sortLabels.size(); ++i)
                _sort->setItemText(int(i), tovraTranslate(_sort, sortLabels.at(i)));
        });
        row->addWidget(_sort);
        // Connected after the items are in: the first addItem moves the current index from -1 to
        // 0, which would otherwise announce a sort while the page is still being built.
        connect(_sort, &QComboBox::currentIndexChanged, this, &TovraListTools::sortChanged);
    }

    auto *exportButton = new QPushButton(this);
    exportButton->setObjectName(name + u"-export"_s);
    tovraTranslatedText(exportButton, u"تصدير CSV"_s);
    connect(exportButton, &QPushButton::clicked, this, &TovraListTools::_export);
    row->addWidget(exportButton);

    _count = new QLabel(this);
    _count->setObjectName(name + u"-count"_s);
    _count->setTextFormat(Qt::PlainText);
    _count->setForegroundRole(QPalette::PlaceholderText);
    // As tall as the field beside it, its text in the middle of the line.
    _count->setMinimumHeight(_search->sizeHint().height());
    _count->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    row->addWidget(_count);
    new TovraLocaleReader(_count, [this] { _updateCount(); });

    // The count follows whatever changes the rows shown: new records, a search, a new order.
    const QAbstractItemModel *shown = _list->model();
    // These connections hold for the model the list has now; a model set on the list later would
    // not be heard.
    connect(shown, &QAbstractItemModel::modelReset, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::rowsInserted, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &TovraListTools::_updateCount);
    _updateCount();
}

int TovraListTools::sortChoice() const
{
    // A box with nothing selected reports -1, which counts as the first order, as does having no
    // box.
    return _sort ? std::max(0, _sort->currentIndex()) : 0;
}

void TovraListTools::addTool(QWidget *tool)
{
    // The count stays last.
    layout()->removeWidget(_count);
    // removeWidget only takes the count out of the layout; the label remains a child of this
    // widget, so it can be added again after the tool.
    layout()->addWidget(tool);
    layout()->addWidget(_count);
}

QList<QStringList> TovraListTools::csvRows() const
{
    // Direction marks and isolates set data apart on screen; a spreadsheet would show them.
    static const QRegularExpression marks(u"[\u200E\u200F\u202A-\u202E\u2066-\u2069]"_s);
    // Only texts marked as translated go through translation; a record's own data is written as it
    // stands, less the marks.
    const auto shown = [&](const TovraCardText &text) {
        QString written = text.translated ? tovraTranslate(_list, text.text) : text.text;
        return written.remove(marks);
    };
    QList<QStringList> rows;
    const QAbstractItemModel *model = _list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Rows of the view are not rows of the records model: after a search, view row 0 may be
        // source row 5, and both slotAt and rowIndex take the source row.
        const int source = _list->filter()->mapToSource(model->index(row, 0)).row();
        // Leading and trailing widgets occupy rows of their own and have no card to write.
        if (_list->rowsModel()->slotAt(source) != TovraRowsModel::Slot::None)
            continue;
        const TovraCard card = _list->rowsModel()->card(_list->rowsModel()->rowIndex(source));
        // Rows can differ in length: a title, two subtitle lines and one chip give four fields, a
        // title alone gives one.
        QStringList fields{ shown(card.title) };
        for (const QList<TovraCardText> *part : { &card.subtitle, &card.chips }) {
            for (const TovraCardText &text : *part)
                fields.append(shown(text));
        }
        rows.append(fields);
    }
    return rows;
}

bool TovraListTools::saveCsv(const QString &path)
{
    return tovraSaveCsv(this, path, csvRows());
}

void TovraListTools::_export()
{
    // The rows are gathered when the path comes back, not when the dialog opens, so the file holds
    // what the list shows by then.
    tovraChooseSavePath(this, _name + u"-export-dialog"_s, u"تصدير CSV"_s, _name, u"csv"_s,
        [this](const QString &path) { saveCsv(path); });
}

void TovraListTools::_updateCount()
{
    // Latin digits grouped by thousands, as the program shows its numbers; the words around
    // them in the language shown.
    const QLocale numbers(QLocale::English);
    const qsizetype shown = _list->visibleCards();
    const qsizetype total = _list->rowsModel()->recordCount();
    QString text = tovraTranslate(_count, _countLabel) + u": "_s + tovraIsolated(numbers.toString(shown));
    // The total appears only when some records are hidden: 2,004 shown of 2,004 reads as the
    // single number.
    if (shown != total)
        text += u' ' + tovraTranslate(_count, u"من أصل"_s) + u' ' + tovraIsolated(numbers.toString(total));
    _count->setText(text);
}
