#include "app/GuiApplication.h"

#include "app/AppPlatform.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <atomic>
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

int RunApplication(int &argc, char **argv)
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

    GuiInitResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/ICON_32"));
    icon.addFile(QStringLiteral(":/ICON_64"));
    QApplication::setWindowIcon(icon);

    TSplashForm splash;
    splash.SetText(QStringLiteral("Starting..."));
    splash.show();
    splash.repaint();
    QCoreApplication::processEvents();

    auto form = std::make_unique<TMainForm>(&splash);
    const QPointer<TMainForm> target = form.get();
    instance->SetOnActivate([target] {
        qCInfo(lcApp) << "activation request from another start";
        if (target)
            target->ForceForeground();
    });
    std::optional<TTerminationTarget> termination(std::in_place, [target] {
        qCInfo(lcApp) << "termination requested";
        if (target && !target->IsClosed())
            target->close();
    });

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
