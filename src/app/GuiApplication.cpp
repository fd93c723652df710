#include "app/GuiApplication.h"

#include "app/GuiDialogs.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"
#include "common/AppDataFolderLock.h"
#include "common/AppPaths.h"
#include "common/AppPlatform.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcApp, "qs.app")

namespace {

// Where a termination request goes: a main-thread object that closes the main window. Guarded so a
// request from another thread never posts to an object being destroyed.
std::mutex GTermLock;
QObject *GTermTarget = nullptr;
std::function<void()> GTermAction;
std::atomic<bool> GTermPending{false};

void PostTermination()
{
    // Caller holds GTermLock.
    if (!GTermTarget)
        return;
    QMetaObject::invokeMethod(
        GTermTarget,
        [] {
            std::function<void()> action;
            {
                std::lock_guard lock(GTermLock);
                action = GTermAction;
            }
            if (action)
                action();
        },
        Qt::QueuedConnection);
}

// Routes termination requests to AAction for as long as it lives.
class TTerminationTarget
{
public:
    explicit TTerminationTarget(std::function<void()> AAction)
    {
        std::lock_guard lock(GTermLock);
        GTermTarget = &FObject;
        GTermAction = std::move(AAction);
        if (GTermPending.exchange(false))
            PostTermination();
    }
    ~TTerminationTarget()
    {
        std::lock_guard lock(GTermLock);
        GTermTarget = nullptr;
        GTermAction = nullptr;
    }

private:
    QObject FObject;
};

} // namespace

void RequestTermination()
{
    std::lock_guard lock(GTermLock);
    if (GTermTarget)
        PostTermination();
    else
        GTermPending = true;
}

void GuiInitResources()
{
    // The pictures live in a static library: registering them by name keeps the linker from
    // dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(quintrel);
        return true;
    }();
    Q_UNUSED(done);
}

int RunApplication(int &argc, char **argv, const TAppCommandLine &ACommandLine)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NOLT Broadcast"));
    QCoreApplication::setApplicationName(QStringLiteral("Quintrel Scheduler"));
    QCoreApplication::setApplicationVersion(GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
    // The window may sit hidden in the tray; closing a dialog then must not end the program.
    app.setQuitOnLastWindowClosed(false);

    auto instance = CreateSingleInstance(QString::fromLatin1(SINGLE_INSTANCE_NAME));
    switch (instance->Check()) {
    case icFirst:
        break;
    case icSignalled:
        qCInfo(lcApp) << "another instance is running and was asked to come to the front";
        return 0;
    case icFailed:
        return 1;
    }

    // From here on a termination request closes whatever start-up box is open and then the window.
    QPointer<TMainForm> target;
    bool terminating = false;
    std::optional<TTerminationTarget> termination(std::in_place, [&target, &terminating] {
        qCInfo(lcApp) << "termination requested";
        terminating = true;
        CloseOpenMessages();
        if (target && !target->IsClosed())
            target->CloseForTermination();
    });

    GuiInitResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/ICON_32"));
    icon.addFile(QStringLiteral(":/ICON_64"));
    QApplication::setWindowIcon(icon);

    // Before the database: a copy on the same folder from another session must not get as far as
    // the engine's own lock conflict.
    TDataFolderLock dataLock(AppDataRoot());
    if (!dataLock.TryLock()) {
        const QString text = dataLock.InUse()
                                 ? QString::fromLatin1(DATA_FOLDER_IN_USE_TEXT)
                                 : QStringLiteral("Cannot create the lock file ") + dataLock.LockFilePath();
        std::fprintf(stderr, "quintrel-scheduler: %s (%s)\n", text.toLocal8Bit().constData(),
                     AppDataRoot().toLocal8Bit().constData());
        std::fflush(stderr);
        QCoreApplication::processEvents(); // a termination that is already queued
        if (!terminating)
            ShowError(nullptr, text);
        return 1;
    }

    TSplashForm splash;
    splash.SetText(QStringLiteral("Starting..."));
    splash.show();
    splash.repaint();
    QCoreApplication::processEvents();

    auto form = std::make_unique<TMainForm>(&splash);
    target = form.get();
    instance->SetOnActivate([target] {
        qCInfo(lcApp) << "activation request from another start";
        if (target)
            target->ForceForeground();
    });

    if (!ACommandLine.StatusListen.isEmpty())
        form->SetStatusListenArgument(ACommandLine.StatusListen);
    form->Init();
    form->show();
    splash.hide();
    form->repaint();
    form->PostInit();

    // A close during start-up (e.g. an unusable database) ends the program without a message loop.
    if (!form->IsClosed())
        app.exec();
    // Shutdown is under way: later requests change nothing.
    termination.reset();

    form->hide();
    form.reset(); // runs CleanUp, which still shows its steps on the splash
    splash.hide();
    return 0;
}
