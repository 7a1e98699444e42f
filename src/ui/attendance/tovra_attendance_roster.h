#pragma once

#include "tovra_validation.h"
#include "widgets/tovra_cell_widgets.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

// The people of the roster, one table row each, with their record of the day (empty for a person
// not recorded yet, shown as such).
class TovraAttendanceRosterModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Line
    {
        TovraRow person;
        TovraRow record;
    };

    TovraAttendanceRosterModel(QWidget *position, QObject *parent = nullptr);

    void setMode(bool meterMode);
    void setLines(QList<Line> lines);
    const QList<Line> &lines() const { return _lines; }
    // The language changed: headings and state labels are shown again.
    void retranslate();

    int editColumn() const { return _meterMode ? 4 : 5; }
    int noteColumn() const { return editColumn() - 1; }
    int numberColumn() const { return editColumn() - 2; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QPointer<QWidget> _position;
    QList<Line> _lines;
    bool _meterMode = false;
};

// The roster table: rows painted from the model, the note cut after two lines, and a real edit
// button only on the rows in view, so a long roster costs no widget per person.
class TovraAttendanceRosterView : public QTableView
{
    Q_OBJECT

public:
    explicit TovraAttendanceRosterView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // Shows the edit buttons of the rows in view (again), enabled or not.
    void syncEditButtons();
    void setEditable(bool editable);
    // The columns of the model's mode: widths, the stretching note column cut after two lines.
    void layOutColumns();

Q_SIGNALS:
    void editRequested(const QString &personId);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _scheduleSync();

    QAbstractItemDelegate *_noteDelegate = nullptr;
    TovraCellWidgets *_editButtons = nullptr;
    bool _editable = false;
    bool _syncScheduled = false;
};
