#pragma once

#include "tovra_attendance.h"
#include "widgets/tovra_sheet.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QSet>

class QLineEdit;
class QListView;
class TovraText;

// The matches the picker lists: at most twenty rows of the staff list.
class _AttendancePickerModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Entry
    {
        qsizetype staffIndex = 0;
        QString personId;
        QString title;
        QString code;
        bool recorded = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<Entry> entries);
    void setRowHeight(int height) { _rowHeight = height; }
    const QList<Entry> &entries() const { return _entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Entry> _entries;
    int _rowHeight = 48;
};

// One listed match: the name over the code, and on the end side an add icon, or "مسجل بالفعل"
// for a person already recorded that day (then it is disabled). A real button, so it takes the
// keyboard and tells screen readers its name.
class _AttendancePickerEntry : public QAbstractButton
{
    Q_OBJECT

public:
    _AttendancePickerEntry(const _AttendancePickerModel::Entry &entry, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The height of an entry in `font`: two lines and the padding.
    static int height(const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    _AttendancePickerModel::Entry _entry;
    bool _hovered = false;
};

// The dialog that picks one more person to record for the day: a search over the people
// assigned to the site whose pay suits the mode, listing nothing before something is typed
// and at most twenty matches after. It answers with the picked staff row, or nothing when it
// is cancelled or a click lands outside it. Search keys are made once when it opens, so typing
// stays quick with thousands of people, and only the matches shown have widgets.
class _AttendancePersonPicker : public TovraSheet
{
    Q_OBJECT

public:
    _AttendancePersonPicker(QWidget *owner, TovraRows staff, QSet<QString> recorded, bool meterMode);

    QListView *list() const { return _list; }
    const _AttendancePickerModel *matches() const { return _model; }

private:
    void _searchChanged();
    void _pick(qsizetype staffIndex);

    TovraRows _staff;
    QStringList _keys;
    QSet<QString> _recorded;
    QLineEdit *_search;
    TovraText *_prompt;
    TovraText *_none;
    TovraText *_more;
    QListView *_list;
    _AttendancePickerModel *_model;
};
