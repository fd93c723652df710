#include "common/AppDataFolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

TDataFolderLock::TDataFolderLock(const QString &ARoot)
    : FPath(QDir(ARoot).filePath(QStringLiteral("quintrel-scheduler.lock")))
{
}

TDataFolderLock::~TDataFolderLock() = default;

bool TDataFolderLock::TryLock()
{
    QDir().mkpath(QFileInfo(FPath).absolutePath());
    FLock = std::make_unique<QLockFile>(FPath);
    // The program runs for months: the lock goes stale only with its process, never by age.
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0))
        return true;
    FInUse = FLock->error() == QLockFile::LockFailedError;
    FLock.reset();
    return false;
}
