#include <QtGlobal>

#if !defined(Q_OS_WIN)

#include "common/AppPaths.h"
#include "common/AppPlatform.h"
#include "common/AppPlatformLinux.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPlatform, "qs.platform")

namespace {

// Escapes of the desktop entry "string" type: the file's own level, below any Exec quoting.
QString EscapeEntryString(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A lock file keeps the name owned by one live process (a crashed owner's lock is recognised as
// stale by its process id); a local socket beside it carries the activation signal.
class TLocalSingleInstance final : public ISingleInstance
{
public:
    TLocalSingleInstance(const QString &AName, const QString &ADir) : FName(AName)
    {
        QString dir = ADir;
        if (dir.isEmpty())
            dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (dir.isEmpty())
            dir = QDir::tempPath();
        FDir = dir;
        FLockPath = dir + u'/' + AName + QStringLiteral(".lock");
        FServerPath = dir + u'/' + AName;
    }

    ~TLocalSingleInstance() override
    {
        // The listener goes first so that no start finds the socket without the lock behind it.
        if (FServer)
            FServer->close();
        FServer.reset();
        FLock.reset();
    }

    TInstanceCheck Check() override
    {
        if (!QDir().mkpath(FDir))
            return icFailed;
        FLock = std::make_unique<QLockFile>(FLockPath);
        // The program runs for months: the lock must never go stale by age, only with its process.
        FLock->setStaleLockTime(0);
        if (FLock->tryLock(0)) {
            FServer = std::make_unique<QLocalServer>();
            FServer->setSocketOptions(QLocalServer::UserAccessOption);
            // A socket file left by a crashed instance; safe to remove while we hold the lock.
            QLocalServer::removeServer(FServerPath);
            if (!FServer->listen(FServerPath)) {
                FServer.reset();
                FLock->unlock();
                return icFailed;
            }
            QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] { Accept(); });
            return icFirst;
        }
        if (FLock->error() != QLockFile::LockFailedError)
            return icFailed;
        Signal();
        return icSignalled;
    }

    void SetOnActivate(std::function<void()> AHandler) override { FOnActivate = std::move(AHandler); }

private:
    void Signal()
    {
        const QByteArray message = FName.toUtf8() + '\n';
        // The running instance takes the lock a moment before it listens; give it that moment.
        for (int attempt = 0; attempt < 30; ++attempt) {
            QLocalSocket socket;
            socket.connectToServer(FServerPath);
            if (socket.waitForConnected(1000)) {
                socket.write(message);
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
                if (socket.state() != QLocalSocket::UnconnectedState)
                    socket.waitForDisconnected(1000);
                return;
            }
            QThread::msleep(100);
        }
        qCWarning(lcPlatform) << "the running instance did not answer the activation signal";
    }

    void Accept()
    {
        while (QLocalSocket *socket = FServer->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
            // A peer that connects and says nothing must not hold a socket for ever.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            if (socket->bytesAvailable() > 0)
                Read(socket);
        }
    }

    void Read(QLocalSocket *ASocket)
    {
        if (!ASocket->canReadLine()) {
            if (ASocket->bytesAvailable() > 256)
                ASocket->abort();
            return;
        }
        const QByteArray line = ASocket->readLine(257).trimmed();
        ASocket->disconnectFromServer();
        if (line == FName.toUtf8() && FOnActivate)
            FOnActivate();
    }

    QString FName, FDir, FLockPath, FServerPath;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
    std::function<void()> FOnActivate;
};

} // namespace

std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString &AName, const QString &ADir)
{
    return std::make_unique<TLocalSingleInstance>(AName, ADir);
}

QString AutostartEntryPath(const QString &AValueName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           AValueName + QStringLiteral(".desktop");
}

QString DesktopExecArgument(const QString &AProgram)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : AProgram) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%'; // "%" starts a field code
        quoted += c;
    }
    quoted += u'"';
    return EscapeEntryString(quoted);
}

QByteArray AutostartEntryText(const QString &AValueName, const QString &AProgram)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + EscapeEntryString(AValueName) + u'\n';
    text += QStringLiteral("Exec=") + DesktopExecArgument(AProgram) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void SetAutoRun(const QString &AValueName, bool AEnable)
{
    // The value name becomes a file name; one that would leave the autostart folder is refused.
    if (AValueName.isEmpty() || AValueName.contains(u'/') || AValueName.contains(QChar(0)) ||
        AValueName == QStringLiteral(".") || AValueName == QStringLiteral(".."))
        return;
    const QString path = AutostartEntryPath(AValueName);
    if (!AEnable) {
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(path.section(u'/', 0, -2)))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(AutostartEntryText(AValueName, ProgramFilePath()));
    file.commit();
}

QString PlatformHelpFilePath(const QString &AProgramPath)
{
    // Desktops have no viewer for ".chm": the build copies the HTML help beside the program, an
    // installed copy finds it in its prefix's "share/quintrel-scheduler".
    const QString programDir = QFileInfo(AProgramPath).absolutePath();
    const QString beside = programDir + QStringLiteral("/help/index.html");
    if (QFileInfo(beside).isFile())
        return beside;
    const QString share = InstalledShareDir(programDir);
    if (!share.isEmpty() && QFileInfo(share + QStringLiteral("/help/index.html")).isFile())
        return share + QStringLiteral("/help/index.html");
    return beside;
}

bool PlatformForceForeground(quintptr AWindowId)
{
    // X11 and Wayland leave focus stealing to the window manager; the toolkit's request is all we have.
    Q_UNUSED(AWindowId);
    return false;
}

// Termination signals are not handled here: the program's main blocks them before any thread starts
// and a single waiter (data/TerminationSignals) turns them into RequestTermination.

#endif
