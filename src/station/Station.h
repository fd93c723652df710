#pragma once

// The station without windows: the repository, the encoder devices, the event list, the scheduler
// thread, the status endpoint and the logs, created and wired in one place. The desktop window and
// the headless service are views over it; neither creates or connects a part of the engine itself.
// Made, used and freed in the main thread (the thread the dispatcher serves).

#include "config/DeviceConfig.h"
#include "data/ConfigData.h"
#include "data/DBModule.h"
#include "scheduler/SchedulerThread.h"
#include "status/StatusMonitor.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class IMainThreadDispatcher;
class TCustomDevice;
class TCustomDeviceManager;
class TEventScheduler;
class TLinkFailureLog;
class TQtMainThreadDispatcher;

class TStation : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<QDateTime()>;
    // Runs for every device object the station makes, after its link is set up (a window adds its
    // own part, e.g. the device window).
    using TDeviceMade = std::function<void(TCustomDevice *, TDevicePhysicalDescriptor *)>;

    explicit TStation(QObject *AParent = nullptr);
    // Runs whatever of the shutdown has not run yet, in its order.
    ~TStation() override;
    TStation(const TStation &) = delete;
    TStation &operator=(const TStation &) = delete;

    // The settings: read from the settings file by Open, written back by ApplySettings and Close.
    TConfigData Config;

    // --- start-up, in this order ---
    // Opens the database of the data folder ARoot and reads the settings; the reason when the
    // database cannot be used (then nothing else may be called but the destructor).
    QString Open(const QString &ARoot, TClock AClock = {});
    bool Compatible() const { return FCompatible; }
    void SetOnDeviceMade(TDeviceMade AValue) { FOnDeviceMade = std::move(AValue); }
    // Where the monitoring's notices go (a desktop shows balloons); null: the log lines only.
    void SetNotify(TStatusMonitor::TNotify AValue) { FNotify = std::move(AValue); }
    // "--status-listen": wins over the settings' "StatusListen".
    void SetStatusListenArgument(const QString &AListen) { FStatusListenArgument = AListen; }
    // Makes the device of every record; from here on they follow the repository's announcements.
    void MakeDevices();
    // Fills the scheduler's event list, which follows the repository from here on too.
    void LoadEvents();
    // The status endpoint and the slow-retry notices over the scheduler's pictures; publishes the
    // idle picture.
    void StartMonitoring();
    // All three, in that order.
    void Populate();
    // The settings as they are now: the scheduler's retry limit, the status endpoint, and both
    // files. AOperatorSaved: the operator saved them through the settings dialog, so a stored
    // item that could not be read may be written over from now on.
    void ApplySettings(bool AOperatorSaved = false);
    // The settings the operator confirmed: the database's part (with a new user password, when
    // given) in one transaction, then the settings file. A refused transaction throws and changes
    // nothing; false: the file could not be written, and Config holds the database's part alone.
    // Stored, the next ApplySettings writes neither again.
    bool StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger);

    // --- the schedule ---
    TEventSchedulerState State() const;
    void Start();
    void Stop();
    // The automatic start's first step: later records of one encoder are disabled (and stored), each
    // said in MAIN.log. Returns those lines. A refused store throws (EDbError), and nothing changes.
    QStringList DisableDuplicatesAtStart();

    // --- shutdown, in this order ---
    // Stops the schedule, which first sends every reachable device its defaults, and returns once
    // it is idle; the main thread's queued calls keep running meanwhile. AProgress runs every
    // AProgressMs while it waits.
    void StopAndWait(const std::function<void()> &AProgress = {}, int AProgressMs = 2000);
    // The monitoring, then the scheduler thread, go: nothing reads the scheduler's pictures after.
    void EndScheduler();
    // The device objects go; the records stay with the repository.
    void ReleaseDevices();
    // The maintenance that the settings ask for at the close, "Stopped" in MAIN.log, ABeforeClose,
    // and the database closed (which writes the event list back).
    void Close(const TMaintenanceSteps &ASteps = {}, const std::function<void()> &ABeforeClose = {});

    // --- the parts ---
    TDBM *Repository() const { return FDBM.get(); }
    TEventScheduler *Events() const { return FEvents.get(); }
    TCustomDeviceManager *DeviceManager() const { return FDMgr.get(); }
    TEventSchedulerThread *Scheduler() const { return FSched.get(); }
    IMainThreadDispatcher *Dispatcher() const;
    // Null before Populate and after EndScheduler.
    TStatusMonitor *StatusMonitor() const { return FStatusMonitor.get(); }
    TCustomDevice *DeviceOf(quint32 ARecordID) const { return FDeviceObjects.value(ARecordID); }
    // The record lists the scheduler takes at start and stop (any thread; never waits for the
    // main thread).
    void Records(TGroupRecordList &AGroups, TDeviceRecordList &ADevices);

    // One line to MAIN.log (main thread).
    void LogMain(const QString &ALine);
    // Scheduler-thread lines, stamped now and written to SCH.log in the main thread.
    void PostSchedulerLines(const QStringList &ALines);
    // While the schedule is idle: publishes the picture of every group and device.
    void PublishIdleSnapshot();

Q_SIGNALS:
    // Main thread: the scheduler reported this state.
    void SchedulerStateChanged(int AState);

private:
    TCustomDevice *AddDevice(TDevicePhysicalDescriptor *ADevice);
    void FollowRepository();
    void SchedulerReported(int AState);
    // The records the scheduler takes at start and stop, and the defaults' findings, kept current
    // in the main thread.
    void TakeRecords();
    void SaveCommonItem();

    TClock FClock;
    TDeviceMade FOnDeviceMade;
    TStatusMonitor::TNotify FNotify;
    std::optional<QString> FStatusListenArgument;
    // Declared in destruction order's reverse: the event list outlives the data module, which writes
    // the events back when it closes; the scheduler thread goes before the devices it listens to.
    std::unique_ptr<TQtMainThreadDispatcher> FDispatcher;
    std::unique_ptr<TEventScheduler> FEvents;
    std::unique_ptr<TDBM> FDBM;
    std::unique_ptr<TCustomDeviceManager> FDMgr;
    std::unique_ptr<TLinkFailureLog> FLinkLog; // listens to FDMgr's devices: goes before them
    std::unique_ptr<TEventSchedulerThread> FSched;
    std::unique_ptr<TStatusMonitor> FStatusMonitor; // reads FSched's pictures: goes before it
    // The device object of each record, by ID: a removed record is gone before its object.
    QHash<quint32, TCustomDevice *> FDeviceObjects;

    // The scheduler thread copies these under the lock: it never waits for the main thread. The
    // defaults' findings of each device record are judged here too, where the defaults are edited.
    std::mutex FRecordsCS;
    TGroupRecordList FGroupRecords;
    TDeviceRecordList FDeviceRecords;
    QHash<quint32, TDefaultValueStatusSet> FDefaultsFindings;

    // Shutdown's wait for the scheduler's idle report, while it runs.
    class QEventLoop *FIdleWait = nullptr;
    bool FCompatible = false;
    // The stored "COMMON" item could not be read: security stays on and the item is not written.
    bool FCommonDamaged = false;
    bool FSettingsStored = false;
    bool FEnded = false;
    bool FReleased = false;
    bool FClosed = false;
};
