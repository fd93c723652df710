#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The program's own command line, read before the application object exists so that --help and
// --version work without a display.

enum TAppCommand
{
    acRun,     // start the program
    acHelp,    // print the usage, exit 0
    acVersion, // print the version, exit 0
    acBadUsage // print Error and the usage, exit 2
};

struct TAppCommandLine
{
    TAppCommand Command = acRun;
    QString DataDir;  // --data-dir; empty keeps the automatic choice
    QString Platform; // -platform, passed on to the toolkit
    QString StatusListen; // --status-listen "[ADDR:]PORT", checked; empty when not given
    QString Error;    // acBadUsage: what was wrong
};

// AArgs without the program name. AWithPlatform: "-platform" is an option (the desktop program);
// a program without windows refuses it.
TAppCommandLine ParseAppCommandLine(const QStringList &AArgs, bool AWithPlatform = true);

QString AppUsageText();
// The About box's version line under the program name.
QString AppVersionText();

// Linux/X11/Wayland: the one-line reason why no window can be shown, empty when one can.
// AEnv reads an environment variable (empty text when unset); APlatform is the -platform value.
QString MissingDisplayReason(const std::function<QString(const char *)> &AEnv, const QString &APlatform);

inline constexpr char NO_DISPLAY_TEXT[] = "no display: set DISPLAY or run under xvfb-run";
