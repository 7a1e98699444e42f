#pragma once

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"

class QComboBox;
class QLineEdit;

// "إضافة شخص بالبيانات الأساسية": the two names, national id, mobile number, job title, the pay
// basis ("يومية" at first) and the company location (the first entity at first, none without
// entities). The entity list is the workspace's when the dialog opens.
class TovraPersonDialog : public TovraDirectorySheet
{
    Q_OBJECT

public:
    TovraPersonDialog(TovraCloudHome &home, QWidget *owner, const TovraEntityRecords &entities,
        TovraMicrosecondClock clock);
    TovraPersonInput input() const;

protected:
    QString newKey() const override;
    TovraJson payload(const QString &key) const override;

private:
    TovraMicrosecondClock _clock;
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

private:
    void _addPerson();

    QLineEdit *_search;
    TovraEntityRecords _entities;
};
