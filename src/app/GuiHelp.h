#pragma once

#include <QString>

#include <functional>

class QWidget;

// Opens the help file APath with the desktop's handler. When it does not exist, says so in the error
// box "Unable to locate Help file!" and hands the searched path to ALog. When no program takes it,
// the page is shown in the program's own help window. True when it was shown either way.
bool OpenHelpFile(QWidget *AParent, const QString &APath, const std::function<void(const QString &)> &ALog);

// The program's own help window (a text browser on APath), made on first use and kept; it follows
// the links inside the help. Returns the window.
QWidget *ShowHelpWindow(QWidget *AParent, const QString &APath);
