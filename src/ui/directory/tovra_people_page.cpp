#include "tovra_people_page.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization_widgets.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

TovraCard personCard(const TovraPersonRecord &person, qsizetype)
{
    TovraCard card;
    card.title = tovraTitle(person.shortName);
    card.subtitle = { tovraJoinedLine({ person.code, person.jobTitle, person.phone }) };
    card.searchText = QStringList{ person.shortName, person.fullName, person.code }.join(u' ');
    return card;
}

} // namespace

TovraPersonDialog::TovraPersonDialog(
    TovraCloudHome &home, QWidget *owner, const TovraEntityRecords &entities, TovraMicrosecondClock clock)
    : TovraDirectorySheet(
        home, owner, u"إضافة شخص بالبيانات الأساسية"_s, u"tovra_people"_s, u"person_code"_s, u"person"_s),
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
    _homeEntity->setCurrentIndex(entities.isEmpty() ? -1 : 0);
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

QString TovraPersonDialog::newKey() const
{
    return tovraPersonCode(_clock());
}

TovraJson TovraPersonDialog::payload(const QString &key) const
{
    return tovraPersonPayload(input(), key);
}

TovraPeoplePage::TovraPeoplePage(TovraCloudHome &home)
    : TovraDirectoryPage(home, u"people"_s, u"البيانات الأساسية — العاملون"_s, u"إضافة شخص"_s,
        u"لا يوجد أشخاص مسجلون بعد."_s, new TovraRecordsModel<TovraPersonRecord>(personCard))
{
    auto *note = new TovraText(
        u"الأرقام القومية لا تظهر في قائمة الموظفين العامة. الأجور والمستحقات لم تُرحّل بعد."_s);
    note->setObjectName(u"people-note"_s);
    note->setWordWrap(true);
    tovraAlignToLayout(note);
    addTop(note);

    _search = addSearch(u"people-search"_s, u"بحث باسم العامل أو كوده"_s);
}

void TovraPeoplePage::showWorkspace(const TovraWorkspace &workspace)
{
    _entities = workspace.entities;
    showRecords(workspace.people);
}

void TovraPeoplePage::_addPerson()
{
    if (dialog())
        return;
    openDialog(new TovraPersonDialog(home(), this, _entities, clock()));
}
