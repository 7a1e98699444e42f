#pragma once

#include <QDateEdit>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <exception>

class QLabel;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QWidget;

// Parts both tabs of the pay page share.

// The text of a failed pay step: the Arabic message of a refusal the pay procedures give, else
// "تعذر الحفظ: " and the failure's own text.
QString tovraPayFailureText(const std::exception_ptr &failure);
// Whether the step may have reached the server though no answer came: it must be sent again
// under the same id.
bool tovraPayAnswerLost(const std::exception_ptr &failure);

// A read-only table of rows chosen one at a time, named `name` for tests and `arabicName` for
// screen readers.
QTableView *tovraPayTable(const QString &name, const QString &arabicName, QWidget *parent);
// The Arabic headings of `model`'s columns, shown translated at `position` and again when the
// language changes.
void tovraPayHeadings(QStandardItemModel *model, QWidget *position, const QStringList &arabic);
// A cell of a read-only table; a number is set at the end of its column.
QStandardItem *tovraPayCell(const QString &text, bool number = false);
// A label above `field` naming it with the Arabic `label`, for the eye and for screen readers.
QLabel *tovraPayFieldLabel(QWidget *field, const QString &label);

// A new client-made id: a posting or an entry is sent under it until the server confirmed it.
QString tovraPayNewId();

// A day field in Latin digits read left to right, with a calendar. Tab leaves it as it leaves
// every other field (a plain date field would walk its year, month and day first, and back in
// another order than forward); the arrow keys move between its parts.
class TovraPayDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit TovraPayDateEdit(const QDate &day, QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

// Shows its cells' texts left to right (signed amounts, rates with their days), where the page's
// right-to-left order would put a minus sign after the number; aligned as the view aligns them.
class TovraPayNumberDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// `text` set apart to read left to right wherever it stands (a signed amount in a label).
QString tovraPayLeftToRight(const QString &text);
