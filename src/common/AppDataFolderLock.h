#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One running copy per data folder. The single-instance lock is per user session; this one sits in
// the data folder itself, so a copy from another session or user sees it before the database
// engine reports its own, unreadable, lock conflict.
class TDataFolderLock
{
public:
    explicit TDataFolderLock(const QString &ARoot);
    ~TDataFolderLock();

    // False when another live process holds the folder (or the lock file cannot be made).
    bool TryLock();
    bool InUse() const { return FInUse; }
    QString LockFilePath() const { return FPath; }

private:
    QString FPath;
    std::unique_ptr<QLockFile> FLock;
    bool FInUse = false;
};

inline constexpr char DATA_FOLDER_IN_USE_TEXT[] =
    "This data folder is in use by another running copy of Quintrel Scheduler";
