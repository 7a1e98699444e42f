#pragma once

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;

// "إضافة شخص بالبيانات الأساسية": the two names, national id, mobile number, job title, the pay
// basis ("يومية" at first) and the company location (the first entity at first, none without
// entities). The entity list is the workspace's when the dialog opens. With `edited` it is
// "تعديل بيانات شخص": the national id is not edited there, and a person can be marked as having
// left from a day on (no longer offered at the sites, kept in history and statements).
class TovraPersonDialog : public TovraDirectorySheet
{
    Q_OBJECT

public:
    TovraPersonDialog(TovraCloudHome &home, QWidget *owner, const TovraEntityRecords &entities,
        TovraMicrosecondClock clock, const TovraPersonRecord *edited = nullptr);
    TovraPersonInput input() const;

protected:
    QString newKey() const override;
    TovraJson payload(const QString &key) const override;
    QJsonObject editArguments() const override;
    void showRow(const QJsonObject &row) override;
    QCoro::Task<QList<Similar>> findSimilar() override;

private:
    void _show(const TovraPersonRecord &person);

    TovraMicrosecondClock _clock;
    QCheckBox *_left = nullptr;
    QDateEdit *_leftOn = nullptr;
    QLineEdit *_fullName;
    QLineEdit *_shortName;
    QLineEdit *_nationalId;
    QLineEdit *_phone;
    QLineEdit *_jobTitle;
    QComboBox *_wageType;
    QComboBox *_homeEntity;
};

// The staff profiles of the company, for the owner and the accounts manager, who may all add
// one. A card shows the display name, then the code, job title and phone; national ids are
// never loaded, so no card shows one. A search box finds a person by name or code.
class TovraPeoplePage : public TovraDirectoryPage
{
    Q_OBJECT

public:
    explicit TovraPeoplePage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

    QLineEdit *search() const { return _search; }

protected:
    void add() override { _addPerson(); }
    void edit(const QString &id) override;
    void showList() override;

private:
    void _addPerson();

    QLineEdit *_search;
    TovraPersonRecords _people;
    TovraEntityRecords _entities;
};
