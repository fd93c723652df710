#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QMutex GRootLock;
QString GRoot; // empty until decided or set

QString SubFolder(const QString &AName)
{
    const QString path = AppDataRoot() + u'/' + AName + u'/';
    QDir().mkpath(path);
    return path;
}

} // namespace

bool IsFolderWritable(const QString &ADir)
{
    if (ADir.isEmpty() || !QFileInfo(ADir).isDir())
        return false;
    // Permission bits lie on some file systems (ACLs, read-only mounts, root); a real file does not.
    QTemporaryFile probe(ADir + QStringLiteral("/.qs-write-probe-XXXXXX"));
    return probe.open();
}

QString ChooseAppDataRoot(const QString &AProgramDir)
{
    if (IsFolderWritable(AProgramDir))
        return QDir::cleanPath(AProgramDir);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString AppDataRoot()
{
    QMutexLocker lock(&GRootLock);
    if (GRoot.isEmpty())
        GRoot = ChooseAppDataRoot(QCoreApplication::applicationDirPath());
    return GRoot;
}

void SetAppDataRoot(const QString &ARoot)
{
    QMutexLocker lock(&GRootLock);
    GRoot = ARoot.isEmpty() ? QString() : QDir::cleanPath(ARoot);
}

QString AppConfDir()
{
    return SubFolder(QStringLiteral("conf"));
}

QString AppLogsDir()
{
    return SubFolder(QStringLiteral("logs"));
}

QString AppBackupDir()
{
    return SubFolder(QStringLiteral("backup"));
}
