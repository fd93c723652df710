#include "app/MainForm.h"

#include "app/AboutForm.h"
#include "app/AppPlatform.h"
#include "app/GuiApplication.h"
#include "app/GuiDialogs.h"
#include "app/GuiWindowPlacement.h"
#include "app/SplashForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

const QString TMainForm::APP_TITLE = QStringLiteral("Quintrel Scheduler");
const QString TMainForm::MAKER_NAME = QStringLiteral("NOLT Broadcast Ltd.");

namespace {

const QSize MAIN_MIN_SIZE(950, 600);

QWidget *NewPage(const QString &AObjectName)
{
    auto *page = new QWidget;
    page->setObjectName(AObjectName);
    new QVBoxLayout(page);
    return page;
}

} // namespace

TMainForm::TMainForm(TSplashForm *ASplash, QWidget *AParent) : QMainWindow(AParent), FSplash(ASplash)
{
    setObjectName(QStringLiteral("MainForm"));
    setMinimumSize(MAIN_MIN_SIZE);
    resize(MAIN_MIN_SIZE);
    CreateActions();
    CreatePages();
    CreateStatusBar();
    CreateTray();
    // The device manager and the scheduler thread (idle) are created here once they exist.
}

TMainForm::~TMainForm()
{
    CleanUp();
}

void TMainForm::CreateActions()
{
    auto make = [this](const QString &AName, const QString &AText) {
        auto *action = new QAction(AText, this);
        action->setObjectName(AName);
        addAction(action);
        return action;
    };
    _ac_Restore = make(QStringLiteral("_ac_Restore"), QStringLiteral("Restore"));
    _ac_Help = make(QStringLiteral("_ac_Help"), QStringLiteral("Help Contents"));
    _ac_About = make(QStringLiteral("_ac_About"), QStringLiteral("About"));
    _ac_Exit = make(QStringLiteral("_ac_Exit"), QStringLiteral("Exit"));
    _ac_Help->setShortcut(QKeySequence::HelpContents);
    connect(_ac_Restore, &QAction::triggered, this, &TMainForm::ForceForeground);
    connect(_ac_Help, &QAction::triggered, this, &TMainForm::HelpContents);
    connect(_ac_About, &QAction::triggered, this, &TMainForm::About);
    connect(_ac_Exit, &QAction::triggered, this, &QWidget::close);

    // A minimal menu until the commands module brings its own menu and tool bars.
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnFile"));
    file->addAction(_ac_Exit);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnHelp"));
    help->addAction(_ac_Help);
    help->addAction(_ac_About);
}

void TMainForm::CreatePages()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsDevices = NewPage(QStringLiteral("tsDevices"));
    tsTimeline = NewPage(QStringLiteral("tsTimeline"));
    tsSchedule = NewPage(QStringLiteral("tsSchedule"));
    pcMain->addTab(tsDevices, QStringLiteral("Groups / Devices"));
    pcMain->addTab(tsTimeline, QStringLiteral("Timeline"));
    pcMain->addTab(tsSchedule, QStringLiteral("Schedule"));
    setCentralWidget(pcMain);
}

void TMainForm::CreateStatusBar()
{
    FStatusHint = new QLabel(this);
    FStatusHint->setObjectName(QStringLiteral("sbHint"));
    FStatusVersion = new QLabel(this);
    FStatusVersion->setObjectName(QStringLiteral("sbVersion"));
    FStatusSchedule = new QLabel(this);
    FStatusSchedule->setObjectName(QStringLiteral("sbSchedule"));
    statusBar()->addWidget(FStatusHint, 1);
    statusBar()->addPermanentWidget(FStatusVersion);
    statusBar()->addPermanentWidget(FStatusSchedule);
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar()
{
    FStatusVersion->setText(QStringLiteral("Ver: ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
    // No scheduler runs before the scheduler thread is part of the program.
    FStatusSchedule->setText(QStringLiteral("Schedule: Stopped"));
}

void TMainForm::CreateTray()
{
    FTrayMenu = new QMenu(this);
    FTrayMenu->setObjectName(QStringLiteral("pmTray"));
    FTrayMenu->addAction(_ac_Restore);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(_ac_Help);
    FTrayMenu->addAction(_ac_About);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(_ac_Exit);
    // Commands from the tray must not run underneath a modal dialog.
    connect(FTrayMenu, &QMenu::aboutToShow, this,
            [this] { FTrayMenu->setEnabled(QApplication::activeModalWidget() == nullptr); });

    // Desktops without a notification area (and the offscreen platform) get no tray icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTrayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    FTrayIcon->setContextMenu(FTrayMenu);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
        if (AReason != QSystemTrayIcon::Trigger && AReason != QSystemTrayIcon::DoubleClick)
            return;
        if (isEnabled() && QApplication::activeModalWidget() == nullptr)
            ForceForeground();
    });
}

void TMainForm::SplashText(const QString &AText)
{
    if (FSplash)
        FSplash->SetText(AText);
}

void TMainForm::Init()
{
    setWindowTitle(APP_TITLE);
    FTrayHint = windowTitle();
    if (FTrayIcon)
        FTrayIcon->setToolTip(FTrayHint);
    setWindowTitle(APP_TITLE + QStringLiteral(" - ") + MAKER_NAME);
    QGuiApplication::setApplicationDisplayName(windowTitle());

    SplashText(QStringLiteral("Open Data Modules"));
    // Next, once they exist: the data module opens the database; an incompatible database ends
    // the start here with its message; the settings and the "COMMON" item are read.

    ApplyWindowPlacement(this, FMainPlacement);

    // Next, once they exist: the commands module joins the window as a child panel.

    pcMain->setCurrentWidget(tsDevices);
    // The timeline's day sheet, weekday buttons and the Selected Event panel are set up here with
    // their views.
}

void TMainForm::PostInit()
{
    if (QApplication::activeModalWidget() == nullptr) {
        show();
        raise();
        activateWindow();
    }
    if (FTrayIcon)
        FTrayIcon->show();

    // Next, once the settings exist: stop here on an incompatible database; start minimised.
    // The tray icon's animation comes with the data module's image lists.

    SplashText(QStringLiteral("Enumerate Groups"));
    SplashText(QStringLiteral("Enumerate Devices"));
    SplashText(QStringLiteral("Enumerate Events"));
    SplashText(QStringLiteral("Populate Settings"));
    PopulateSettings();

    // Next, once they exist: automatic schedule start and the first-use password prompt.
    UpdateStatusBar();
    // The selected day of the timeline becomes today here.

    qCInfo(lcApp) << "Started";
}

void TMainForm::PopulateSettings()
{
    // Applied from the settings record once it exists: day-view columns and mode, scheduler
    // retries, autorun (SetAutoRun with "Quintrel Scheduler"), minimise-to-tray; then written back.
    UpdateStatusBar();
}

void TMainForm::CollectSettings()
{
    // The day view's column widths and mode go into the settings record once both exist.
}

void TMainForm::FormCloseQuery(bool &ACanClose)
{
    // While the schedule runs, only a successful login may close the window; without the
    // scheduler the schedule is always idle, so the window closes without a question.
    ACanClose = true;
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    FClosed = true;
    // Ends the message loop; before it runs, the caller sees IsClosed() instead.
    QCoreApplication::quit();
}

void TMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() != QEvent::WindowStateChange)
        return;
    // Only hide into the tray when there is a tray icon to bring the window back.
    if (FMinimizeToTray && isMinimized() && isVisible() && FTrayIcon && FTrayIcon->isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TMainForm::ForceForeground()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible())
        show();
    raise();
    activateWindow();
    PlatformForceForeground(winId());
}

QString TMainForm::HelpFilePath(const QString &AProgramPath)
{
    const QFileInfo info(AProgramPath);
    const QString suffix = info.suffix();
    QString base = AProgramPath;
    if (!suffix.isEmpty() && !info.fileName().startsWith(u'.'))
        base.chop(suffix.size() + 1);
    return base + QStringLiteral(".chm");
}

void TMainForm::HelpContents()
{
    const QString path = HelpFilePath(ProgramFilePath());
    if (QFileInfo(path).isFile())
        ShellOpen(QUrl::fromLocalFile(path));
    else
        ShowError(this, QStringLiteral("Unable to locate Help file") + QStringLiteral("!"));
}

void TMainForm::About()
{
    if (!FAbout)
        FAbout = new TAboutForm(this);
    FAbout->exec();
}

void TMainForm::CleanUp()
{
    if (FCleanedUp)
        return;
    FCleanedUp = true;

    if (FSplash) {
        FSplash->SetText({});
        FSplash->show();
    }
    SplashText(QStringLiteral("Defaulting Devices"));
    // Next, once the scheduler exists: stop the schedule and keep processing events until it is
    // idle (a running schedule first sends every reachable device its defaults), then end and
    // join its thread.

    FMainPlacement = CaptureWindowPlacement(this);
    CollectSettings();

    SplashText(QStringLiteral("Release Devices"));
    // Next, once they exist: detach the device objects from their records, free the device
    // manager; then write the settings and "COMMON", back up and, when due, clean the database.

    qCInfo(lcApp) << "Stopped";

    SplashText(QStringLiteral("Close Data Modules"));
    // Next, once they exist: close the data module and free the scheduler.

    delete FTrayIcon;
    FTrayIcon = nullptr;
}
