#include "app/MainForm.h"

#include "_conn/DevManager.h"
#include "app/AboutForm.h"
#include "app/GuiApplication.h"
#include "app/GuiBalloon.h"
#include "app/GuiBalloonTray.h"
#include "app/GuiDialogs.h"
#include "app/GuiHelp.h"
#include "app/GuiWindowPlacement.h"
#include "app/SplashForm.h"
#include "common/AppPaths.h"
#include "common/AppPlatform.h"
#include "common/Common.h"
#include "data/DBModule.h"
#include "data/DbError.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "station/DateTimeFormat.h"
#include "station/Station.h"
#include "ui/Actions.h"
#include "ui/ComboAccessibility.h"
#include "ui/DeviceInspection.h"
#include "ui/Device_Form.h"
#include "ui/DevicesPage.h"
#include "ui/SchedulePage.h"
#include "ui/TimelinePage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

const QString TMainForm::APP_TITLE = QStringLiteral("Quintrel Scheduler");
const QString TMainForm::MAKER_NAME = QStringLiteral("NOLT Broadcast Ltd.");

namespace {

const QSize MAIN_MIN_SIZE(950, 600);
// Fits a 1366 x 768 screen with a task bar and the window frame.
const QSize MAIN_FIRST_SIZE(1280, 680);
const QString AUTORUN_NAME = QStringLiteral("Quintrel Scheduler");

// How often the splash shows progress while shutdown waits for the schedule to stop.
constexpr int STOP_PROGRESS_MS = 2000;
constexpr int PROGRESS_STEP = 10;

TWindowPlacement ToPlacement(const TFormParameters &AValue)
{
    return TWindowPlacement{AValue.X, AValue.Y, AValue.Width, AValue.Height, AValue.Maximized};
}

TFormParameters ToFormParameters(const TWindowPlacement &AValue)
{
    TFormParameters out;
    out.X = AValue.X;
    out.Y = AValue.Y;
    out.Width = AValue.W;
    out.Height = AValue.H;
    out.Maximized = AValue.M;
    return out;
}

QWidget *NewPage(const QString &AObjectName)
{
    auto *page = new QWidget;
    page->setObjectName(AObjectName);
    new QVBoxLayout(page);
    return page;
}

} // namespace

TMainForm::TMainForm(TSplashForm *ASplash, QWidget *AParent)
    : QMainWindow(AParent), FStation(std::make_unique<TStation>()), AppConfig(FStation->Config), FSplash(ASplash),
      FViewClock(&TSystemClock::Instance())
{
    setObjectName(QStringLiteral("MainForm"));
    SetDialogOwner(this);
    InstallComboBoxAccessibility();
    InstallWindowAccessibility();
    setMinimumSize(MAIN_MIN_SIZE);
    resize(MAIN_MIN_SIZE);
    // The pages first: the command module reads their selections as soon as it exists.
    CreatePages();
    CreateActions();
    CreateStatusBar();
    CreateTray();

    tsDevices->SetDeviceManager(FStation->DeviceManager());
    FStation->SetOnDeviceMade(
        [this](TCustomDevice *ADevice, TDevicePhysicalDescriptor *ARecord) { DeviceMade(ADevice, ARecord); });
    FStation->SetNotify([this](const QString &ATitle, const QString &AText, bool AWarning) {
        ShowTrayBalloon(FTrayIcon, ATitle, AText, AWarning);
    });
    connect(FStation.get(), &TStation::SchedulerStateChanged, this, &TMainForm::SchedulerStatus);
}

TMainForm::~TMainForm()
{
    CleanUp();
}

TWindowPlacement TMainForm::MainPlacement() const
{
    return ToPlacement(AppConfig.FRM_MAIN);
}

void TMainForm::SetMainPlacement(const TWindowPlacement &APlacement)
{
    AppConfig.FRM_MAIN = ToFormParameters(APlacement);
}

void TMainForm::CreateActions()
{
    // The commands module reads the window's clock when it asks, so a clock set before Init counts.
    FActions = new TActionsForm(*this, this, [this] { return FClock ? FClock() : QDateTime::currentDateTime(); });
    FActions->BuildMenuBar(menuBar());
    ArrangeToolBar(FActions->ToolBar());
    addToolBar(FActions->ToolBar());
    addToolBarBreak();
    addToolBar(FMoreCommands);
    SetViewCommands(FActions);
    // The page's own button follows the command's availability, worked out on every change it
    // depends on.
    connect(FActions->_ac_EventNew, &QAction::changed, tsTimeline,
            [this] { tsTimeline->SetNewEventEnabled(FActions->_ac_EventNew->isEnabled()); });
    tsTimeline->SetNewEventEnabled(FActions->_ac_EventNew->isEnabled());
    _ac_Restore = FActions->_ac_Restore;
    _ac_Help = FActions->_ac_Help;
    _ac_About = FActions->_ac_About;
    _ac_Exit = FActions->_ac_Exit;
}

QSize TMainForm::FirstStartSize()
{
    return MAIN_FIRST_SIZE;
}

void TMainForm::ArrangeToolBar(QToolBar *ABar)
{
    // Two rows, so that every command shows at the first-start width: the first day's road and the
    // schedule's commands (start, settings, then group, device, inspection, defaults, event), then
    // the device and group commands and the moves. Whatever a narrower window hides behind a row's
    // extension button is in the menus as well.
    const TActionsForm &a = *FActions;
    const QList<QList<QAction *>> first = {
        {a._ac_SchStartStop, a._ac_Settings},
        {a._ac_GroupNew, a._ac_DeviceNew, a._ac_DeviceInspectLogin, a._ac_DeviceSetup, a._ac_EventNew},
        {a._ac_EventEdit, a._ac_EventEnableDisable, a._ac_EventDel, a._ac_EventClone},
    };
    const QList<QList<QAction *>> second = {
        {a._ac_DeviceEdit, a._ac_DeviceEnableDisable, a._ac_DeviceDel, a._ac_DeviceClone},
        {a._ac_GroupEdit, a._ac_GroupEnableDisable, a._ac_GroupDel, a._ac_GroupExport, a._ac_GroupImport},
        {a._ac_MoveUp, a._ac_MoveDown},
    };
    const auto fill = [](QToolBar *ABar, const QList<QList<QAction *>> &AGroups) {
        ABar->clear();
        for (const QList<QAction *> &group : AGroups) {
            if (!ABar->actions().isEmpty())
                ABar->addSeparator();
            ABar->addActions(group);
        }
    };
    fill(ABar, first);
    if (!FMoreCommands) {
        FMoreCommands = new QToolBar(QStringLiteral("More Commands"), this);
        FMoreCommands->setObjectName(QStringLiteral("tbMoreCommands"));
    }
    fill(FMoreCommands, second);
}

void TMainForm::CreatePages()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsDevices = new TDevicesPage;
    tsTimeline = new TTimelinePage(&AppConfig, FViewClock);
    tsSchedule = NewPage(QStringLiteral("tsSchedule"));
    pcMain->addTab(tsDevices, QStringLiteral("Groups / Devices"));
    pcMain->addTab(tsTimeline, QStringLiteral("Timeline"));
    pcMain->addTab(tsSchedule, QStringLiteral("Schedule"));
    setCentralWidget(pcMain);
    connect(pcMain, &QTabWidget::currentChanged, this, [this] {
        if (FViewCommands)
            FViewCommands->ViewStateChanged();
    });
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
    // Panels 1 and 2 fit their text; the hint panel takes the rest. Unchanged texts are left alone
    // so the scheduler's steps do not repaint the bar.
    const auto fit = [this](QLabel *APanel, const QString &AText) {
        if (APanel->text() == AText)
            return;
        APanel->setText(AText);
        const int border = statusBar()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, statusBar());
        APanel->setFixedWidth(APanel->fontMetrics().horizontalAdvance(AText) + 4 * border + 10);
    };
    fit(FStatusVersion, QStringLiteral("Ver: ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
    fit(FStatusSchedule, TSchedulePage::CaptionFor(FStation->State()));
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
    // No usable database at all (engine missing, folder not writable) ends like an incompatible
    // one, without touching any file.
    const QString failure = FStation->Open(AppDataRoot(), FClock);
    FCompatible = FStation->Compatible();
    if (!FCompatible) {
        if (FSplash)
            FSplash->hide();
        ShowError(this, failure);
        close();
        return;
    }

    tsDevices->SetRepository(DataModule());
    FollowRepository();
    tsTimeline->SetSources(DataModule(), Events());
    FMinimizeToTray = AppConfig.APP_MinimizeToTray;

    // Nothing stored (the first start): a size that shows the tool bar's first groups and the day
    // view's columns, within the screen; the minimum stays the smallest size allowed.
    TWindowPlacement placement = MainPlacement();
    const QScreen *display = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = display ? display->availableGeometry() : QRect(QPoint(0, 0), MAIN_FIRST_SIZE);
    if (!placement.M && placement.W == -1)
        placement.W = std::min(MAIN_FIRST_SIZE.width(), area.width());
    if (!placement.M && placement.H == -1)
        placement.H = std::min(MAIN_FIRST_SIZE.height(), area.height());
    ApplyWindowPlacement(this, placement);

    // Next, once they exist: the commands module joins the window as a child panel.

    // The page reads the scheduler's pictures only at its reports, which end with the scheduler.
    FSchedulePage = new TSchedulePage(*DataModule(), *Events(), *FViewClock, ESCHED()->Snapshots(), tsSchedule);
    tsSchedule->layout()->addWidget(FSchedulePage);
    FSchedulePage->Follow(DataModule()->Notifier());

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

    if (!FCompatible)
        return;
    if (AppConfig.APP_StartMinimized)
        showMinimized();
    // The tray icon's animation comes with the data module's image lists.

    TDBM *db = DataModule();
    SplashText(QStringLiteral("Enumerate Groups"));
    for (int i = 0; i < db->GetGroupCount(); ++i)
        tsDevices->AddGroup(db->GetGroup(i));
    FillGroups();
    SplashText(QStringLiteral("Enumerate Devices"));
    FStation->MakeDevices();
    SplashText(QStringLiteral("Enumerate Events"));
    FStation->LoadEvents();
    SplashText(QStringLiteral("Populate Settings"));
    FStation->StartMonitoring();
    PopulateSettings();

    // With no group there is nothing to schedule: the operator starts on the "Groups / Devices" page
    // with its commands available, instead of a running, empty schedule.
    if (AppConfig.SCH_AutoStart && db->GetGroupCount() > 0)
        AutoStartSchedule();
    UpdateStatusBar();
    if (FActions->FirstPasswordDue()) {
        if (FSplash)
            FSplash->hide();
        FActions->AskFirstPassword();
        ForceForeground();
    }
    SetSelectedDay(FViewClock->Weekday());

    FStation->LogMain(QStringLiteral("Started"));
    qCInfo(lcApp) << "Started";
    if (!FTrayIcon)
        FStation->LogMain(QStringLiteral(
            "No system tray on this desktop: notices go to the desktop's notification service, and the window is "
            "never hidden to the tray"));
}

void TMainForm::AutoStartSchedule()
{
    // The start disables later records of one encoder without asking; it says which, here and in MAIN.
    // A refused store is said as a command's is, and the schedule starts with the records as they are.
    QStringList lines;
    FActions->Guarded(QStringLiteral("Start Schedule"), [&] { lines = FStation->DisableDuplicatesAtStart(); });
    FActions->SchAutoStart();
    if (lines.isEmpty())
        return;
    if (!FBalloon)
        FBalloon = new TBalloonHint(this);
    QWidget *target = FSchedulePage ? static_cast<QWidget *>(FSchedulePage->vtrStatus()) : pcMain;
    FBalloon->ShowBalloon(QStringLiteral("Warning"),
                          QStringLiteral("Disabled at start as duplicates:\r\n") + lines.join(QStringLiteral("\r\n")),
                          target);
}

void TMainForm::DeviceMade(TCustomDevice *ADevice, TDevicePhysicalDescriptor *ARecord)
{
    Q_UNUSED(ARecord);
    // Saved defaults and the window placement are stored at once: an edit must survive a kill.
    InstallDeviceFormFactory(ADevice, [this, db = DataModule()](TDevicePhysicalDescriptor *ARec, bool ANewDefaults) {
        // The window's own button: a refused store is a message, as for the commands.
        FActions->Guarded(QStringLiteral("Save Changes"), [&] {
            if (ANewDefaults)
                db->Module()->ReplaceUnreadableConfig(ARec->ID);
            db->StoreDevice(ARec);
        });
    });
}

void TMainForm::SetViewCommands(IViewCommands *ACommands)
{
    FViewCommands = ACommands;
    tsDevices->SetViewCommands(ACommands);
    tsTimeline->SetViewCommands(ACommands);
}

void TMainForm::SetViewClock(IClock *AClock)
{
    FViewClock = AClock ? AClock : &TSystemClock::Instance();
    tsTimeline->SetClock(FViewClock);
}

void TMainForm::SchedulerStatus(int AState)
{
    const int state = AState;
    const int page = pcMain->indexOf(tsSchedule);
    const QString caption = TSchedulePage::CaptionFor(state);
    if (pcMain->tabText(page) != caption)
        pcMain->setTabText(page, caption);
    if (FSchedulePage)
        FSchedulePage->SchedulerStatus(state);
    UpdateStatusBar();
    // The commands' availability and a stop in progress follow the scheduler's reports.
    FActions->SchedulerStateChanged();
}

void TMainForm::PopulateSettings()
{
    tsTimeline->ApplyLayout(AppConfig);
    UpdateStatusBar();
    FixTimes();
    if (FSchedulePage)
        FSchedulePage->SetTimeFormat(BuildDateTimeFormat(AppConfig, false, true, true), TFormatLocale::current());
    SetAutoRun(AUTORUN_NAME, AppConfig.APP_AutoStart);
    FMinimizeToTray = AppConfig.APP_MinimizeToTray;
    FStation->ApplySettings(std::exchange(FOperatorSavedSettings, false));
}

bool TMainForm::StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger)
{
    return FStation->StoreSettings(ANext, AUserFinger);
}

void TMainForm::CollectSettings()
{
    tsTimeline->CollectLayout(AppConfig);
}

void TMainForm::SetStatusListenArgument(const QString &AListen)
{
    FStation->SetStatusListenArgument(AListen);
}

TDBM *TMainForm::DataModule() const
{
    return FStation->Repository();
}

TCustomDeviceManager *TMainForm::DMgr() const
{
    return FStation->DeviceManager();
}

TEventSchedulerThread *TMainForm::ESCHED() const
{
    return FStation->Scheduler();
}

TEventScheduler *TMainForm::Events() const
{
    return FStation->Events();
}

TStatusMonitor *TMainForm::StatusMonitor() const
{
    return FStation->StatusMonitor();
}

TDeviceInspector &TMainForm::DeviceInspector()
{
    if (!FInspector)
        FInspector = std::make_unique<TDeviceInspector>(*DMgr(), this);
    return *FInspector;
}

void TMainForm::FormCloseQuery(bool &ACanClose)
{
    // The inspection's loop still reads the device; it ends before anything is released.
    if (FInspector && FInspector->Running()) {
        ACanClose = false;
        return;
    }
    // Nobody is there to answer a termination request; the stop sequence still runs in CleanUp.
    if (FTerminating) {
        ACanClose = true;
        return;
    }
    // While the schedule runs the operator confirms (or logs in) first.
    ACanClose = FActions->CanClose();
}

void TMainForm::CloseForTermination()
{
    FTerminating = true;
    close();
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
    return ChmHelpFilePath(AProgramPath);
}

void TMainForm::HelpContents()
{
    OpenHelpFile(this, PlatformHelpFilePath(ProgramFilePath()),
                 [this](const QString &AText) { FStation->LogMain(AText); });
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
    WaitSchedulerIdle();
    FStation->EndScheduler();

    if (FCompatible) {
        SetMainPlacement(CaptureWindowPlacement(this));
        CollectSettings();
    }

    SplashText(QStringLiteral("Release Devices"));
    ReleaseDevices();

    MaintainDatabase();
    qCInfo(lcApp) << "Stopped";

    delete FTrayIcon;
    FTrayIcon = nullptr;
}

void TMainForm::WaitSchedulerIdle()
{
    // A running schedule first sends every reachable device its defaults; the splash's bar moves
    // meanwhile.
    const bool running = FStation->State() != essIdle;
    if (running && FSplash)
        FSplash->StartProgress();
    FStation->StopAndWait(
        [this] {
            if (FSplash)
                FSplash->StepProgress(PROGRESS_STEP);
        },
        STOP_PROGRESS_MS);
    if (running && FSplash)
        FSplash->StopProgress();
}

void TMainForm::ReleaseDevices()
{
    // The tree's nodes point at the device objects: it lets go of them first.
    tsDevices->SetDeviceManager(nullptr);
    FStation->ReleaseDevices();
}

void TMainForm::MaintainDatabase()
{
    TMaintenanceSteps steps;
    steps.Stage = [this](const QString &AText) {
        if (FSplash) {
            FSplash->show();
            FSplash->StartProgress();
        }
        SplashText(AText);
    };
    steps.Progress = [this] {
        if (FSplash)
            FSplash->StepProgress(PROGRESS_STEP);
    };
    steps.StageDone = [this] {
        if (FSplash)
            FSplash->StopProgress();
    };
    // "Stopped" goes to MAIN before the splash says the data modules close.
    FStation->Close(steps, [this] { SplashText(QStringLiteral("Close Data Modules")); });
}
