#include "tovra_localization_widgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Gives a window below a scope the scope's direction when it is shown. A window starts out with
// the application's direction, and readers set only the windows they sit in, so a dialog made
// after the last switch and holding no reader would otherwise open left to right. The Show
// event reaches a window before it is put on screen. Owned by the scope.
class WindowDirectionWatch : public QObject
{
public:
    explicit WindowDirectionWatch(TovraLocaleScope *scope) : QObject(scope), _scope(scope)
    {
        // Windows below the host may sit under any of its descendants, made at any time; only
        // the application sees all of them being shown.
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget != _scope->host() && TovraLocaleScope::nearest(widget) == _scope)
                widget->setLayoutDirection(tovraDirection(_scope->language()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TovraLocaleScope *_scope;
};

} // namespace

TovraLocaleScope::TovraLocaleScope(QWidget *host, const QString &language)
    : QObject(host), _language(language)
{
    new WindowDirectionWatch(this);
    _applyDirection();
}

QWidget *TovraLocaleScope::host() const
{
    return static_cast<QWidget *>(parent());
}

void TovraLocaleScope::setLanguage(const QString &language)
{
    if (language == _language)
        return;
    _language = language;
    _applyDirection();
    emit languageChanged(_language);
}

void TovraLocaleScope::_applyDirection()
{
    QWidget *root = host();
    const Qt::LayoutDirection direction = tovraDirection(_language);
    root->setLayoutDirection(direction);
    // Qt passes a direction down to child widgets but not to child windows (dialogs), so
    // those that already exist are set here; the ones made later are set when shown.
    const QList<QWidget *> descendants = root->findChildren<QWidget *>();
    for (QWidget *widget : descendants) {
        if (widget->isWindow() && nearest(widget) == this)
            widget->setLayoutDirection(direction);
    }
}

TovraLocaleScope *TovraLocaleScope::nearest(const QWidget *position)
{
    for (const QWidget *widget = position; widget; widget = widget->parentWidget()) {
        if (auto *scope = widget->findChild<TovraLocaleScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

QString TovraLocaleScope::languageOf(const QWidget *position)
{
    const TovraLocaleScope *scope = nearest(position);
    if (!scope || scope->language().isEmpty())
        return tovraArabic.toString();
    return scope->language();
}

TovraLocaleReader::TovraLocaleReader(QWidget *position, std::function<void()> refresh)
    : QObject(position),
      _position(position),
      _refresh(std::move(refresh)),
      _language(TovraLocaleScope::languageOf(position))
{
    position->installEventFilter(this);
    _resolve();
}

bool TovraLocaleReader::eventFilter(QObject *watched, QEvent *event)
{
    // A widget built before it was placed learns its scope when it is placed or shown; an
    // ancestor moving does not tell its children, but showing them does.
    if (watched == _position && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        _resolve();
    return QObject::eventFilter(watched, event);
}

void TovraLocaleReader::_resolve()
{
    TovraLocaleScope *scope = TovraLocaleScope::nearest(_position);
    if (scope != _scope) {
        disconnect(_connection);
        _scope = scope;
        if (scope) {
            _connection
                = connect(scope, &TovraLocaleScope::languageChanged, this, &TovraLocaleReader::_resolve);
            // Queued: a scope goes away with its window, and the widgets below must not rebuild
            // themselves while that window takes them down; a widget that outlives its scope
            // is told on the next turn of the event loop.
            connect(scope, &QObject::destroyed, this, &TovraLocaleReader::_resolve,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        }
    }
    if (scope) {
        QWidget *window = _position->window();
        if (window != scope->host()->window())
            window->setLayoutDirection(tovraDirection(_position));
    }
    const QString language = TovraLocaleScope::languageOf(_position);
    if (language == _language)
        return;
    _language = language;
    _refresh();
}

QString tovraTranslate(const QWidget *position, const QString &text)
{
    return tovraTranslate(TovraLocaleScope::languageOf(position), text);
}

Qt::LayoutDirection tovraDirection(const QWidget *position)
{
    return tovraDirection(TovraLocaleScope::languageOf(position));
}

namespace {

class LayoutAlignment : public QObject
{
public:
    explicit LayoutAlignment(QLabel *label) : QObject(label), _label(label)
    {
        label->installEventFilter(this);
        apply();
    }

    void apply()
    {
        const Qt::Alignment current = _label->alignment();
        const Qt::Alignment horizontal = current & Qt::AlignHorizontal_Mask;
        if (horizontal & (Qt::AlignHCenter | Qt::AlignJustify))
            return;
        const Qt::Alignment start
            = _label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment wanted = (current & Qt::AlignVertical_Mask) | Qt::AlignAbsolute | start;
        if (wanted != current)
            _label->setAlignment(wanted);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::ParentChange)
            apply();
        return false;
    }

private:
    QLabel *_label;
};

} // namespace

void tovraAlignToLayout(QLabel *label)
{
    new LayoutAlignment(label);
}

TovraText::TovraText(const QString &text, QWidget *parent) : QLabel(parent), _source(text)
{
    setTextFormat(Qt::PlainText);
    tovraAlignToLayout(this);
    new TovraLocaleReader(this, [this] { _show(); });
    _show();
}

void TovraText::setSourceText(const QString &text)
{
    _source = text;
    _show();
}

void TovraText::_show()
{
    setText(tovraTranslate(this, _source));
}

TovraDecoration tovraDecoration(const QWidget *position, const TovraDecoration &decoration)
{
    const auto translated = [position](const std::optional<QString> &text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        return tovraTranslate(position, *text);
    };
    TovraDecoration result = decoration;
    result.label = translated(decoration.label);
    result.hint = translated(decoration.hint);
    result.help = translated(decoration.help);
    result.error = translated(decoration.error);
    return result;
}

TovraFieldDecorator::TovraFieldDecorator(QWidget *field, QLabel *label, QLabel *help, QLabel *error)
    : QObject(field), _field(field), _label(label), _help(help), _error(error)
{
    for (QLabel *text : { label, help, error }) {
        if (text) {
            text->setTextFormat(Qt::PlainText);
            text->hide();
        }
    }
    if (label)
        label->setBuddy(field);
    new TovraLocaleReader(field, [this] { _apply(); });
}

void TovraFieldDecorator::setDecoration(const TovraDecoration &decoration)
{
    _decoration = decoration;
    _apply();
}

void TovraFieldDecorator::setError(const std::optional<QString> &error)
{
    _decoration.error = error;
    _apply();
}

void TovraFieldDecorator::_apply()
{
    const TovraDecoration shown = tovraDecoration(_field, _decoration);
    const auto place = [](QLabel *label, const std::optional<QString> &text, bool visible) {
        if (!label)
            return;
        label->setText(text.value_or(QString()));
        label->setVisible(text.has_value() && visible);
    };
    place(_label, shown.label, true);
    place(_help, shown.help, !shown.error);
    place(_error, shown.error, true);

    const QString hint = shown.hint.value_or(QString());
    if (auto *line = qobject_cast<QLineEdit *>(_field))
        line->setPlaceholderText(hint);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(_field))
        plain->setPlaceholderText(hint);
    else if (auto *rich = qobject_cast<QTextEdit *>(_field))
        rich->setPlaceholderText(hint);
    else if (auto *combo = qobject_cast<QComboBox *>(_field))
        combo->setPlaceholderText(hint);
    _field->setAccessibleName(shown.label.value_or(QString()));
}

TovraLanguagePicker::TovraLanguagePicker(
    const QString &language, std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), _selector(new QComboBox(this)), _onChanged(std::move(onChanged))
{
    auto *icon = new QLabel(this);
    icon->setObjectName(u"tovra-language-icon"_s);
    _icon = icon;
    _showIcon();

    _selector->setObjectName(u"tovra-language"_s);
    _selector->addItem(u"العربية"_s, tovraArabic.toString());
    _selector->addItem(u"English"_s, tovraEnglish.toString());
    setLanguage(language);
    // activated, not currentIndexChanged: only a pick by the user reaches onChanged.
    connect(_selector, &QComboBox::activated, this, &TovraLanguagePicker::_picked);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(icon);
    row->addWidget(_selector);
    row->addStretch();
}

// A globe of meridians and parallels, drawn: the UI fonts have no globe glyph and most
// desktops here no icon theme.
QPixmap TovraLanguagePicker::_globe(const QColor &color)
{
    QPixmap picture(40, 40);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    const QRectF globe(2, 2, 16, 16);
    painter.drawEllipse(globe);
    painter.drawEllipse(QRectF(6.5, 2, 7, 16));
    painter.drawLine(QPointF(10, 2), QPointF(10, 18));
    painter.drawLine(QPointF(2, 10), QPointF(18, 10));
    painter.drawLine(QPointF(3.5, 6), QPointF(16.5, 6));
    painter.drawLine(QPointF(3.5, 14), QPointF(16.5, 14));
    return picture;
}

void TovraLanguagePicker::_showIcon()
{
    // Without an icon theme of the desktop (hicolor is only the base every theme builds on, and
    // has no such icon) the lookup would read the theme's index for nothing: ~6 ms of start-up.
    const QString theme = QIcon::themeName();
    const QIcon themed = theme.isEmpty() || theme == u"hicolor"_s
        ? QIcon()
        : QIcon::fromTheme(u"preferences-desktop-locale"_s);
    _icon->setPixmap(themed.isNull() ? _globe(palette().color(QPalette::WindowText)) : themed.pixmap(20, 20));
}

void TovraLanguagePicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _icon)
        _showIcon(); // the drawn globe takes the text colour of the new theme
}

void TovraLanguagePicker::setLanguage(const QString &language)
{
    _selector->setCurrentIndex(_selector->findData(language));
}

QString TovraLanguagePicker::language() const
{
    return _selector->currentData().toString();
}

void TovraLanguagePicker::_picked(int index)
{
    const QString language = _selector->itemData(index).toString();
    if (language.isEmpty())
        return;
    emit changed(language);
    if (_onChanged)
        _onChanged(language);
}
