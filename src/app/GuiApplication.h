#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The program: single-instance check, splash, main window and its phases, message loop, shutdown.
// Returns the process exit code.
int RunApplication(int &argc, char **argv);

// Registers the program's pictures; safe to call more than once.
void GuiInitResources();
