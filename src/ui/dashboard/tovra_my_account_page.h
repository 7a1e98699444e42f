#pragma once

#include "tovra_cloud/tovra_page.h"

class QVBoxLayout;
class TovraAccountStatement;
class TovraCardList;
class TovraElidedLabel;
class TovraText;

// My account: the signed-in account with its linked person, the password change and the
// person's pay statement. Home opens it for worker-only accounts; the settings page shows it
// as a tab. It only reads the workspace.
class TovraMyAccountPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraMyAccountPage(TovraCloudHome &home, QWidget *parent = nullptr);
    void showWorkspace(const TovraWorkspace &workspace) override;

    TovraCardList *entries() const { return _entries; }

private:
    TovraCardList *_entries;
    TovraElidedLabel *_accountTitle;
    TovraText *_accountSubtitle;
    TovraAccountStatement *_statement;
};
