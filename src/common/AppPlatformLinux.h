#pragma once

#include <QString>

// Pieces of the Linux implementation that tests check on their own.

// The XDG autostart entry written for AValueName: <config home>/autostart/<AValueName>.desktop.
QString AutostartEntryPath(const QString &AValueName);
// AProgram as one argument of a desktop entry "Exec" key, escaped for the entry file.
QString DesktopExecArgument(const QString &AProgram);
// The whole autostart entry file for AValueName starting AProgram.
QByteArray AutostartEntryText(const QString &AValueName, const QString &AProgram);
