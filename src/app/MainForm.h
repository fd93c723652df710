#pragma once

#include "common/AppWindowPlacement.h"
#include "data/ConfigData.h"
#include "data/DataBaseModule.h"
#include "scheduler/SchedulerThread.h"
#include "ui/CommandContext.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class IClock;
class IViewCommands;
class TAboutForm;
class TActionsForm;
class TCustomDevice;
class TCustomDeviceManager;
class TDevicesPage;
class TDBM;
class TDeviceInspector;
class TEventScheduler;
class TSchedulePage;
class TSplashForm;
class TStation;
class TStatusMonitor;
struct TDayRow;
class TTimelinePage;

// The main window over the station: three pages, status bar, tray icon, and the start-up and
// shutdown phases Init, PostInit and CleanUp (run by the destructor), which it drives in the
// station with its own steps between them. It shows, asks and forwards commands; the engine's
// parts are the station's.
class TMainForm : public QMainWindow, public ICommandContext
{
    Q_OBJECT

public:
    // ASplash (not owned) shows the phase steps and must outlive this window.
    explicit TMainForm(TSplashForm *ASplash, QWidget *AParent = nullptr);
    ~TMainForm() override;

    virtual void Init();
    virtual void PostInit();

    // Applies the settings to the window and writes them back.
    void PopulateSettings();
    // Copies the state of the views into the settings.
    void CollectSettings();

    // Close guard, asked before the window closes.
    void FormCloseQuery(bool &ACanClose);
    // A termination request (signal, session end): closes without the running schedule's question.
    void CloseForTermination();

    // The scheduler's state, reported by the station: the Schedule page, the status bar and the
    // commands' availability.
    void SchedulerStatus(int AState);
    // Null until Init has opened the data module.
    TSchedulePage *SchedulePage() const { return FSchedulePage; }

    // Restores the window if minimised or hidden and brings it to the front.
    void ForceForeground() override;

    // Commands of the window.
    void HelpContents() override;
    void About() override;

    // The command module (menus, tool bar, commands, the password gate).
    TActionsForm *Actions() const { return FActions; }

    // --- ICommandContext (MainFormCommands.cpp), over the views ---
    QWidget *CommandParent() override { return this; }
    ICustomDataBaseModule *Repository() override;
    void LogMain(const QString &ALine) override;
    // 0 "Groups / Devices", 1 "Timeline", 2 "Schedule".
    int CurrentPage() const override;
    void ShowPage(int APage) override;
    // The selected tree node: -1 none, 0 group, 1 device, 2 device information row.
    int SelectedNodeLevel() const override;
    TGroupDescriptor *SelectedGroup() const override;
    TDevicePhysicalDescriptor *SelectedDevice() const override;
    bool DayRowSelected() const override;
    TEventEntry *SelectedEvent() const override;
    QTime SelectedStart() const override;
    QTime SelectedStop() const override;
    TGroupDescriptor *SelectorGroup() const override;
    void SetSelectorGroup(TGroupDescriptor *AGroup) override;
    // Weekday shown by the timeline: 0 Monday ... 6 Sunday, 255 none. Setting it runs FixTimes.
    int SelectedDay() const override;
    void SetSelectedDay(int ADay) override;
    // Inspects the device and repaints its node.
    void TestDevice(TDevicePhysicalDescriptor *ADevice) override;
    // Refills the timeline's group selector, then FixTimes.
    void FillGroups();
    // Rebuilds the day view; empties it when no group is selected.
    void FixTimes();
    int FindDuplicateDevices(QList<TDevicePhysicalDescriptor *> *ADups, bool ASkipDisabled);
    TConfigData &ConfigRecord() override { return AppConfig; }
    // After the settings dialog, which the operator reached through the password gate: a damaged
    // settings item may be written over from now on.
    void ApplySettings() override
    {
        FOperatorSavedSettings = true;
        PopulateSettings();
    }
    bool StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger) override;
    void CloseMain() override;
    TEventSchedulerState SchedulerState() const override;
    void SchedulerStart() override;
    void SchedulerStop() override;
    TEventScheduler *EventList() override { return Events(); }

    // What else the views offer (all main thread):
    // the command module that runs the views' gestures; null makes them do nothing.
    void SetViewCommands(IViewCommands *ACommands);
    // The group record of the selected node (any level), or null.
    TGroupDescriptor *SelectedNodeGroup() const;
    // The device object of the selected device or information node, or null; its Config() is the record.
    TCustomDevice *SelectedNodeDevice() const;
    // The selected day-view row (an event row carries Event, a period row only its times), or null.
    // Valid until the next FixTimes.
    const TDayRow *SelectedDayRow() const;
    // The group record selected in the timeline's selector, or null.
    TGroupDescriptor *SelectedTimelineGroup() const;
    TDevicesPage *DevicesPage() const { return tsDevices; }
    TTimelinePage *TimelinePage() const { return tsTimeline; }

    // The clock the views follow (bold rows, "Today"); the system clock unless a test sets one.
    void SetViewClock(IClock *AClock);

    // The help file: the program file's path with its extension replaced by ".chm".
    static QString HelpFilePath(const QString &AProgramPath);

    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool AValue) { FMinimizeToTray = AValue; }

    // The window's size at the first start, when no placement is stored (at most the screen's).
    static QSize FirstStartSize();

    // The settings' main window placement.
    TWindowPlacement MainPlacement() const;
    void SetMainPlacement(const TWindowPlacement &APlacement);

    // Local time now, for the data module and the clean interval; set before Init (tests).
    void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }

private:
    // Made first: the settings below are the station's own.
    std::unique_ptr<TStation> FStation;

public:
    TConfigData &AppConfig;

    TStation *Station() const { return FStation.get(); }
    TDBM *DataModule() const;
    // False when the database could not be used (incompatible or not opened).
    bool DatabaseCompatible() const { return FCompatible; }
    TCustomDeviceManager *DMgr() const;
    // Inspection of one device on request; the window refuses to close while one runs.
    TDeviceInspector &DeviceInspector();
    TEventSchedulerThread *ESCHED() const;
    TEventScheduler *Events() const;

    // "--status-listen": wins over the settings' "StatusListen" (set before PostInit).
    void SetStatusListenArgument(const QString &AListen);
    // The status endpoint and the slow-retry balloons; null before PostInit and after CleanUp.
    TStatusMonitor *StatusMonitor() const;

    // True once a close request has been accepted.
    bool IsClosed() const { return FClosed; }

    QString TrayHint() const { return FTrayHint; }
    QMenu *TrayMenu() const { return FTrayMenu; }
    QSystemTrayIcon *TrayIcon() const { return FTrayIcon; }
    QTabWidget *Pages() const { return pcMain; }
    TAboutForm *AboutBox() const { return FAbout; }

    static const QString APP_TITLE;
    static const QString MAKER_NAME;

protected:
    virtual void CleanUp();
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void CreateActions();
    void ArrangeToolBar(QToolBar *ABar);
    QToolBar *FMoreCommands = nullptr; // the tool bar's second row
    void CreatePages();
    void CreateStatusBar();
    void CreateTray();
    void UpdateStatusBar();
    void SplashText(const QString &AText);
    void WaitSchedulerIdle();
    void AutoStartSchedule();
    void ReleaseDevices();
    void MaintainDatabase();
    // What the window adds to every device the station makes: the device window.
    void DeviceMade(TCustomDevice *ADevice, TDevicePhysicalDescriptor *ARecord);
    // The views, the device objects and the scheduler's event list follow the repository.
    void FollowRepository();

    TSplashForm *FSplash = nullptr;
    TAboutForm *FAbout = nullptr;
    class TBalloonHint *FBalloon = nullptr;
    TActionsForm *FActions = nullptr;
    QTabWidget *pcMain = nullptr;
    TDevicesPage *tsDevices = nullptr;
    TTimelinePage *tsTimeline = nullptr;
    QWidget *tsSchedule = nullptr;
    IClock *FViewClock;
    IViewCommands *FViewCommands = nullptr;
    TSchedulePage *FSchedulePage = nullptr;
    QLabel *FStatusHint = nullptr;
    QLabel *FStatusVersion = nullptr;
    QLabel *FStatusSchedule = nullptr;
    QAction *_ac_Restore = nullptr;
    QAction *_ac_Help = nullptr;
    QAction *_ac_About = nullptr;
    QAction *_ac_Exit = nullptr;
    QMenu *FTrayMenu = nullptr;
    QSystemTrayIcon *FTrayIcon = nullptr;
    QString FTrayHint;
    std::function<QDateTime()> FClock;
    // Reads the station's devices: it goes before them.
    std::unique_ptr<TDeviceInspector> FInspector;
    bool FCompatible = false;
    // The settings dialog was saved: the next PopulateSettings tells the station so.
    bool FOperatorSavedSettings = false;
    bool FMinimizeToTray = false;
    bool FClosed = false;
    bool FTerminating = false;
    bool FCleanedUp = false;
};
