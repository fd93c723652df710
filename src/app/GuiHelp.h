#pragma once

#include <QString>

#include <functional>

class QWidget;

// Opens the help file APath with the desktop's handler. When it does not exist, says so in the error
// box "Unable to locate Help file!" and hands the searched path to ALog. True when it was opened.
bool OpenHelpFile(QWidget *AParent, const QString &APath, const std::function<void(const QString &)> &ALog);
