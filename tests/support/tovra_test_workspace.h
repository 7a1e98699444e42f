#pragma once

#include "tovra_workspace.h"

#include <QString>

// What differs between a workspace a client keeps and one a fresh full load gave, field by
// field, row by row and, for the orders' lines, byte by byte: the first difference found, or an
// empty text when they hold the same. When the orders were read is not compared.
QString tovraWorkspaceDifference(const TovraWorkspace &kept, const TovraWorkspace &loaded);
