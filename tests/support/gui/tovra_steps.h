#pragma once

#include <QString>

class QWidget;

// The steps the screen tools (tovra-screenshot, tovra-tour) drive the real window with, as a user
// would: each is a kind and a value, written on their command lines as --KIND VALUE.
//
//   page KEY         opens a page through its menu entry (through the shell when the menu does not
//                    offer it, to show what such an account meets there)
//   click NAME       clicks the shown button NAME, or triggers the action NAME of a menu, once a
//                    user could (it waits for a sheet or a list that is still loading)
//   first PREFIX     clicks the first shown, enabled button whose name starts with PREFIX
//   type NAME=TEXT   replaces the text of the field NAME as if typed
//   scroll NAME=PX   scrolls the list NAME to PX
//   tab NAME=INDEX   selects a tab
//   open LIST=N      opens the Nth card of a card list
//   key KEYS         presses a shortcut (F1, Ctrl+N) on the window
//   clipboard TEXT   puts TEXT on the clipboard, as a copy in another program does (rows of a
//                    spreadsheet: tabs between cells, a line break after each row)
//   shown NAME       waits until the widget NAME is shown
//   escape           presses Escape where the keyboard is: the back action of an open sheet
//   language CODE    picks the language (ar, en) in the language picker shown
//   theme N          picks the theme N on the settings page shown, and waits out its fade
//   wait MS          waits
struct TovraStep
{
    QString kind;
    QString value;
};

// Runs a step on the window and lets what it started settle. Empty on success, else why not.
QString tovraRunStep(QWidget *window, const TovraStep &step);

// Lets the window settle: posted events and layouts run, loads started by the last step end (the
// home shell's, the account list's), a theme's fade finishes.
void tovraSettle(QWidget *window);

// The sheet open over the window, if any.
QWidget *tovraOpenSheet(const QWidget *window);
