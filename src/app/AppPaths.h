#pragma once

#include <QString>

// Where the program keeps its files: "conf/" (database, settings), "logs/" and "backup/" below one
// root folder. The root is the program's own folder when the program may write there (a portable
// install, or the build tree); otherwise the user's application data folder.

// The root chosen for this process (decided on first use, then kept), without trailing slash.
QString AppDataRoot();

// Fixes the root for this process (tests); an empty text returns to the automatic choice.
void SetAppDataRoot(const QString &ARoot);

// The rule itself: AProgramDir when it is writable, else the per-user application data folder.
QString ChooseAppDataRoot(const QString &AProgramDir);

// True when a file can be created in ADir (tried, not guessed from permission bits).
bool IsFolderWritable(const QString &ADir);

// The sub-folders, each with a trailing slash; created when missing.
QString AppConfDir();
QString AppLogsDir();
QString AppBackupDir();
