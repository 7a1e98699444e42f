/*
 * Builds the staff page, with one card per person, and the dialog that adds or edits a person. The
 * page keeps its own copies of the people and entities of the last workspace shown, and looks a
 * record up there by id when a card's button is pressed. The dialog supplies the steps that the
 * base class's save drives: newKey, payload and findSimilar for a new person, editArguments and
 * showRow for an edit. Both ways read the fields through input().
 */
#include "tovra_people_page.h"

#include "reports/tovra_report_sheet.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_history.h"
#include "tovra_localization_widgets.h"

#include "widgets/tovra_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The action keys "statement" and "slip" are matched again in the page's constructor, so a key
// changed here must change there too.
TovraCard personCard(const TovraPersonRecord &person, bool history)
{
    TovraCard card;
    card.title = tovraTitle(person.shortName);
    card.subtitle = { tovraJoinedLine({ person.code, person.jobTitle, person.phone }) };
    if (!person.leftOn.isEmpty())
        card.subtitle.append(
            TovraCardText::arabic(u"ترك العمل اعتبارًا من "_s + tovraIsolated(person.leftOn)));
    // The full name can be searched although the card shows only the short one; the job title and
    // phone are shown but not searched.
    card.searchText = QStringList{ person.shortName, person.fullName, person.code }.join(u' ');
    card.actions = { tovraEditAction(u"people"_s), { u"statement"_s, u"people-statement"_s, u"كشف الحساب"_s },
        { u"slip"_s, u"people-slip"_s, u"قسيمة الأجر"_s } };
    if (history)
        card.actions.append(tovraHistoryAction(u"people"_s));
    return card;
}

} // namespace

// A null `edited` gives the add dialog. With a record, the constructor goes on to hide the
// national id, add the leaving date and fill the fields. The pointer is read only during
// construction.
TovraPersonDialog::TovraPersonDialog(TovraCloudHome &home, QWidget *owner, const TovraEntityRecords &entities,
    TovraMicrosecondClock clock, const TovraPersonRecord *edited)
    : TovraDirectorySheet(home, owner, edited ? u"تعديل بيانات شخص"_s : u"إضافة شخص بالبيانات الأساسية"_s,
        u"tovra_people"_s, u"person_code"_s, u"person"_s),
      _clock(std::move(clock))
{
    // The national id is never read back from the table, only through its own procedure.
    setUnread({ u"national_id"_s });
    _fullName = addField(u"person-full-name"_s, u"الاسم الرسمي كما بالبطاقة *"_s);
    _shortName = addField(u"person-short-name"_s, u"الاسم المختصر *"_s);
    _nationalId = addField(u"person-national-id"_s, u"الرقم القومي (اختياري حاليًا)"_s);
    // A national id is private: no suggestions or completion keep it.
    _nationalId->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _phone = addField(u"person-phone"_s, u"الموبايل"_s);
    _jobTitle = addField(u"person-job-title"_s, u"الوظيفة"_s);
    _wageType = addChoice(u"person-wage-type"_s, u"نظام الأجر"_s);
    setChoices(_wageType, tovraWageTypes());
    _wageType->setCurrentIndex(0);
    _homeEntity = addChoice(u"person-home-entity"_s, u"المنشأة"_s);
    // Location names are data: shown as stored, never translated.
    for (const TovraEntityRecord &entity : entities)
        _homeEntity->addItem(entity.name, entity.id);
    // With no entities nothing is selected, and input() then leaves the home entity unset.
    _homeEntity->setCurrentIndex(entities.isEmpty() ? -1 : 0);
    if (!edited)
        return;
    // The national id has its own guarded way; an edit leaves it as it is.
    _nationalId->hide();
    // addField returns only the field, so its caption is found as the label whose buddy is that
    // field.
    const QList<QLabel *> captions = _nationalId->parentWidget()->findChildren<QLabel *>();
    for (QLabel *caption : captions) {
        if (caption->buddy() == _nationalId)
            caption->hide();
    }
    // These two widgets are made only for an edit, so _show and editArguments, which use them,
    // must run only in one.
    QWidget *fields = content()->parentWidget();
    _left = new QCheckBox(fields);
    _left->setObjectName(u"person-left"_s);
    tovraTranslatedText(_left, u"ترك العمل اعتبارًا من"_s);
    _leftOn = new QDateEdit(QDate::currentDate(), fields);
    _leftOn->setObjectName(u"person-left-on"_s);
    _leftOn->setDisplayFormat(u"yyyy-MM-dd"_s);
    _leftOn->setCalendarPopup(true);
    _leftOn->setLayoutDirection(Qt::LeftToRight);
    tovraTranslatedAccessibleName(_leftOn, u"ترك العمل اعتبارًا من"_s);
    connect(_left, &QCheckBox::toggled, _leftOn, &QWidget::setEnabled);
    auto *row = new QHBoxLayout;
    row->addWidget(_left);
    row->addWidget(_leftOn);
    row->addStretch(1);
    content()->addLayout(row);
    _show(*edited);
}

// Runs at construction and again through showRow after a colleague's change, when it replaces what
// was typed. Each run also renews the record's id and last-change time, so the next save is made
// on the values now shown.
void TovraPersonDialog::_show(const TovraPersonRecord &person)
{
    _fullName->setText(person.fullName);
    _shortName->setText(person.shortName);
    _phone->setText(person.phone);
    _jobTitle->setText(person.jobTitle);
    // findData gives -1 for a wage type not in the list, which max turns into 0, the first choice.
    _wageType->setCurrentIndex(std::max(0, _wageType->findData(person.wageType)));
    _homeEntity->setCurrentIndex(
        person.homeEntityId.isEmpty() ? -1 : _homeEntity->findData(person.homeEntityId));
    _left->setChecked(!person.leftOn.isEmpty());
    // Set by hand because toggled fires only on a change: for a person who has not left, the box
    // is already unchecked and the date would stay enabled.
    _leftOn->setEnabled(!person.leftOn.isEmpty());
    if (!person.leftOn.isEmpty())
        _leftOn->setDate(QDate::fromString(person.leftOn, Qt::ISODate));
    setEdited(u"tovra_update_person"_s, person.id, person.updatedAt);
}

void TovraPersonDialog::showRow(const QJsonObject &row)
{
    _show(TovraPersonRecord::fromRow(row));
}

QJsonObject TovraPersonDialog::editArguments() const
{
    // An empty key will do, as neither the person code nor the national id is among the columns
    // listed. Entries refused here throw, and the base class shows the message before anything is
    // sent.
    QJsonObject arguments = tovraEditArguments(tovraPersonPayload(input(), {}),
        { u"full_name"_s, u"short_name"_s, u"phone"_s, u"job_title"_s, u"home_entity_id"_s, u"wage_type"_s });
    // An unchecked box sends an explicit null instead of leaving the argument out.
    arguments.insert(u"p_left_on"_s,
        _left->isChecked() ? QJsonValue(_leftOn->date().toString(Qt::ISODate)) : QJsonValue());
    return arguments;
}

TovraPersonInput TovraPersonDialog::input() const
{
    TovraPersonInput input;
    input.fullName = _fullName->text();
    input.shortName = _shortName->text();
    input.nationalId = _nationalId->text();
    input.phone = _phone->text();
    input.jobTitle = _jobTitle->text();
    if (_homeEntity->currentIndex() >= 0)
        input.homeEntityId = _homeEntity->currentData().toString();
    input.wageType = _wageType->currentData().toString();
    return input;
}

// Looks first among the people already loaded, then asks the server only when a national id was
// typed. Results are merged by person id, so a person found both ways is listed once with the
// flags of both.
QCoro::Task<QList<TovraDirectorySheet::Similar>> TovraPersonDialog::findSimilar()
{
    const TovraPersonInput entered = input();
    // Used only before the co_await below, so a reload during the wait does not matter to it.
    const TovraPersonRecords &people = home().workspace().people;
    QList<Similar> similar;
    QHash<QString, qsizetype> shown; // person id → place in `similar`
    for (const TovraDuplicate &duplicate : tovraDuplicatePeople(entered, people)) {
        const TovraPersonRecord &person = people.at(duplicate.index);
        shown.insert(person.id, similar.size());
        similar.append({ person.shortName, similarLine(person.code, person.phone), duplicate.sameAs });
    }
    if (entered.nationalId.trimmed().isEmpty())
        co_return similar;
    // National ids are never read by the program: the server compares them and names the person.
    const QPointer<TovraPersonDialog> self(this);
    QJsonObject arguments;
    arguments.insert(u"p_full_name"_s, QJsonValue());
    arguments.insert(u"p_phone"_s, QJsonValue());
    arguments.insert(u"p_national_id"_s, entered.nationalId);
    QJsonValue found;
    try {
        found = co_await home().backend().rpc(u"tovra_find_duplicate_people"_s, arguments);
    } catch (...) {
        // Without the server's answer the people found here are still worth showing.
        co_return similar;
    }
    // The dialog may be deleted during the wait; the failure path above needs no such check
    // because it returns only a local list.
    if (!self)
        co_return QList<Similar>{};
    for (const QJsonValue &value : found.toArray()) {
        const QJsonObject row = value.toObject();
        const QString id = row.value(u"person_id"_s).toString();
        // If the local pass put a person at place 0 for the same phone, the server's match adds
        // its flag to that entry; a person not yet listed is appended at place 1.
        if (const auto at = shown.constFind(id); at != shown.cend()) {
            similar[at.value()].sameAs |= TovraSameNationalId;
            continue;
        }
        shown.insert(id, similar.size());
        similar.append({ row.value(u"short_name"_s).toString(), row.value(u"person_code"_s).toString(),
            TovraSameNationalId });
    }
    co_return similar;
}

// The base class asks for this once per dialog, at the first save, and keeps the code for later
// tries.
QString TovraPersonDialog::newKey() const
{
    return tovraPersonCode(_clock());
}

TovraJson TovraPersonDialog::payload(const QString &key) const
{
    return tovraPersonPayload(input(), key);
}

namespace {

// The chosen sort is an index into this list, so the labels given to addListTools and the sorts
// given to showRecords must both come from here: choice 2 is the newest first.
const QList<TovraSortChoice<TovraPersonRecord>> &personSorts()
{
    static const QList<TovraSortChoice<TovraPersonRecord>> sorts{
        { u"الاسم"_s, TovraSortKind::Text, &TovraPersonRecord::shortName },
        { u"الكود"_s, TovraSortKind::Text, &TovraPersonRecord::code },
        { u"الأحدث"_s, TovraSortKind::Newest, &TovraPersonRecord::createdAt },
    };
    return sorts;
}

} // namespace

TovraPeoplePage::TovraPeoplePage(TovraCloudHome &home)
    : TovraDirectoryPage(home, u"people"_s, u"البيانات الأساسية — العاملون"_s, u"إضافة شخص"_s,
        u"لا يوجد أشخاص مسجلون بعد."_s,
        new TovraRecordsModel<TovraPersonRecord>([this](const TovraPersonRecord &person, qsizetype) {
            // Read whenever a card is composed. The callback is made before the base class exists,
            // so it must not run until construction is done.
            return personCard(person, historyShown());
        }))
{
    auto *note = new TovraText(
        u"الأرقام القومية لا تظهر في قائمة الموظفين العامة. الأجور تُحسب وتُرحّل من صفحة الأجور."_s);
    note->setObjectName(u"people-note"_s);
    note->setWordWrap(true);
    tovraAlignToLayout(note);
    addTop(note);

    _search = addListTools(u"بحث باسم العامل أو كوده"_s, u"عدد العاملين"_s, personSorts())->search();
    connect(cards(), &TovraCardList::actionTriggered, this, [this](const QString &id, const QString &key) {
        // Looked up at the press, so an id no longer among the people does nothing.
        const TovraPersonRecord *person = tovraRecordOf(_people, id);
        // The constructor's parameter hides the method home(), hence this->.
        if ((key == u"statement"_s || key == u"slip"_s) && person)
            tovraShowPersonStatement(this, &this->home().backend(), *person, key == u"slip"_s);
        if (key == u"history"_s && person)
            openHistory(QString(TovraPersonRecord::table), id, person->shortName);
    });
}

void TovraPeoplePage::showWorkspace(const TovraWorkspace &workspace)
{
    // Before the cards are composed, so they are composed once.
    setHistoryShown(TovraRoles::mayReadHistory(workspace.roles, TovraPersonRecord::table));
    _entities = workspace.entities;
    _people = workspace.people;
    showList();
}

void TovraPeoplePage::showList()
{
    showRecords(_people, personSorts());
}

void TovraPeoplePage::edit(const QString &id)
{
    const TovraPersonRecord *person = tovraRecordOf(_people, id);
    // Checked before the dialog is built, since openDialog shows none while another is open.
    if (dialog() || !person)
        return;
    openDialog(new TovraPersonDialog(home(), this, _entities, clock(), person));
}

void TovraPeoplePage::_addPerson()
{
    if (dialog())
        return;
    openDialog(new TovraPersonDialog(home(), this, _entities, clock()));
}
