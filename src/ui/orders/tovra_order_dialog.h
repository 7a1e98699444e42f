#pragma once

#include "tovra_order_journal.h"
#include "tovra_pasted_sizes.h"
#include "tovra_validation.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_sheet.h"

#include <QCoro/QCoroTask>

#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TovraCellWidgets;
class TovraOrderLinesModel;
class TovraOrderLinesView;
class TovraOrderTotals;
class TovraText;
class QUndoStack;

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
    ~TovraOrderDialog() override;

    // The submit button's action: checks the order, sends it once, and reports the outcome.
    QCoro::Task<> save();
    // The discard button's action, offered once a send of the attempt failed: after the user
    // confirms, the attempt is dropped when the server holds no row of it. The dialog closes
    // with false then, or with true when the order turned out to be on the server.
    QCoro::Task<> discardAttempt();

    // Sizes from a spreadsheet, taken whole or not at all (tovraPastedSizes): they replace the
    // sizes at the end of the table that are still blank (no length, no width) and follow the
    // others; a line of three columns takes the stone and finish of the current size. What is
    // refused is listed under the table by line, and the table stays as it was.
    void pasteSizes(const QString &text);
    // Ctrl+V and the paste button: the clipboard's text.
    void pasteClipboard();
    // The import button: asks for a CSV file, then reads it as importSizesFrom does.
    void importSizes();
    void importSizesFrom(const QString &path);
    // Ctrl+Z and the undo button: takes back the last paste, import or removed size, while the
    // order can still be edited.
    void undo();
    bool canUndo() const;
    // What the last paste or import refused; empty once one was taken.
    const QList<TovraSizeRefusal> &refusals() const { return _refusals; }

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
    // The size whose stone and finish pasted lines of three columns take.
    TovraTypedSize _pasteBase() const;
    void _takeSizes(const TovraPastedSizes &read, bool fromFile);
    void _showRefusals();
    // Shows them and tells screen readers, with the list scrolled into view.
    void _announceRefusals();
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
    QPushButton *_paste = nullptr;
    QPushButton *_import = nullptr;
    QPushButton *_undoButton = nullptr;
    QAction *_pasteAction = nullptr;
    QAction *_undoAction = nullptr;
    QUndoStack *_undo = nullptr;
    QPointer<QFileDialog> _fileDialog;
    TovraOrderTotals *_totals = nullptr;
    QWidget *_refusalPanel = nullptr;
    QLabel *_refusalLines = nullptr;
    QList<TovraSizeRefusal> _refusals;
    QPushButton *_close = nullptr;
    QPushButton *_send = nullptr;
    QPushButton *_drop = nullptr; // discards the unsent attempt
    QScrollArea *_scroll = nullptr; // the sheet's own, around the fields
    int _chrome = 0; // the sheet's height beside that scroll area
};
