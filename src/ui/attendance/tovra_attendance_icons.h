#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The two icons only the attendance screen uses, drawn in the line style of the shared set
// (24-unit grid, the same stroke): a pencil for editing a record and a person with a plus for
// adding a person to the day.
enum class TovraAttendanceIcon { Edit, PersonAdd };

QPixmap tovraAttendanceIconPixmap(TovraAttendanceIcon icon, int size, const QColor &color);
QIcon tovraAttendanceIcon(TovraAttendanceIcon icon, const QColor &color);
