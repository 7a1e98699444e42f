#pragma once

#include "tovra_directory.h"
#include "widgets/tovra_sheet.h"

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TovraCloudHome;

// The add dialog of a master record (customer, person, project). Save checks the entries and
// builds the row at that moment; a refusal is shown before anything is sent. The row then goes
// through the home shell's perform: once the backend took it the dialog closes with true and
// the workspace reloads silently; a refusal of the server or a lost connection is shown by
// perform and leaves the dialog open with everything as typed. Cancel closes with false, a tap
// outside or Escape without a result; nothing is sent either way.
class TovraDirectorySheet : public TovraSheet
{
    Q_OBJECT

public:
    // `table` takes the row; `prefix` names the dialog's controls ("customer" gives
    // "customer-save", "customer-cancel").
    TovraDirectorySheet(
        TovraCloudHome &home, QWidget *owner, const QString &title, QString table, const QString &prefix);

    QCoro::Task<> save();

    QPushButton *saveButton() const { return _save; }
    QPushButton *cancelButton() const { return _cancel; }

protected:
    // The row to insert, built from the entries now; fails with the dialog's TovraError.
    virtual TovraJson payload() const = 0;

    // A labelled text field; Enter in it saves.
    QLineEdit *addField(const QString &objectName, const QString &arabicLabel);
    // A drop-down, labelled when a label is given. Items are added by the caller.
    QComboBox *addChoice(const QString &objectName, const std::optional<QString> &arabicLabel);
    // Fills a drop-down with choices whose labels are Arabic texts, translated when shown and
    // again when the language changes; the item data is the stored value.
    static void setChoices(QComboBox *box, const QList<TovraChoice> &choices);

    TovraCloudHome &home() const { return _home; }

private:
    QVBoxLayout *_group();
    void _showBusy(bool busy);

    TovraCloudHome &_home;
    QString _table;
    QPushButton *_cancel;
    QPushButton *_save;
};
