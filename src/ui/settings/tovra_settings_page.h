#pragma once

#include "tovra_cloud/tovra_page.h"

#include <QCoro/QCoroTask>

class QButtonGroup;
class TovraSwitch;
class QTabWidget;
class TovraAccountsPage;
class TovraLanguagePicker;
class TovraMyAccountPage;

// Settings: the device preferences and the user's own account for everyone; for the owner also
// the login accounts, the overview of what each role may do and the access history. The preferences belong to
// the device and are applied through the application shell's setters.
class TovraSettingsPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraSettingsPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;
    void inputsChanged() override;

    QTabWidget *tabs() const { return _tabs; }
    QCoro::Task<> _testSound();

private:
    QWidget *_appearance();
    QWidget *_appearanceOption(int value, const QString &title, const QString &description);
    QWidget *_hierarchy();
    void _showOwnerTabs(bool owner);
    void _nameTabs();

    QTabWidget *_tabs;
    TovraMyAccountPage *_me;
    QWidget *_accountsTab = nullptr;
    TovraAccountsPage *_accounts = nullptr;
    QWidget *_hierarchyTab = nullptr;
    QWidget *_accessHistoryTab = nullptr; // the owner's: who granted or removed what
    TovraLanguagePicker *_picker = nullptr;
    TovraSwitch *_sound = nullptr;
    TovraSwitch *_notifications = nullptr;
    QButtonGroup *_themes = nullptr;
};
