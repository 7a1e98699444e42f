#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

class QAbstractButton;

// Every icon of the program, drawn as lines on a 24-unit grid in one colour: the Linux styles
// bring no icon set of their own and the UI fonts lack most symbol glyphs, so nothing depends
// on what the system has installed.
enum class TovraIcon {
    Dashboard,
    Building,
    Clipboard,
    CalendarCheck,
    Ruler,
    Group,
    Badge,
    Gear,
    Plus,
    Refresh,
    Power,
    Shield,
    Factory,
    Globe,
    Download,
    LockReset,
    Menu,
    Search,
    ExpandMore,
    ExpandLess,
    Person,
    Calendar,
    Close,
    Mail,
    MoreVertical,
    Check,
    Delete,
    Speaker,
    Eye,
    Bank,
    AdminPanel,
    Edit,
    PersonAdd,
};

// The icon drawn at `size` logical pixels (sharp at twice that), in `color`.
QPixmap tovraIconPixmap(TovraIcon icon, int size, const QColor &color);
// The icon for buttons and labels, with sizes for menus, buttons and tool bars.
QIcon tovraIcon(TovraIcon icon, const QColor &color);

// A label showing an icon in a colour of the palette, drawn again when the palette changes (a
// new theme).
class TovraIconLabel : public QLabel
{
    Q_OBJECT

public:
    TovraIconLabel(
        TovraIcon icon, int size, QPalette::ColorRole role = QPalette::Highlight, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _draw();

    TovraIcon _icon;
    int _size;
    QPalette::ColorRole _role;
};

// Gives a button an icon in a colour of its palette, drawn again when the palette changes.
void tovraSetIcon(QAbstractButton *button, TovraIcon icon, QPalette::ColorRole role = QPalette::ButtonText);
