#pragma once

#include <QString>
#include <QStringList>

#include <exception>

class QLabel;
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

// A read-only table of rows chosen one at a time, named `name`.
QTableView *tovraPayTable(const QString &name, QWidget *parent);
// The Arabic headings of `model`'s columns, shown translated at `position` and again when the
// language changes.
void tovraPayHeadings(QStandardItemModel *model, QWidget *position, const QStringList &arabic);
// A label above `field` naming it with the Arabic `label`, for the eye and for screen readers.
QLabel *tovraPayFieldLabel(QWidget *field, const QString &label);

// A new client-made id: a posting or an entry is sent under it until the server confirmed it.
QString tovraPayNewId();
