#include "app/GuiApplication.h"

#include "app/AppPlatform.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

Q_LOGGING_CATEGORY(lcApp, "qs.app")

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
    InstallTerminationHandler([target] {
        qCInfo(lcApp) << "termination requested";
        if (target)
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

    form->hide();
    form.reset(); // runs CleanUp, which still shows its steps on the splash
    splash.hide();
    return 0;
}
