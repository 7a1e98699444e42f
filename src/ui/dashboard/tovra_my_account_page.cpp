/*
 * Lays the signed-in account out as a list of ledger cards with a leading widget above them. The
 * constructor builds that widget once: the header, the account card, the password form and the
 * statement. The statement is given the card list, so showWorkspace passes it the ledger rows
 * instead of filling the list itself. The print buttons take nothing from showWorkspace; they read
 * the home's workspace when clicked.
 */
#include "tovra_my_account_page.h"

#include "dashboard/tovra_account_statement_widget.h"
#include "dashboard/tovra_password_settings.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization_widgets.h"
#include "tovra_password_change.h"
#include "tovra_program_version.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_panel.h"
#include "widgets/tovra_widgets.h"

#include <QPushButton>
#include <QVBoxLayout>

TovraMyAccountPage::TovraMyAccountPage(TovraCloudHome &home, QWidget *parent) : TovraPage(home, parent)
{
    setObjectName(u"my-account-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _entries = TovraCardList::of<TovraRow>(tovraLedgerCard, this);
    _entries->setObjectName(u"statement-entries"_s);
    tovraTranslatedAccessibleName(_entries, u"حسابي"_s);
    layout->addWidget(_entries);

    // Filled piece by piece below and handed to the card list as its leading widget at the end,
    // once the column is complete.
    auto *top = new QWidget;
    top->setObjectName(u"my-account-top"_s);
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(12);
    column->addWidget(new TovraPageHeader(u"حسابي"_s, top));

    auto *account = new TovraPanel(top);
    account->setObjectName(u"account-card"_s);
    auto *accountLayout = new QVBoxLayout(account);
    accountLayout->setContentsMargins(16, 12, 16, 12);
    _accountTitle = new TovraElidedLabel(1, account);
    _accountTitle->setObjectName(u"account-title"_s);
    QFont bold = _accountTitle->font();
    bold.setBold(true);
    // Scales the font already in use instead of fixing a size: a 10 pt label becomes 11.5 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    _accountTitle->setFont(bold);
    accountLayout->addWidget(_accountTitle);
    _accountSubtitle = new TovraText(QString(), account);
    _accountSubtitle->setObjectName(u"account-subtitle"_s);
    _accountSubtitle->setWordWrap(true);
    accountLayout->addWidget(_accountSubtitle);
    auto *version = new TovraText(tovraProgramVersionLine(TovraBackend::programVersion()), account);
    version->setObjectName(u"account-program-version"_s);
    version->setForegroundRole(QPalette::PlaceholderText);
    accountLayout->addWidget(version);
    column->addWidget(account);

    // The form changes this account's password through the shared backend client.
    TovraBackend *backend = &home.backend();
    // The form receives the change as a function, so it needs no knowledge of the backend. The
    // lambda keeps a plain pointer, so the backend must outlive the form.
    auto *password = new TovraPasswordSettings(
        [backend](QString current, QString next) { return changeTovraPassword(*backend, current, next); },
        top);
    column->addWidget(password);

    _statement = new TovraAccountStatement(_entries, top);
    column->addWidget(_statement);
    // Both buttons share one handler. `slip` is worked out when the button is connected: false for
    // the first button, true for the second.
    for (QPushButton *button : { _statement->printButton(), _statement->printSlipButton() }) {
        connect(button, &QPushButton::clicked, this, [this, slip = button == _statement->printSlipButton()] {
            const TovraWorkspace &workspace = this->home().workspace();
            // A missing name or code becomes an empty string, so printing also works for an
            // account without them. The person is then moved into the one sheet that opens.
            TovraStatementPerson person{ workspace.displayName.value_or(QString()),
                workspace.personCode.value_or(QString()), workspace.payRate, workspace.wageType };
            if (slip)
                tovraShowPaySlip(this, std::move(person), workspace.ledgerRows);
            else
                tovraShowStatement(this, std::move(person), workspace.ledgerRows);
        });
    }
    _entries->setLeading(top);
}

void TovraMyAccountPage::showWorkspace(const TovraWorkspace &workspace)
{
    _accountTitle->setFullText(workspace.displayName.value_or(QString()));
    // One composed text, translated as a whole: in English the fallback phrase stays Arabic.
    _accountSubtitle->setSourceText(
        workspace.personCode.value_or(u"لا يوجد كود شخص"_s) + u" • "_s + home().email());
    // The first argument says whether a person is linked to the account, which empty ledger rows
    // alone could not tell. Rows, rate, wage type and status come from the same workspace, so they
    // belong together.
    _statement->show(workspace.personId.has_value(), workspace.ledgerRows, workspace.payRate,
        workspace.wageType, workspace.statementStatus);
}
