/*
 * Lets an owner invite someone to a login account and shows the user list below. The page opens a
 * sheet that collects an address, a role and a person, then sends the answer to a server function
 * and tells the result in a message. The sheet returns its three values as a list in a fixed
 * order, which the page reads by position. The user list also supplies the ids of people who
 * already have an account, so the sheet can leave them out.
 */
#include "tovra_accounts_page.h"

#include "settings/tovra_user_management.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_user_management_rules.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The invitation: an address, a starting role ("viewer" unless changed), and the person the
// account belongs to: one of the staff without a login yet, or a new person.
class InviteSheet : public TovraSheet
{
public:
    // The people and the linked ids are read once, while the sheet is built, and no reference to
    // them is kept. Translated texts are refreshed by locale readers, each of which needs one
    // direct call for its first text.
    InviteSheet(QWidget *owner, const TovraPersonRecords &people, const QStringList &linkedPersonIds)
        : TovraSheet(owner, u"دعوة مستخدم"_s)
    {
        setObjectName(u"invite-sheet"_s);
        auto *emailLabel = new QLabel(this);
        content()->addWidget(emailLabel);
        _email = new QLineEdit(this);
        _email->setObjectName(u"invite-email"_s);
        _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        // An address is written left to right even when the window is in Arabic.
        _email->setLayoutDirection(Qt::LeftToRight);
        emailLabel->setBuddy(_email);
        (new TovraFieldDecorator(_email, emailLabel))->setDecoration({ u"البريد الإلكتروني"_s, {}, {}, {} });
        content()->addWidget(_email);

        auto *roleLabel = new QLabel(this);
        content()->addWidget(roleLabel);
        _role = new QComboBox(this);
        _role->setObjectName(u"invite-role"_s);
        roleLabel->setBuddy(_role);
        (new TovraFieldDecorator(_role, roleLabel))->setDecoration({ u"الصلاحية"_s, {}, {}, {} });
        content()->addWidget(_role);
        // Rebuilds the list with labels in the current language and restores the choice by
        // position, which works because the roles come in the same order again. On the first run
        // the index is -1, which qMax() turns into 0, the first role. Signals are blocked so that
        // clearing and refilling does not look like a choice.
        const auto fill = [this] {
            const int chosen = qMax(0, _role->currentIndex());
            const QSignalBlocker quiet(_role);
            _role->clear();
            for (const QString &role : tovraInvitationRoles())
                _role->addItem(tovraTranslate(this, tovraRoleLabel(role)), role);
            _role->setCurrentIndex(chosen);
        };
        new TovraLocaleReader(_role, fill);
        fill();

        auto *personLabel = new QLabel(this);
        content()->addWidget(personLabel);
        _person = new QComboBox(this);
        _person->setObjectName(u"invite-person"_s);
        personLabel->setBuddy(_person);
        (new TovraFieldDecorator(_person, personLabel))->setDecoration({ u"الشخص (اختياري)"_s, {}, {}, {} });
        content()->addWidget(_person);
        // A set makes the test for each person quick however many accounts exist.
        const QSet<QString> linked(linkedPersonIds.cbegin(), linkedPersonIds.cend());
        // The empty id of item 0 means a new person. Its text is filled in by newPerson() below.
        _person->addItem(QString(), QString());
        for (const TovraPersonRecord &person : people) {
            if (person.id.isEmpty() || linked.contains(person.id))
                continue;
            // Names and codes are data: shown as typed, never translated.
            _person->addItem(person.code + u" · "_s + person.fullName, person.id);
        }
        // Replaces the text alone, so a change of language keeps the selected person and the ids.
        const auto newPerson = [this] { _person->setItemText(0, tovraTranslate(this, u"شخص جديد"_s)); };
        new TovraLocaleReader(_person, newPerson);
        newPerson();

        // Closes the sheet without an answer, and _inviteAccount() goes on only with a valid one.
        connect(addButton(u"invite-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { finish(); });
        connect(addButton(u"invite-send"_s, u"إرسال الدعوة"_s, true), &QPushButton::clicked, this,
            [this] { finish(answer()); });
        // Enter in the address field sends the same answer as the send button.
        connect(_email, &QLineEdit::returnPressed, this, [this] { finish(answer()); });
    }

private:
    // The order is address, role, person id, and _inviteAccount() depends on it. Role and person
    // come from the item data, so the shown language has no influence on what is sent. An empty
    // address is let through here and dropped there.
    QStringList answer() const
    {
        return { _email->text().trimmed(), _role->currentData().toString(),
            _person->currentData().toString() };
    }

    QLineEdit *_email;
    QComboBox *_role;
    QComboBox *_person;
};

} // namespace

// Keeps `home` by reference, so it has to outlive the page.
TovraAccountsPage::TovraAccountsPage(TovraCloudHome &home, QWidget *parent) : QWidget(parent), _home(home)
{
    setObjectName(u"accounts-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 8, 16);
    layout->setSpacing(10);
    auto *heading = new TovraText(u"إدارة حسابات الدخول"_s, this);
    heading->setObjectName(u"accounts-heading"_s);
    QFont font = heading->font();
    font.setPointSize(18);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    for (const QString &line :
        { u"أرسل دعوة بالبريد. الشخص يختار كلمة مروره ويكتب بياناته بنفسه عند فتح الرابط."_s,
            u"رقم البطاقة محفوظ في ملف خاص؛ يراه صاحبه ومالك الشركة فقط."_s,
            u"الدور الافتراضي مشاهدة فقط؛ يمكنه استعراض المشاريع والطلبات دون تعديل. اختر مشرف مشروع عند الحاجة إلى صلاحيات تشغيلية."_s }) {
        auto *text = new TovraText(line, this);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    auto *invite = new QPushButton(this);
    invite->setObjectName(u"invite-account"_s);
    tovraSetIcon(invite, TovraIcon::Mail);
    tovraTranslatedText(invite, u"إرسال دعوة بالبريد"_s);
    connect(invite, &QPushButton::clicked, this, [this] { _inviteAccount(); });
    layout->addWidget(invite, 0, Qt::AlignLeading);
    auto *scope = new TovraText(
        u"الحساب الجديد يبدأ دون تعيين مشروع أو مصنع. أضف نطاق عمله بعد إنشاء الحساب."_s, this);
    scope->setWordWrap(true);
    layout->addWidget(scope);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    // Besides showing the accounts, this list tells _inviteAccount() which people are already
    // linked.
    _users = new TovraUserManagement(home.backend(), this);
    layout->addWidget(_users);
    layout->addStretch(1);
}

// Tests the role at the moment of the click, as the workspace may have changed since the page was
// built. No address, a closed sheet or an await without a result ends the work with no message.
QCoro::Task<> TovraAccountsPage::_inviteAccount()
{
    if (!TovraRoles::owner(_home.workspace().roles))
        co_return;
    auto *sheet = new InviteSheet(this, _home.workspace().people, _users->linkedPersonIds());
    const auto answered = co_await tovraAwait(this, sheet->open());
    if (!answered || !answered.value->isValid())
        co_return;
    // value() gives an empty string for a position that is not there, so a short list cannot be
    // read out of range.
    const QStringList invitation = answered.value->toStringList();
    const QString email = invitation.value(0);
    if (email.isEmpty())
        co_return;

    // Built before the await: gcc 12 cannot compile a braced list inside a co_await expression.
    QJsonObject body;
    body.insert(u"email"_s, email);
    body.insert(u"role"_s, invitation.value(1));
    // For a new person the key is left out altogether instead of being sent empty.
    if (!invitation.value(2).isEmpty())
        body.insert(u"personId"_s, invitation.value(2));
    const auto sent = co_await tovraAwait(this, _home.backend().invoke(u"tovra-invite-user"_s, body));
    if (!sent)
        co_return;
    // The address is joined to translated text as it was typed, after trimming.
    if (!sent.failed()) {
        tovraMessage(
            this, u"أُرسلت الدعوة إلى "_s + email + u". سيحدد المستخدم كلمة مروره وبياناته من رابط البريد."_s);
        co_return;
    }
    // Throws the stored failure again to sort it by type. A FunctionError carries the server's
    // details, which may hold a reason worth showing; without one a general text asks to check the
    // address and the connection. Other failures get the connection text. Both are caught here, so
    // neither leaves the coroutine.
    try {
        sent.rethrow();
    } catch (const FunctionError &refused) {
        tovraMessage(this,
            tovraRefusalText(refused.details()).value_or(u"تعذّر إرسال الدعوة. تحقق من البريد والاتصال."_s));
    } catch (...) {
        tovraMessage(this, u"تعذّر إرسال الدعوة. تحقق من الاتصال وحاول مرة أخرى."_s);
    }
}
