#include "common/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

QString InstalledShareDir(const QString &AProgramDir)
{
    if (AProgramDir.isEmpty())
        return {};
    const QDir bin(QDir::cleanPath(AProgramDir));
    if (bin.dirName() != QStringLiteral("bin"))
        return {};
    const QString share = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/quintrel-scheduler")));
    return QFileInfo(share).isDir() ? share : QString();
}

bool IsInstalledProgramDir(const QString &AProgramDir)
{
    if (AProgramDir.isEmpty())
        return false;
    // Through links: on merged-/usr systems /bin and /sbin lead to /usr.
    QString dir = QFileInfo(AProgramDir).canonicalFilePath();
    if (dir.isEmpty())
        dir = QDir::cleanPath(AProgramDir);
    static const char *const SystemDirs[] = {"/usr/bin",   "/usr/sbin",      "/bin",           "/sbin",
                                             "/usr/games", "/usr/local/bin", "/usr/local/sbin"};
    for (const char *system : SystemDirs) {
        if (dir == QLatin1String(system))
            return true;
    }
    return !InstalledShareDir(dir).isEmpty();
}

QString ChooseAppDataRoot(const QString &AProgramDir)
{
    // The installed check comes first: the write probe must not even touch a system folder.
    if (!IsInstalledProgramDir(AProgramDir) && IsFolderWritable(AProgramDir))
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
