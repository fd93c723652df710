#include "app/MainForm.h"

#include "_UECP/PAUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "app/AboutForm.h"
#include "app/AppPaths.h"
#include "app/AppPlatform.h"
#include "app/Common.h"
#include "app/GuiApplication.h"
#include "app/GuiBalloon.h"
#include "app/GuiDialogs.h"
#include "app/GuiHelp.h"
#include "app/GuiStatusMonitor.h"
#include "app/GuiWindowPlacement.h"
#include "app/SplashForm.h"
#include "data/DBModule.h"
#include "data/DbError.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "scheduler/devUECPa.h"
#include "ui/Actions.h"
#include "ui/ComboAccessibility.h"
#include "ui/DateTimeFormat.h"
#include "ui/DeviceInspection.h"
#include "ui/DeviceFindings.h"
#include "ui/DuplicateDevices.h"
#include "ui/Device_Form.h"
#include "ui/DevicesPage.h"
#include "ui/SchedulePage.h"
#include "ui/SchedulerLogText.h"
#include "ui/TimelinePage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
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
const QString COMMON_ITEM = QStringLiteral("COMMON");
const QString AUTORUN_NAME = QStringLiteral("Quintrel Scheduler");
const QString INCOMPATIBLE_TEXT =
    QStringLiteral("Incompatible DataBase! Current Database will be archived, please Restart.");

// Encoder connections of the schedule: patient connects, never dropped for idling.
constexpr int DEV_CONNECT_ATTEMPTS = 10;
constexpr int DEV_NO_DATA_TIMEOUT_MS = 10000;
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
    : QMainWindow(AParent), FSplash(ASplash), FViewClock(&TSystemClock::Instance())
{
    setObjectName(QStringLiteral("MainForm"));
    InstallComboBoxAccessibility();
    setMinimumSize(MAIN_MIN_SIZE);
    resize(MAIN_MIN_SIZE);
    // The pages first: the command module reads their selections as soon as it exists.
    CreatePages();
    CreateActions();
    CreateStatusBar();
    CreateTray();
    TDBM::DefaultConfig(AppConfig);

    FDispatcher = std::make_unique<TQtMainThreadDispatcher>();
    FEvents = std::make_unique<TEventScheduler>();
    FDMgr = std::make_unique<TCustomDeviceManager>(FDispatcher.get());
    tsDevices->SetDeviceManager(FDMgr.get());
    FSched = std::make_unique<TEventSchedulerThread>(*FEvents, FDispatcher.get());
    FSched->SetOnRequest([this](TEventSchedulerThread *ASender, int AID, TSchedulerRequestList &AList) {
        SchedulerRequest(ASender, AID, AList);
    });
    // The scheduler's reports come in its own thread and are handed on without waiting: a busy
    // window never holds the schedule back.
    FSched->SetOnStatus([this](TEventSchedulerThread *, TCustomStateMachine *AContext) {
        const int state = AContext && AContext->CurrentState() ? AContext->CurrentState()->ID() : int(essIdle);
        FDispatcher->post([this, state] { SchedulerStatus(state); });
    });
    FSched->SetOnLog([this](TEventSchedulerThread *ASender, TCustomState *AState, TDevicePhysicalDescriptor *ADevice,
                            TEventEntry *AEvent) { SchedulerLog(ASender, AState, ADevice, AEvent); });
    FSched->SetFindingsTexts([this](const TDevicePhysicalDescriptor &ADevice, QStringList &AErrors,
                                    QStringList &AWarnings) {
        // The defaults are edited in the main thread: read there only.
        const bool main = FDispatcher->isMainThread();
        const TDefaultValueStatusSet defaults =
            main && ADevice.DConfig ? ADevice.DConfig->CheckDefaults() : TDefaultValueStatusSet();
        for (const TDeviceFinding &f : DeviceFindings(TEncoderFindings::Of(&ADevice), defaults))
            (f.Kind == TDeviceFinding::fkEncoderError ? AErrors : AWarnings) << f.Text;
    });
    FSched->SetOnNotice([this](TEventSchedulerThread *, TDevicePhysicalDescriptor *ADevice,
                               const TSchedulerNotice &ANotice) {
        if (FDBM && ADevice)
            PostSchedulerLines(SchedulerNoticeLines(ANotice, *ADevice, *FDBM));
    });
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
    // The first day's road comes first (start, settings, then group, device, inspection, defaults,
    // event); what overflows behind the tool bar's extension button is also in the menus.
    const TActionsForm &a = *FActions;
    const QList<QList<QAction *>> groups = {
        {a._ac_SchStartStop, a._ac_Settings},
        {a._ac_GroupNew, a._ac_DeviceNew, a._ac_DeviceInspectLogin, a._ac_DeviceSetup, a._ac_EventNew},
        {a._ac_EventEdit, a._ac_EventEnableDisable, a._ac_EventDel, a._ac_EventClone},
        {a._ac_DeviceEdit, a._ac_DeviceEnableDisable, a._ac_DeviceDel, a._ac_DeviceClone},
        {a._ac_GroupEdit, a._ac_GroupEnableDisable, a._ac_GroupDel, a._ac_GroupExport, a._ac_GroupImport},
        {a._ac_MoveUp, a._ac_MoveDown},
    };
    ABar->clear();
    for (const QList<QAction *> &group : groups) {
        if (!ABar->actions().isEmpty())
            ABar->addSeparator();
        ABar->addActions(group);
    }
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
    fit(FStatusSchedule, TSchedulePage::CaptionFor(FSched ? FSched->State() : essIdle));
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
    QString failure;
    try {
        FDBM = std::make_unique<TDBM>(AppDataRoot(), FClock);
        FCompatible = FDBM->Compatible();
        if (!FCompatible)
            failure = INCOMPATIBLE_TEXT;
    } catch (const std::exception &e) {
        // No usable database at all (engine missing, folder not writable): say why and end like an
        // incompatible one, without touching any file.
        FDBM.reset();
        FCompatible = false;
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!FCompatible) {
        if (FSplash)
            FSplash->hide();
        ShowError(this, failure);
        close();
        return;
    }

    FDBM->ReadConfig(AppConfig);
    tsDevices->SetRepository(FDBM.get());
    FollowRepository();
    tsTimeline->SetSources(FDBM.get(), FEvents.get());
    FMinimizeToTray = AppConfig.APP_MinimizeToTray;
    AppConfig.INNER_CFG = ConfigFile::InnerFromItem(FDBM->LoadConfigItem(COMMON_ITEM));
    // Security fails closed: an item that cannot be read may have said "on", and writing "off" back
    // would lose the password for good. It stays as stored until the operator saves the settings.
    FCommonDamaged = FDBM->ConfigItemDamaged(COMMON_ITEM);
    if (FCommonDamaged)
        AppConfig.INNER_CFG.SEC_ENABLE = true;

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

    FSchedulePage = new TSchedulePage(*FDBM, *FEvents, *FViewClock, tsSchedule);
    tsSchedule->layout()->addWidget(FSchedulePage);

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

    SplashText(QStringLiteral("Enumerate Groups"));
    for (int i = 0; i < FDBM->GetGroupCount(); ++i)
        tsDevices->AddGroup(FDBM->GetGroup(i));
    FillGroups();
    SplashText(QStringLiteral("Enumerate Devices"));
    for (int i = 0; i < FDBM->GetDeviceCount(); ++i)
        AddDevice(FDBM->GetDevice(i));
    SplashText(QStringLiteral("Enumerate Events"));
    for (int i = 0; i < FDBM->GetEventCount(); ++i)
        FEvents->AddEvent(FDBM->GetEvent(i));
    SplashText(QStringLiteral("Populate Settings"));
    FStatusMonitor = std::make_unique<TGuiStatusMonitor>(
        FSched->Snapshots(),
        [s = FSched.get()](std::function<void()> AOnPublished) { s->SetOnSnapshot(std::move(AOnPublished)); },
        GetFileVersionText(QStringLiteral("%d.%d.%d.%d")),
        [this](const QString &AText) {
            if (FDBM)
                FDBM->DoLog(AText, lsMAIN);
        },
        [this] { return FTrayIcon; });
    PopulateSettings();
    PublishIdleSnapshot();

    // With no group there is nothing to schedule: the operator starts on the "Groups / Devices" page
    // with its commands available, instead of a running, empty schedule.
    if (AppConfig.SCH_AutoStart && FDBM->GetGroupCount() > 0)
        AutoStartSchedule();
    UpdateStatusBar();
    if (FActions->FirstPasswordDue()) {
        if (FSplash)
            FSplash->hide();
        FActions->AskFirstPassword();
        ForceForeground();
    }
    SetSelectedDay(FViewClock->Weekday());

    FDBM->DoLog(QStringLiteral("Started"), lsMAIN);
    qCInfo(lcApp) << "Started";
}

void TMainForm::AutoStartSchedule()
{
    // The start disables later records of one encoder without asking; it says which, here and in MAIN.
    QList<TDevicePhysicalDescriptor *> dups;
    ::FindDuplicateDevices(*FDBM, &dups, true);
    const QList<TDevicePhysicalDescriptor *> doomed = DuplicatesToDisable(*FDBM, dups);
    const QStringList lines = DuplicateDeviceLines(*FDBM, doomed);
    FActions->SchAutoStart();
    if (lines.isEmpty())
        return;
    for (const QString &line : lines)
        FDBM->DoLog(QStringLiteral("Disabled at start as a duplicate: ") + line, lsMAIN);
    if (!FBalloon)
        FBalloon = new TBalloonHint(this);
    QWidget *target = FSchedulePage ? static_cast<QWidget *>(FSchedulePage->vtrStatus()) : pcMain;
    FBalloon->ShowBalloon(QStringLiteral("Warning"),
                          QStringLiteral("Disabled at start as duplicates:\r\n") + lines.join(QStringLiteral("\r\n")),
                          target);
}

TCustomDevice *TMainForm::AddDevice(TDevicePhysicalDescriptor *ADevice)
{
    if (!ADevice)
        return nullptr;
    TCustomDevice *dev = FDMgr->CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(ADevice);
    if (TCustomConnection *conn = dev->Conn()) {
        conn->SetConnectAttempts(DEV_CONNECT_ATTEMPTS);
        conn->SetDisconnectInactive(false);
        conn->SetNoDataTimeout(DEV_NO_DATA_TIMEOUT_MS);
    }
    if (auto *uecp = dynamic_cast<TDevUECPa *>(dev)) {
        uecp->SetSiteAddress(0); // broadcast addresses
        uecp->SetEncoderAddress(0);
    }
    dev->SetSilent(false);
    // Saved defaults and the window placement are stored at once: an edit must survive a kill.
    InstallDeviceFormFactory(dev, [this, db = FDBM.get()](TDevicePhysicalDescriptor *ARec, bool ANewDefaults) {
        // The window's own button: a refused store is a message, as for the commands.
        try {
            if (ANewDefaults)
                db->Module()->ReplaceUnreadableConfig(ARec->ID);
            db->StoreDevice(ARec);
        } catch (const EDbError &e) {
            const QString text =
                TActionsForm::FailureText(QStringLiteral("Save Changes"), QString::fromLocal8Bit(e.what()));
            db->DoLog(text, lsMAIN);
            ShowError(this, text);
        }
    });
    ADevice->DevRef = dev;
    FDeviceObjects.insert(ADevice->ID, dev);
    ADevice->ReadyStatus = false;
    ADevice->ReadySet = false;
    return dev;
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

void TMainForm::SchedulerRequest(TEventSchedulerThread *Sender, int RequestID, TSchedulerRequestList &Request)
{
    Q_UNUSED(Sender);
    if (Request.Groups)
        Request.Groups->clear();
    if (Request.Devices)
        Request.Devices->clear();
    if (!FDBM)
        return;
    if (RequestID == schedRequestGroups && Request.Groups) {
        for (int i = 0; i < FDBM->GetGroupCount(); ++i)
            Request.Groups->append(FDBM->GetGroup(i));
    } else if (RequestID == schedRequestDevices && Request.Devices) {
        for (int i = 0; i < FDBM->GetDeviceCount(); ++i)
            Request.Devices->append(FDBM->GetDevice(i));
    }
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
    // Idle, the records are the main thread's: it takes the picture the monitoring reads.
    if (state == essIdle)
        QMetaObject::invokeMethod(this, &TMainForm::PublishIdleSnapshot, Qt::QueuedConnection);
    // The commands' availability and a stop in progress follow the scheduler's reports.
    FActions->SchedulerStateChanged();
    if (FIdleWait && state == essIdle)
        FIdleWait->quit();
}

void TMainForm::PublishIdleSnapshot()
{
    if (!FSched || !FDBM || FSched->State() != essIdle)
        return;
    TGroupRecordList groups;
    TDeviceRecordList devices;
    for (int i = 0; i < FDBM->GetGroupCount(); ++i)
        groups.append(FDBM->GetGroup(i));
    for (int i = 0; i < FDBM->GetDeviceCount(); ++i)
        devices.append(FDBM->GetDevice(i));
    FSched->PublishIdleSnapshot(groups, devices);
}

void TMainForm::SchedulerLog(TEventSchedulerThread *Sender, TCustomState *CState, TDevicePhysicalDescriptor *dpd,
                             TEventEntry *ev)
{
    Q_UNUSED(Sender);
    Q_UNUSED(ev);
    if (FDBM)
        PostSchedulerLines(SchedulerLogLines(CState, dpd, *FDBM));
}

void TMainForm::PostSchedulerLines(const QStringList &ALines)
{
    // Worded in the scheduler thread, from the records as they are now; written in the main thread.
    if (ALines.isEmpty() || !FDBM)
        return;
    const QDateTime at = FDBM->LogNow();
    FDispatcher->post([this, ALines, at] {
        if (FDBM)
            for (const QString &line : ALines)
                FDBM->DoLog(line, lsScheduler, at);
    });
}


void TMainForm::PopulateSettings()
{
    tsTimeline->ApplyLayout(AppConfig);
    UpdateStatusBar();
    FixTimes();
    if (FSchedulePage)
        FSchedulePage->SetTimeFormat(BuildDateTimeFormat(AppConfig, false, true, true), TFormatLocale::current());
    FSched->SetMaxRetries(AppConfig.SCH_Max_Retries);
    SetAutoRun(AUTORUN_NAME, AppConfig.APP_AutoStart);
    FMinimizeToTray = AppConfig.APP_MinimizeToTray;
    if (FStatusMonitor)
        FStatusMonitor->Apply(FStatusListenArgument.value_or(AppConfig.APP_StatusListen));
    if (FDBM) {
        FDBM->WriteConfig(AppConfig);
        SaveCommonItem();
    }
}

void TMainForm::SaveCommonItem()
{
    if (FCommonDamaged)
        return;
    try {
        FDBM->SaveConfigItem(COMMON_ITEM, ConfigFile::InnerToItem(AppConfig.INNER_CFG));
    } catch (const std::exception &e) {
        // The switch keeps its stored value; nothing else depends on this write.
        FDBM->DoLog(QStringLiteral("Saving the settings item failed: ") + QString::fromLocal8Bit(e.what()), lsMAIN);
    }
}

void TMainForm::CollectSettings()
{
    tsTimeline->CollectLayout(AppConfig);
}

void TMainForm::SetStatusListenArgument(const QString &AListen)
{
    FStatusListenArgument = AListen;
}

TDeviceInspector &TMainForm::DeviceInspector()
{
    if (!FInspector)
        FInspector = std::make_unique<TDeviceInspector>(*FDMgr, this);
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
    OpenHelpFile(this, PlatformHelpFilePath(ProgramFilePath()), [this](const QString &AText) {
        if (FDBM)
            FDBM->DoLog(AText, lsMAIN);
    });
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
    // The endpoint and the balloons read the scheduler's pictures: they stop, and the endpoint's
    // thread is joined, before the scheduler goes.
    FStatusMonitor.reset();
    // The thread leaves the devices' listeners when it goes, so it goes before them.
    FSched->Terminate();
    FSched->WaitFor();
    FSched.reset();

    if (FCompatible) {
        SetMainPlacement(CaptureWindowPlacement(this));
        CollectSettings();
    }

    SplashText(QStringLiteral("Release Devices"));
    ReleaseDevices();

    if (FCompatible)
        MaintainDatabase();

    if (FDBM)
        FDBM->DoLog(QStringLiteral("Stopped"), lsMAIN);
    qCInfo(lcApp) << "Stopped";

    SplashText(QStringLiteral("Close Data Modules"));
    FDBM.reset();    // closes the database, writing the events back
    FEvents.reset(); // frees the events
    FDispatcher.reset();

    delete FTrayIcon;
    FTrayIcon = nullptr;
}

void TMainForm::WaitSchedulerIdle()
{
    FSched->Stop();
    if (FSched->State() == essIdle)
        return;
    // A running schedule first sends every reachable device its defaults; its calls into this
    // thread must keep running meanwhile. The scheduler's own report of the idle state (through
    // SchedulerStatus) ends the wait; the timer only moves the splash's bar.
    QEventLoop loop;
    FIdleWait = &loop;
    QTimer progress;
    if (FSplash) {
        FSplash->StartProgress();
        QObject::connect(&progress, &QTimer::timeout, &loop, [this] { FSplash->StepProgress(PROGRESS_STEP); });
        progress.start(STOP_PROGRESS_MS);
    }
    // The report may have come between Stop and here.
    if (FSched->State() != essIdle)
        loop.exec();
    FIdleWait = nullptr;
    if (FSplash)
        FSplash->StopProgress();
}

void TMainForm::ReleaseDevices()
{
    // The tree's nodes point at the device objects: it lets go of them first.
    tsDevices->SetDeviceManager(nullptr);
    // The records stay with the repository; the device objects must not reach them any more.
    for (int i = 0; i < FDMgr->Count(); ++i) {
        TCustomDevice *dev = FDMgr->GetDevice(i);
        if (TDevicePhysicalDescriptor *rec = dev->Config())
            rec->DevRef = nullptr;
        dev->SetConfig(nullptr);
    }
    FDeviceObjects.clear();
    FDMgr.reset();
}

void TMainForm::MaintainDatabase()
{
    const bool cleanDue = TDBM::TakeCleanDue(AppConfig, FClock ? FClock() : QDateTime::currentDateTime());
    FDBM->WriteConfig(AppConfig);
    SaveCommonItem();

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
    FDBM->MaintainDatabase(AppConfig, cleanDue, steps);
}
