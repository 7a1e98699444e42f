#pragma once

#include "tovra_order_journal.h"
#include "tovra_validation.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_sheet.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TovraCellWidgets;
class TovraOrderLinesModel;
class TovraOrderLinesView;
class TovraText;

// The sheet in which a project supervisor or the owner composes a manufacturing order: the
// project, the priority and 1 to 100 sizes. It hands the order to the journal's submit and
// closes with true only once the journal confirmed it on the server. Opened on a stored
// attempt it is locked from the start, and its one way forward is to check that attempt
// again; after the first send it stays locked whatever the outcome, so a retry always sends
// the same order. While the order is being sent nothing closes it.
class TovraOrderDialog : public TovraSheet
{
    Q_OBJECT

public:
    using Submit
        = std::function<QCoro::Task<>(QString projectId, QString priority, QList<TovraOrderLine> lines)>;
    using Discard = std::function<QCoro::Task<TovraOrderJournal::Discarded>()>;

    static constexpr int maximumLines = 100;

    // `projects` are those the account may order for. Without `discard` the dialog offers no
    // way to drop an attempt.
    TovraOrderDialog(QWidget *owner, const TovraProjectRecords &projects, Submit submit,
        const std::optional<TovraOrderDraft> &draft = std::nullopt, Discard discard = {});

    // The submit button's action: checks the order, sends it once, and reports the outcome.
    QCoro::Task<> save();
    // The discard button's action, offered once a send of the attempt failed: after the user
    // confirms, the attempt is dropped when the server holds no row of it. The dialog closes
    // with false then, or with true when the order turned out to be on the server.
    QCoro::Task<> discardAttempt();

    bool saving() const { return _saving; }
    bool draftLocked() const { return _draftLocked; }
    bool fieldsLocked() const { return _saving || _draftLocked; }
    const std::optional<QString> &project() const { return _project; }
    const QString &priority() const { return _priority; }
    int lineCount() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildProjects(const TovraProjectRecords &projects);
    QWidget *_buildTable();
    // Appends a size: a new one, or one of the stored attempt with its texts as stored.
    void _addLine(const TovraJson *stored = nullptr);
    void _removeLine(int row);
    // Enabled states and labels follow saving, draftLocked and the number of lines.
    void _update();
    void _retranslate();
    void _fitToWindow();
    QIcon _icon(TovraIcon shape) const;

    TovraProjectRecords _projects;
    Submit _submit;
    Discard _discard;
    std::optional<QString> _project;
    QString _priority = QStringLiteral("normal");
    bool _draftLocked = false;
    bool _saving = false;
    bool _sendFailed = false; // a send of the attempt failed; it may be discarded

    TovraText *_notice = nullptr;
    QComboBox *_projectBox = nullptr;
    QComboBox *_priorityBox = nullptr;
    TovraOrderLinesModel *_model = nullptr;
    TovraOrderLinesView *_view = nullptr;
    TovraCellWidgets *_removeButtons = nullptr;
    QPushButton *_add = nullptr;
    QPushButton *_close = nullptr;
    QPushButton *_send = nullptr;
    QPushButton *_drop = nullptr; // discards the unsent attempt
    QScrollArea *_scroll = nullptr; // the sheet's own, around the fields
    int _chrome = 0; // the sheet's height beside that scroll area
};
