#pragma once

#include "common/AppCommandLine.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The program: single-instance check, splash, main window and its phases, message loop, shutdown.
// Returns the process exit code.
int RunApplication(int &argc, char **argv, const TAppCommandLine &ACommandLine = {});

// Asks the running program to close its main window and end through the normal shutdown. Any thread
// may call it, also before the window exists or after the message loop ended (then it is kept until
// the window exists, or ignored).
void RequestTermination();

// Registers the program's pictures; safe to call more than once.
void GuiInitResources();
