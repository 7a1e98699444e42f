#pragma once

#include "tovra_directory.h"
#include "widgets/tovra_sheet.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TovraCloudHome;

// The add dialog of a master record (customer, person, project). Save checks the entries and
// builds the row at that moment; a refusal is shown before anything is sent. The row carries a
// key the client made (a code or an id), made at the first save and kept by the dialog. The row
// then goes through the home shell's perform: once the backend took it the dialog closes with
// true and the workspace reloads silently. When the answer is lost the row is looked up by its
// key: found, it was saved. A refusal of the server or a lost connection with no row found is
// shown by perform and leaves the dialog open with everything as typed. Cancel closes with
// false, a tap outside or Escape without a result; nothing is sent either way.
//
// The same dialog edits a record: save then calls the table's edit procedure with the entries
// and the last-change time the record was read with. When a colleague changed the record
// since, the server refuses, and the dialog shows the record's values now with a line saying
// so; the next save is made on those. A record that is gone is said so.
class TovraDirectorySheet : public TovraSheet
{
    Q_OBJECT

public:
    // `table` takes the row, whose `keyColumn` holds the client's key; `prefix` names the
    // dialog's controls ("customer" gives "customer-save", "customer-cancel").
    TovraDirectorySheet(TovraCloudHome &home, QWidget *owner, const QString &title, QString table,
        QString keyColumn, const QString &prefix);

    QCoro::Task<> save();
    bool editing() const { return _edited.has_value(); }

    // Fills a drop-down with choices whose labels are Arabic texts, translated when shown and
    // again when the language changes; the item data is the stored value.
    static void setChoices(QComboBox *box, const QList<TovraChoice> &choices);

    QPushButton *saveButton() const { return _save; }
    QPushButton *cancelButton() const { return _cancel; }

    // A stored record that a new one with the entries now would repeat, as its card shows it.
    struct Similar
    {
        QString title; // data
        QString line; // data: its code and phone
        quint8 sameAs; // TovraSameAs flags
    };
    // The records the last check found; shown above the buttons until the next save.
    const QList<Similar> &similar() const { return _similar; }
    // A similar record's line: its code and phone, those it has.
    static QString similarLine(const QString &code, const QString &phone);

protected:
    // A new key for the row, unique to this dialog.
    virtual QString newKey() const = 0;
    // The row to insert with `key`, built from the entries now; fails with the dialog's
    // TovraError.
    virtual TovraJson payload(const QString &key) const = 0;

public:
    // The key the rows of this dialog carry, once a save made it.
    const std::optional<QString> &key() const { return _key; }

protected:
    // A labelled text field; Enter in it saves.
    QLineEdit *addField(const QString &objectName, const QString &arabicLabel);
    // A drop-down under its label. Where the screen has no room for a label (`labelShown` false),
    // the label is only the name screen readers hear. Items are added by the caller.
    QComboBox *addChoice(const QString &objectName, const QString &arabicLabel, bool labelShown = true);

    TovraCloudHome &home() const { return _home; }
    // Columns of the row that no account reads back; a lookup after a lost answer leaves them out.
    void setUnread(QStringList columns) { _unread = std::move(columns); }

    // Makes this an edit of the record `id`, read when it was last changed at `seenUpdatedAt`,
    // saved through `procedure`.
    void setEdited(QString procedure, QString id, QString seenUpdatedAt);
    // The edit procedure's arguments from the entries now, without the id and the time; fails
    // with the dialog's TovraError.
    virtual QJsonObject editArguments() const { return {}; }
    // Shows a record's values as the server has them now (a row of its table).
    virtual void showRow(const QJsonObject &) { }
    // The stored records a new one with the entries now would repeat. A new record is checked
    // before it is first sent; when some are found they are shown and a second press adds it.
    virtual QCoro::Task<QList<Similar>> findSimilar() { co_return QList<Similar>{}; }

private:
    struct Edited
    {
        QString procedure;
        QString id;
        QString seenUpdatedAt;
    };

    QCoro::Task<> _saveEdit();
    QVBoxLayout *_group();
    void _showBusy(bool busy);
    void _showSimilar(QList<Similar> similar);
    void _entriesChanged();

    TovraCloudHome &_home;
    QString _table;
    QString _keyColumn;
    std::optional<QString> _key;
    QStringList _unread;
    std::optional<Edited> _edited;
    // The row the user chose to add although records like it were shown.
    std::optional<TovraJson> _addAnyway;
    QList<Similar> _similar;
    QWidget *_similarBox = nullptr;
    QPushButton *_cancel;
    QPushButton *_save;
};
