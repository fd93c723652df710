#pragma once

#include "app/AppWindowPlacement.h"
#include "data/ConfigData.h"
#include "data/DataBaseModule.h"
#include "scheduler/SchedulerThread.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class TAboutForm;
class TCustomDeviceManager;
class TDBM;
class TEventScheduler;
class TQtMainThreadDispatcher;
class TSchedulePage;
class TSplashForm;

// The main window: three pages, status bar, tray icon, and the start-up and shutdown phases
// Init, PostInit and CleanUp (run by the destructor).
class TMainForm : public QMainWindow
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

    // Creates the encoder device of one device record through the device manager.
    void AddDevice(TDevicePhysicalDescriptor *ADevice);

    // The scheduler's OnRequest: 1 = every group record, 2 = every device record, in repository order.
    void SchedulerRequest(TEventSchedulerThread *Sender, int RequestID, TSchedulerRequestList &Request);

    // The scheduler's OnStatus and OnLog: the Schedule page, the status bar and the scheduler log.
    void SchedulerStatus(TEventSchedulerThread *Sender, TCustomStateMachine *Context);
    void SchedulerLog(TEventSchedulerThread *Sender, TCustomState *CState, TDevicePhysicalDescriptor *dpd,
                      TEventEntry *ev);
    // Empties the status tree; for the commands after groups, devices or events changed.
    void FixScheduler();
    // Null until Init has opened the data module.
    TSchedulePage *SchedulePage() const { return FSchedulePage; }

    // Restores the window if minimised or hidden and brings it to the front.
    void ForceForeground();

    // Commands of the window.
    void HelpContents();
    void About();

    // The help file: the program file's path with its extension replaced by ".chm".
    static QString HelpFilePath(const QString &AProgramPath);

    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool AValue) { FMinimizeToTray = AValue; }

    // The settings' main window placement.
    TWindowPlacement MainPlacement() const;
    void SetMainPlacement(const TWindowPlacement &APlacement);

    // Local time now, for the data module and the clean interval; set before Init (tests).
    void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }

    TConfigData AppConfig;

    TDBM *DataModule() const { return FDBM.get(); }
    // False when the database could not be used (incompatible or not opened).
    bool DatabaseCompatible() const { return FCompatible; }
    TCustomDeviceManager *DMgr() const { return FDMgr.get(); }
    TEventSchedulerThread *ESCHED() const { return FSched.get(); }
    TEventScheduler *Events() const { return FEvents.get(); }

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
    void CreatePages();
    void CreateStatusBar();
    void CreateTray();
    void UpdateStatusBar();
    void SplashText(const QString &AText);
    void SaveCommonItem();
    void WaitSchedulerIdle();
    void ReleaseDevices();
    void MaintainDatabase();

    TSplashForm *FSplash = nullptr;
    TAboutForm *FAbout = nullptr;
    QTabWidget *pcMain = nullptr;
    QWidget *tsDevices = nullptr;
    QWidget *tsTimeline = nullptr;
    QWidget *tsSchedule = nullptr;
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
    // Declared in destruction order's reverse: the event list outlives the data module, which writes
    // the events back when it closes; the scheduler thread goes before the devices it listens to.
    std::unique_ptr<TQtMainThreadDispatcher> FDispatcher;
    std::unique_ptr<TEventScheduler> FEvents;
    std::unique_ptr<TDBM> FDBM;
    std::unique_ptr<TCustomDeviceManager> FDMgr;
    std::unique_ptr<TEventSchedulerThread> FSched;
    bool FCompatible = false;
    bool FMinimizeToTray = false;
    bool FClosed = false;
    bool FCleanedUp = false;
};
