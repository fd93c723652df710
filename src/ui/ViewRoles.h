#pragma once

#include <QtCore/qnamespace.h>

// What the main window's models decide beyond Qt's own roles. Bold and strike-through are also
// folded into Qt::FontRole, so a plain delegate paints them; tests read these roles.
enum TViewRole
{
    // Text drawn after the display text, in the tree's static-text style.
    vrStaticText = Qt::UserRole + 1,
    vrBold,
    vrStrikeOut,
    // Tree node level: 0 group, 1 device, 2 device information.
    vrLevel,
    // A device node whose device has no saved default values (it shows a warning mark).
    vrNoDefaults,
};
