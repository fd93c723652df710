#pragma once

#include <QString>

// Where the program keeps its files: "conf/" (database, settings), "logs/" and "backup/" below one
// root folder. The root is the program's own folder when the program may write there and is not an
// installed copy (a portable install, or the build tree); otherwise the user's application data folder.

// The root chosen for this process (decided on first use, then kept), without trailing slash.
QString AppDataRoot();

// Fixes the root for this process (tests); an empty text returns to the automatic choice.
void SetAppDataRoot(const QString &ARoot);

// The rule itself: AProgramDir when it is writable and not installed (IsInstalledProgramDir), else the
// per-user application data folder.
QString ChooseAppDataRoot(const QString &AProgramDir);

// True for a program installed for every user: AProgramDir is a system program folder (/usr/bin and
// the like), or the "bin" folder of a prefix whose "share/quintrel-scheduler" exists. Such a folder
// never takes data, even when the process may write there (root can write to /usr/bin).
bool IsInstalledProgramDir(const QString &AProgramDir);

// "<prefix>/share/quintrel-scheduler" for a program in "<prefix>/bin" when that folder exists
// (the help lives there); empty otherwise.
QString InstalledShareDir(const QString &AProgramDir);

// True when a file can be created in ADir (tried, not guessed from permission bits).
bool IsFolderWritable(const QString &ADir);

// The sub-folders, each with a trailing slash; created when missing.
QString AppConfDir();
QString AppLogsDir();
QString AppBackupDir();
