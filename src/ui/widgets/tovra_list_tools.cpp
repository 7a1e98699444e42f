#include "tovra_list_tools.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_flow_layout.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

using namespace Qt::StringLiterals;

TovraListTools::TovraListTools(TovraCardList *list, const QString &name, const QString &searchHint,
    const QString &countLabel, const QStringList &sortLabels, QWidget *parent)
    : QWidget(parent), _list(list), _countLabel(countLabel)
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

    if (!sortLabels.isEmpty()) {
        _sort = new QComboBox(this);
        _sort->setObjectName(name + u"-sort"_s);
        tovraTranslatedAccessibleName(_sort, u"ترتيب حسب"_s);
        tovraTranslatedToolTip(_sort, u"ترتيب حسب"_s);
        for (const QString &label : sortLabels)
            _sort->addItem(tovraTranslate(_sort, label));
        new TovraLocaleReader(_sort, [this, sortLabels] {
            for (qsizetype i = 0; i < sortLabels.size(); ++i)
                _sort->setItemText(int(i), tovraTranslate(_sort, sortLabels.at(i)));
        });
        row->addWidget(_sort);
        connect(_sort, &QComboBox::currentIndexChanged, this, &TovraListTools::sortChanged);
    }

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
    connect(shown, &QAbstractItemModel::modelReset, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::rowsInserted, this, &TovraListTools::_updateCount);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &TovraListTools::_updateCount);
    _updateCount();
}

int TovraListTools::sortChoice() const
{
    return _sort ? std::max(0, _sort->currentIndex()) : 0;
}

void TovraListTools::addTool(QWidget *tool)
{
    // The count stays last.
    layout()->removeWidget(_count);
    layout()->addWidget(tool);
    layout()->addWidget(_count);
}

void TovraListTools::_updateCount()
{
    // Latin digits grouped by thousands, as the program shows its numbers; the words around
    // them in the language shown.
    const QLocale numbers(QLocale::English);
    const qsizetype shown = _list->visibleCards();
    const qsizetype total = _list->rowsModel()->recordCount();
    QString text = tovraTranslate(_count, _countLabel) + u": "_s + tovraIsolated(numbers.toString(shown));
    if (shown != total)
        text += u' ' + tovraTranslate(_count, u"من أصل"_s) + u' ' + tovraIsolated(numbers.toString(total));
    _count->setText(text);
}
