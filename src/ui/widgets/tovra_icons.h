#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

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
};

// The icon drawn at `size` logical pixels (sharp at twice that), in `color`.
QPixmap tovraIconPixmap(TovraIcon icon, int size, const QColor &color);
// The icon for buttons and labels, with sizes for menus, buttons and tool bars.
QIcon tovraIcon(TovraIcon icon, const QColor &color);
