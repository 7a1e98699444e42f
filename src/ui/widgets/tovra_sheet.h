#pragma once

#include <QFrame>
#include <QPointer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class TovraSheetBarrier;
class TovraText;

// Where a sheet's result waits for its caller. It is not a child of the sheet, so a caller
// awaiting it always resumes, even when the sheet (or the screen that opened it) is destroyed.
class TovraSheetOutcome : public QObject
{
    Q_OBJECT

public:
    bool done() const { return _done; }
    const QVariant &result() const { return _result; }
    void finish(const QVariant &result);

Q_SIGNALS:
    void finished();

private:
    bool _done = false;
    QVariant _result;
};

// A dialog inside the window: a panel over a barrier that dims and blocks the window, heard by
// screen readers as a dialog named by its title. Enter presses the primary button (or the
// button that has the keyboard) from any field; Escape is the back action and dismisses it; a click on the
// barrier dismisses it when the sheet allows that. While busy nothing dismisses it. The sheet lives no longer
// than its owner (the screen that opened it), and the awaiting caller always gets a result: the value given
// to finish(), or an invalid QVariant when it was dismissed or destroyed.
class TovraSheet : public QFrame
{
    Q_OBJECT

public:
    // A sheet over owner's window, titled with the Arabic `title` (none when empty). It is
    // shown by open().
    explicit TovraSheet(QWidget *owner, const QString &title = {}, int maximumWidth = 520);
    ~TovraSheet() override;

    // Shows the sheet and waits for its result.
    QCoro::Task<QVariant> open();
    // Closes the sheet with `result` (also while busy: the sheet itself decides it is done).
    void finish(const QVariant &result = {});
    // The back action: closes with no result unless busy.
    void dismiss();

    void setBarrierDismissible(bool dismissible) { _barrierDismissible = dismissible; }
    bool barrierDismissible() const { return _barrierDismissible; }

    // A busy sheet cannot be dismissed; subclasses disable their own fields.
    void setBusy(bool busy);
    bool busy() const { return _busy; }

    // The inline error line under the content, in the error colour, announced to screen
    // readers when it is set; none hides it.
    void setError(const std::optional<QString> &arabicText);
    const std::optional<QString> &error() const { return _errorText; }

    // The column fields go into, between the title and the error line.
    QVBoxLayout *content() const { return _content; }
    // Fits the sheet to its content again, after fields were shown or hidden.
    void fitContent();
    // A button of the action row at the end of the sheet; `primary` fills it.
    QPushButton *addButton(const QString &objectName, const QString &arabicText, bool primary = false);

    std::shared_ptr<TovraSheetOutcome> outcome() const { return _outcome; }

    // Makes sheets heard as dialogs and the program's windows offer only their open sheet. It
    // must run before a window's accessible interface is first asked for.
    static void installAccessibility();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TovraSheetBarrier;
    void _barrierClicked();
    void _place();

    QPointer<TovraSheetBarrier> _barrier;
    QPointer<QPushButton> _primary;
    std::shared_ptr<TovraSheetOutcome> _outcome;
    QVBoxLayout *_content = nullptr;
    QHBoxLayout *_buttons = nullptr;
    TovraText *_error = nullptr;
    std::optional<QString> _errorText;
    int _maximumWidth;
    bool _barrierDismissible = true;
    bool _busy = false;
};
