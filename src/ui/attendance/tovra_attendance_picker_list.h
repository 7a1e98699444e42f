#pragma once

#include <QAbstractButton>
#include <QAbstractListModel>

// The matches the picker lists: at most twenty rows of the staff list.
class TovraAttendancePickerModel : public QAbstractListModel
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
class TovraAttendancePickerEntry : public QAbstractButton
{
    Q_OBJECT

public:
    TovraAttendancePickerEntry(const TovraAttendancePickerModel::Entry &entry, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The height of an entry in `font`: two lines and the padding.
    static int height(const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TovraAttendancePickerModel::Entry _entry;
    bool _hovered = false;
};
