#pragma once

#include "tovra_history.h"

#include <QAbstractTableModel>

// What a history shows: one record's changes, the money tables' changes (each line naming its
// record), or the access changes (who was granted or lost what).
enum class TovraHistoryKind : quint8 { Record, Money, Access };

// The lines of a history as a table, in the language set, each column a field of the lines (the
// time, who, the action, the record and the procedure under the first line of a change only):
//   Record  time, by, action, field, before, after, via
//   Money   time, by, action, record, field, before, after, via
//   Access  time, by, action, account, kind, role or scope, via
class TovraHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TovraHistoryModel(TovraHistoryKind kind, QObject *parent = nullptr);

    void setLines(QList<TovraHistoryLine> lines);
    const QList<TovraHistoryLine> &lines() const { return _lines; }
    void setLanguage(const QString &language);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The width a column starts at, in average characters.
    int widthIn(int section) const;

    // The headings and every line as shown, for a spreadsheet (values without direction marks).
    QList<QStringList> csvRows() const;

private:
    enum class Column : quint8 { At, By, Action, Record, Field, Before, After, Via };
    QString _text(const TovraHistoryLine &line, Column column, bool plain) const;
    QString _heading(Column column) const;

    TovraHistoryKind _kind;
    QList<Column> _columns;
    QList<TovraHistoryLine> _lines;
    QString _language = QStringLiteral("ar");
};
