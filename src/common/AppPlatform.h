#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Operating-system pieces of the program shell: single instance, autostart, version text,
// foreground activation. Each platform has its own implementation file beside this one.

// Shared by the single-instance lock and the activation signal.
inline constexpr char SINGLE_INSTANCE_NAME[] = "TAVISKNOLT_ONEINSTANCE";

enum TInstanceCheck
{
    icFirst,     // this process now holds the lock and listens for later starts
    icSignalled, // another instance runs and has been told to come to the front
    icFailed     // the lock or the listener could not be created
};

class ISingleInstance
{
public:
    virtual ~ISingleInstance() = default;

    // Needs the application object. Holds the lock for the lifetime of this object on icFirst.
    virtual TInstanceCheck Check() = 0;
    // Runs on the main thread each time a later start signals this instance.
    virtual void SetOnActivate(std::function<void()> AHandler) = 0;
};

// ADir: where the lock and the listener live; empty means the platform's per-user place.
std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString &AName, const QString &ADir = {});

// The program version, compiled in from the build's project version, written with AFormat
// (four "%d" in order: major, minor, release, build). Empty when no version is compiled in.
QString GetFileVersionText(const QString &AFormat);
// Replaces the "%d" of AFormat in order by the four numbers; "%%" gives "%"; other text is copied.
QString FormatVersionText(const QString &AFormat, int AMajor, int AMinor, int ARelease, int ABuild);

// Starts the program with the user's session (Enable) or stops doing so. Failures are silent;
// an empty AValueName does nothing.
void SetAutoRun(const QString &AValueName, bool AEnable);

// Full path of the running program file.
QString ProgramFilePath();

// The help file: the program file's path with its extension replaced by ".chm".
QString ChmHelpFilePath(const QString &AProgramPath);
// Where this platform keeps the operator's help for the program at AProgramPath: the ".chm" beside
// the program on Windows, elsewhere "help/index.html" in the program's folder or, for an installed
// program, in "<prefix>/share/quintrel-scheduler" (the beside-the-program path when neither exists).
QString PlatformHelpFilePath(const QString &AProgramPath);

// Restores and brings a native top-level window to the foreground where the platform needs more
// than the toolkit's own raise/activate. Returns false when it did nothing.
bool PlatformForceForeground(quintptr AWindowId);
