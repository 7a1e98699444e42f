/*
 * Builds the sign-in screen as one centred, scrolling column and runs password sign-in on it as a
 * coroutine. The Return key in the password field and the main button both lead to login(), which
 * marks the screen busy, awaits the backend and reports a failure in the message bar. The two link
 * buttons open the code sheets instead. `_busy` is the shared state: login() alone changes it, the
 * three entry points turn away while it is set, and _redraw() shows it on the main button.
 */
#include "tovra_cloud_login.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_build_settings.h"
#include "tovra_cloud/tovra_code_sheets.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_program_version.h"
#include "tovra_symbol.h"
#include "tovra_theme.h"
#include "widgets/tovra_message.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Kept as Arabic source texts, because _redraw() translates the first two anew each time it runs;
// storing a translation here would freeze the button in one language.
const QString signInText = u"تسجيل الدخول"_s;
const QString signingInText = u"جارٍ الدخول..."_s;
const QString refusedPrefix = u"تعذر تسجيل الدخول: "_s;
const QString unreachableText = u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s;

// Password characters show as "•" whatever the platform style would pick. Over the program's
// style, not the platform's, so the field keeps the edges every other field has.
class BulletStyle : public QProxyStyle
{
public:
    BulletStyle() : QProxyStyle(tovraStyle()) { }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        // 0x2022 is the code point of the bullet. Other hints fall through to the wrapped style,
        // so nothing else about the field changes.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Buttons drawn from the palette's primary colour (Highlight), so they follow the theme and
// its colour transition: filled for the main action, text-only with an icon for links.
class LoginButton : public QPushButton
{
public:
    enum class Kind { Filled, Download, Link };

    // The minimum height set here is also what sizeHint() returns, so a kind's height is decided
    // in this one place: 44 for the filled button, 32 for a link, 36 for the download.
    LoginButton(Kind kind, QWidget *parent) : QPushButton(parent), _kind(kind)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(kind == Kind::Filled ? 44 : kind == Kind::Link ? 32 : 36);
    }

    // The 26 is the icon and gap that paintEvent() draws (18 + 8), and the 40 leaves 20 pixels on
    // each side. A download button whose text is 100 wide asks for 100 + 26 + 40 = 166 by 36.
    // Change these numbers together with those in paintEvent().
    QSize sizeHint() const override
    {
        const int text = fontMetrics().horizontalAdvance(this->text());
        return { text + (_kind == Kind::Download ? 26 : 0) + 40, minimumHeight() };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colors = palette();
        // Drawn one pixel inside the widget so that the smoothed edge is not cut off. The corner
        // radius below is half the height, which gives fully round ends: a 44 pixel button has an
        // area 42 high and a radius of 21.
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor ink = colors.color(QPalette::Highlight);
        if (_kind == Kind::Filled) {
            QColor fill = colors.color(QPalette::Highlight);
            ink = colors.color(QPalette::HighlightedText);
            // The order decides which state wins: disabled before pressed, pressed before hovered.
            // A disabled button therefore shows no reaction to the mouse.
            if (!isEnabled()) {
                fill = colors.color(QPalette::Disabled, QPalette::Button);
                ink = colors.color(QPalette::Disabled, QPalette::ButtonText);
            } else if (isDown()) {
                fill = fill.darker(115);
            } else if (underMouse()) {
                fill = fill.lighter(108);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        } else if (underMouse() || hasFocus()) {
            // The base class does not paint here, so this faint wash is also the mark of keyboard
            // focus for the kinds without a fill. Its colour is the ink at alpha 28, or 50 while
            // pressed.
            QColor wash = ink;
            wash.setAlpha(isDown() ? 50 : 28);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }

        // Icon and text are centred as one block, then ordered by the layout direction. With a
        // width of 166 and a text of 100, the block is 126 wide and starts at 20. Left to right
        // puts the icon at 20 and the text at 46; right to left puts the text at 20 and the icon
        // at 20 + 126 - 18 = 128.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int iconWidth = _kind == Kind::Download ? 18 : 0;
        const int gap = iconWidth ? 8 : 0;
        const int total = iconWidth + gap + textWidth;
        const int start = (width() - total) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int iconLeft = rtl ? start + total - iconWidth : start;
        const int textLeft = rtl ? start : start + iconWidth + gap;

        if (iconWidth) {
            // A download arrow over a tray.
            const qreal cx = iconLeft + iconWidth / 2.0;
            // The drawing is about 16 pixels high around the middle: in a 36 pixel button it
            // starts at 10 and the tray's floor lies at 25.
            const qreal top = height() / 2.0 - 8;
            QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(QPointF(cx, top), QPointF(cx, top + 10));
            painter.drawPolyline(QPolygonF(
                { QPointF(cx - 5, top + 5.5), QPointF(cx, top + 10.5), QPointF(cx + 5, top + 5.5) }));
            painter.drawPolyline(QPolygonF({ QPointF(cx - 8, top + 11), QPointF(cx - 8, top + 15),
                QPointF(cx + 8, top + 15), QPointF(cx + 8, top + 11) }));
        }
        QFont font = this->font();
        font.setBold(_kind == Kind::Filled);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(
            QRect(textLeft, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    Kind _kind;
};

// Word wrap lets the long sentences fold inside the column, whose width is capped.
TovraText *centredText(const QString &text, QWidget *parent)
{
    auto *label = new TovraText(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Lays out the widgets from top to bottom, so the order of the addWidget() calls is the order on
// screen. The main button gets its text only from the _redraw() at the end, which needs `_submit`
// to exist.
TovraCloudLogin::TovraCloudLogin(TovraBackend &backend, const QString &language,
    std::function<void(const QString &)> onLanguage, QWidget *parent)
    : QWidget(parent), _backend(backend), _onLanguage(std::move(onLanguage))
{
    setObjectName(u"tovra-cloud-login"_s);
    // Made before the fields so that it is released after them.
    auto *bullets = new BulletStyle;
    bullets->setParent(this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"login-scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setObjectName(u"login-page"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *column = new QWidget(page);
    column->setObjectName(u"login-column"_s);
    column->setMaximumWidth(460);
    auto *row = new QHBoxLayout;
    // The stretches of 1, 100 and 1 give the column nearly all the width until it reaches its
    // maximum; the sides then share the rest. With 1000 pixels inside the margins the column takes
    // 460 and each side 270.
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    auto *centred = new QVBoxLayout(page);
    centred->setContentsMargins(22, 22, 22, 22);
    // The stretch above and below centres the column while the window is taller than the content.
    // Once it is not, they shrink away and the scroll area takes over.
    centred->addStretch(1);
    centred->addLayout(row);
    centred->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Takes the member, not the parameter, since `onLanguage` was already moved from in the
    // initialiser list.
    _picker = new TovraLanguagePicker(language, _onLanguage, column);
    layout->addWidget(_picker);
    layout->addSpacing(18);

    layout->addWidget(tovraOriginalSymbolLabel(90, column));
    layout->addSpacing(12);

    auto *product = new QLabel(u"TOVRA"_s, column);
    product->setObjectName(u"login-product"_s);
    product->setAlignment(Qt::AlignCenter);
    QFont big = product->font();
    big.setPointSizeF(big.pointSizeF() * 2.6);
    big.setBold(true);
    product->setFont(big);
    layout->addWidget(product);
    layout->addSpacing(8);

    auto *subtitle
        = centredText(u"دخول آمن عبر حساب TOVRA المركزي. لا تنشئ حساب مالك جديدًا على كل جهاز."_s, column);
    subtitle->setObjectName(u"login-subtitle"_s);
    layout->addWidget(subtitle);
    layout->addSpacing(18);

    _notice = centredText(QString(), column);
    _notice->setObjectName(u"login-notice"_s);
    _notice->setForegroundRole(QPalette::BrightText);
    QFont noticeFont = _notice->font();
    noticeFont.setBold(true);
    _notice->setFont(noticeFont);
    _notice->hide();
    layout->addWidget(_notice);
    layout->addSpacing(6);

    // Makes a caption and its edit field and stores the field through the reference `edit`, so the
    // members `_email` and `_password` are set by these calls. The caption starts empty, as its
    // text goes through the decorator. Its name is the field's plus "-label".
    const auto field = [&](const QString &name, const QString &label, QLineEdit *&edit) {
        auto *caption = new QLabel(column);
        caption->setObjectName(name + u"-label"_s);
        edit = new QLineEdit(column);
        edit->setObjectName(name);
        edit->setMinimumHeight(40);
        auto *decorator = new TovraFieldDecorator(edit, caption);
        decorator->setDecoration({ .label = label });
        layout->addWidget(caption);
        layout->addSpacing(4);
        layout->addWidget(edit);
    };
    field(u"login-email"_s, u"البريد الإلكتروني"_s, _email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addSpacing(14);
    field(u"login-password"_s, u"كلمة المرور"_s, _password);
    // A widget does not own the style set on it, so the screen, as the parent of `bullets`, has to
    // free it.
    _password->setStyle(bullets);
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // A QCoro task starts running when it is called and carries on when the returned object is
    // dropped, so these handlers need not keep or await it.
    connect(_password, &QLineEdit::returnPressed, this, [this] { login(); });
    layout->addSpacing(22);

    _submit = new LoginButton(LoginButton::Kind::Filled, column);
    _submit->setObjectName(u"login-submit"_s);
    connect(_submit, &QPushButton::clicked, this, [this] { login(); });
    layout->addWidget(_submit);
    layout->addSpacing(6);

    // The two ways in without a password of one's own yet: a mailed code.
    auto *codes = new QHBoxLayout;
    codes->setSpacing(4);
    // Text and button are captured by value because the reader's callback runs after this lambda
    // has returned. The width asked for depends on the text, so a new translation also needs
    // updateGeometry() for the row to be laid out again.
    const auto linkButton = [&](const QString &name, const QString &text) {
        auto *button = new LoginButton(LoginButton::Kind::Link, column);
        button->setObjectName(name);
        new TovraLocaleReader(button, [button, text] {
            button->setText(tovraTranslate(button, text));
            button->updateGeometry();
        });
        button->setText(tovraTranslate(button, text));
        codes->addWidget(button);
        return button;
    };
    connect(linkButton(u"login-invitation"_s, u"لدي دعوة"_s), &QPushButton::clicked, this,
        [this] { acceptInvitation(); });
    connect(linkButton(u"login-forgot"_s, u"نسيت كلمة المرور؟"_s), &QPushButton::clicked, this,
        [this] { recoverPassword(); });
    auto *codesRow = new QHBoxLayout;
    codesRow->addStretch(1);
    codesRow->addLayout(codes);
    codesRow->addStretch(1);
    layout->addLayout(codesRow);
    layout->addSpacing(4);

    auto *download = new LoginButton(LoginButton::Kind::Download, column);
    download->setObjectName(u"login-download"_s);
    new TovraLocaleReader(
        download, [download] { download->setText(tovraTranslate(download, u"تحميل التطبيق"_s)); });
    download->setText(tovraTranslate(download, u"تحميل التطبيق"_s));
    connect(download, &QPushButton::clicked, this, [] {
        // Whether a browser opened is not reported; there is nothing the user could do about it.
        QDesktopServices::openUrl(QUrl(QString::fromUtf16(TovraBuildSettings::downloadUrl)));
    });
    // The alignment keeps this button at its own width in the middle; without it the button would
    // fill the column as the main one does.
    layout->addWidget(download, 0, Qt::AlignHCenter);
    layout->addSpacing(14);

    auto *note = centredText(
        u"الأرصدة تُعرض بعد ترحيل الأجور، وكل حركة مالية تُسجل مرة واحدة ولا تُعدل إلا بقيد عكسي."_s, column);
    note->setObjectName(u"login-note"_s);
    // This reduced font also serves the About line below.
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note);
    // The About line: the version of this copy, under the product's name at the top.
    auto *about = centredText(tovraProgramVersionLine(TovraBackend::programVersion()), column);
    about->setObjectName(u"login-about"_s);
    about->setFont(small);
    about->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(about);

    scroll->setWidget(page);
    // QScrollArea makes its widget opaque; the backdrop has to show through.
    page->setAutoFillBackground(false);
    // Language changes go through _redraw() too, so the button keeps the text that fits the busy
    // state as well as the language.
    new TovraLocaleReader(_submit, [this] { _redraw(); });
    _redraw();
}

TovraCloudLogin::~TovraCloudLogin() = default;

void TovraCloudLogin::setLanguage(const QString &language)
{
    _picker->setLanguage(language);
}

// Visibility follows whether a value is present, not whether it has characters: an empty string
// would still show an empty label.
void TovraCloudLogin::setNotice(const std::optional<QString> &arabicText)
{
    _notice->setSourceText(arabicText.value_or(QString()));
    _notice->setVisible(arabicText.has_value());
}

// Turned away while a sign-in is running, but does not set `_busy` itself. An old notice is
// cleared first, as it no longer applies to what the user is doing.
QCoro::Task<> TovraCloudLogin::acceptInvitation()
{
    if (_busy)
        co_return;
    setNotice(std::nullopt);
    auto *sheet = new TovraInvitationSheet(this, _backend);
    co_await tovraAwait(this, sheet->open());
}

QCoro::Task<> TovraCloudLogin::recoverPassword()
{
    if (_busy)
        co_return;
    setNotice(std::nullopt);
    auto *sheet = new TovraRecoverySheet(this, _backend);
    // Carries over an address already typed on the screen, before the sheet opens. The field is
    // found by the object name that the sheet's constructor gives it, so the two names have to
    // change together.
    sheet->findChild<QLineEdit *>(u"recovery-email"_s)->setText(_email->text().trimmed());
    co_await tovraAwait(this, sheet->open());
}

// Brings the main button in line with `_busy`; call it after each change of that flag. The fields
// stay enabled during a sign-in, and the guard in login() stops the Return key from starting a
// second one.
void TovraCloudLogin::_redraw()
{
    _submit->setText(tovraTranslate(_submit, _busy ? signingInText : signInText));
    _submit->setEnabled(!_busy);
    _submit->updateGeometry();
}

QCoro::Task<> TovraCloudLogin::login()
{
    if (_busy)
        co_return;
    // The screen can be destroyed while the sign-in is awaited, since a new session makes the
    // shell replace it. This pointer turns null then.
    QPointer<TovraCloudLogin> self(this);
    _busy = true;
    setNotice(std::nullopt);
    _redraw();

    // The handlers below only fill this local and touch no member, because the screen may be gone
    // by then. Reporting waits for the check of `self`.
    std::optional<QString> failure;
    try {
        co_await _backend.signInWithPassword(_email->text().trimmed(), _password->text());
    } catch (const AuthError &error) {
        // Only the service's own refusal has a message worth showing; no answer, a failing
        // service or a gateway's error page are all "could not reach it".
        failure = error.retryable() ? unreachableText : refusedPrefix + tovraIsolated(error.message());
    } catch (const std::exception &) {
        // Failures of other kinds say nothing the user could act on, so they share the text for an
        // unreachable server.
        failure = unreachableText;
    }
    if (!self)
        co_return;
    if (failure)
        tovraMessage(this, *failure);
    // Reset after success too, so the button works again if the screen is still there.
    _busy = false;
    _redraw();
}
