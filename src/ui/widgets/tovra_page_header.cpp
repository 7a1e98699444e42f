/*
 * Builds a page's title row and, when given an action, an add button beside it. The shorter
 * constructor passes an empty function to the longer one, so the button is never made and _add
 * stays null. The title goes in and comes out as source text, through the text widget that holds
 * it.
 */
#include "tovra_page_header.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_filled_button.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

TovraPageHeader::TovraPageHeader(const QString &title, QWidget *parent)
    : TovraPageHeader(title, {}, {}, parent)
{ }

TovraPageHeader::TovraPageHeader(
    const QString &title, const QString &button, std::function<void()> add, QWidget *parent)
    : QWidget(parent), _title(new TovraText(title, this))
{
    setObjectName(u"page-header"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    _title->setObjectName(u"page-title"_s);
    _title->setWordWrap(true);
    QFont font = _title->font();
    font.setPointSize(23);
    font.setBold(true);
    _title->setFont(font);
    // The stretch gives the title all spare width, which pushes the button to the far end.
    layout->addWidget(_title, 1);
    if (add) {
        _add = new TovraFilledButton(this);
        _add->setObjectName(u"page-add"_s);
        tovraTranslatedText(_add, button);
        // The home shell's "new" shortcut presses it.
        tovraTranslatedToolTip(_add, button, QKeySequence(QKeySequence::New));
        // The same palette role the filled button uses for its text while enabled.
        tovraSetIcon(_add, TovraIcon::Plus, QPalette::HighlightedText);
        connect(_add, &QPushButton::clicked, this, [add = std::move(add)] { add(); });
        layout->addWidget(_add, 0, Qt::AlignVCenter);
    }
}

void TovraPageHeader::setTitle(const QString &arabicTitle)
{
    _title->setSourceText(arabicTitle);
}

QString TovraPageHeader::title() const
{
    return _title->sourceText();
}

void TovraPageHeader::setAddVisible(bool visible)
{
    // A header made without an action has no button, so the call does nothing.
    if (_add)
        _add->setVisible(visible);
}
