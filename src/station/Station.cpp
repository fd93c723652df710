#include "station/Station.h"

#include "_UECP/PAUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "common/AppPlatform.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/LinkFailureLog.h"
#include "scheduler/Scheduler.h"
#include "scheduler/devUECPa.h"
#include "station/DeviceFindings.h"
#include "station/DuplicateDevices.h"
#include "station/SchedulerLogText.h"

#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString COMMON_ITEM = u"COMMON"_s;
const QString INCOMPATIBLE_TEXT = u"Incompatible DataBase! Current Database will be archived, please Restart."_s;

// Encoder connections of the schedule: patient connects, never dropped for idling.
constexpr int DEV_CONNECT_ATTEMPTS = 10;
constexpr int DEV_NO_DATA_TIMEOUT_MS = 10000;

} // namespace

TStation::TStation(QObject *AParent) : QObject(AParent)
{
    TDBM::DefaultConfig(Config);
    FDispatcher = std::make_unique<TQtMainThreadDispatcher>();
    FEvents = std::make_unique<TEventScheduler>();
    FDMgr = std::make_unique<TCustomDeviceManager>(FDispatcher.get());
    FSched = std::make_unique<TEventSchedulerThread>(*FEvents, FDispatcher.get());
    FSched->SetRecordSource(
        [this](TGroupRecordList &AGroups, TDeviceRecordList &ADevices) { Records(AGroups, ADevices); });
    // The scheduler's reports come in its own thread and are handed on without waiting: a busy
    // window never holds the schedule back.
    FSched->SetOnStatus([this](TEventSchedulerThread *, TCustomStateMachine *AContext) {
        const int state = AContext && AContext->CurrentState() ? AContext->CurrentState()->ID() : int(essIdle);
        FDispatcher->post([this, state] { SchedulerReported(state); });
    });
    FSched->SetOnLog(
        [this](TEventSchedulerThread *, TCustomState *AState, TDevicePhysicalDescriptor *ADevice, TEventEntry *) {
            if (FDBM)
                PostSchedulerLines(SchedulerLogLines(AState, ADevice, *FDBM));
        });
    FSched->SetFindingsTexts(
        [this](const TDevicePhysicalDescriptor &ADevice, QStringList &AErrors, QStringList &AWarnings) {
            // The defaults are edited in the main thread, which judges them whenever a record changes;
            // any thread reads that judgement here.
            TDefaultValueStatusSet defaults;
            {
                std::lock_guard<std::mutex> guard(FRecordsCS);
                defaults = FDefaultsFindings.value(ADevice.ID);
            }
            for (const TDeviceFinding &f : DeviceFindings(TEncoderFindings::Of(&ADevice), defaults))
                (f.Kind == TDeviceFinding::fkEncoderError ? AErrors : AWarnings) << f.Text;
        });
    FSched->SetOnNotice(
        [this](TEventSchedulerThread *, TDevicePhysicalDescriptor *ADevice, const TSchedulerNotice &ANotice) {
            if (FDBM && ADevice)
                PostSchedulerLines(SchedulerNoticeLines(ANotice, *ADevice, *FDBM));
        });
}

TStation::~TStation()
{
    if (FCompatible)
        StopAndWait();
    EndScheduler();
    ReleaseDevices();
    Close();
}

IMainThreadDispatcher *TStation::Dispatcher() const
{
    return FDispatcher.get();
}

QString TStation::Open(const QString &ARoot, TClock AClock)
{
    FClock = std::move(AClock);
    try {
        FDBM = std::make_unique<TDBM>(ARoot, FClock);
        FCompatible = FDBM->Compatible();
    } catch (const std::exception &e) {
        // No usable database at all (engine missing, folder not writable): the reason, and no file
        // touched.
        FDBM.reset();
        FCompatible = false;
        return QString::fromLocal8Bit(e.what());
    }
    if (!FCompatible)
        return INCOMPATIBLE_TEXT;

    FDBM->ReadConfig(Config);
    Config.INNER_CFG = ConfigFile::InnerFromItem(FDBM->LoadConfigItem(COMMON_ITEM));
    // Security fails closed: an item that cannot be read may have said "on", and writing "off" back
    // would lose the password for good. It stays as stored until the operator saves the settings.
    FCommonDamaged = FDBM->ConfigItemDamaged(COMMON_ITEM);
    if (FCommonDamaged)
        Config.INNER_CFG.SEC_ENABLE = true;
    FollowRepository();
    TakeRecords();
    return {};
}

void TStation::Populate()
{
    MakeDevices();
    LoadEvents();
    StartMonitoring();
}

void TStation::MakeDevices()
{
    if (!FCompatible)
        return;
    // Before the devices exist, so that every link failure names its cause in MAIN.
    FLinkLog = std::make_unique<TLinkFailureLog>(FDMgr.get(), [this](const QString &AText) { LogMain(AText); });
    for (int i = 0; i < FDBM->GetDeviceCount(); ++i)
        AddDevice(FDBM->GetDevice(i));
    TakeRecords();
}

void TStation::LoadEvents()
{
    if (!FCompatible)
        return;
    for (int i = 0; i < FDBM->GetEventCount(); ++i)
        FEvents->AddEvent(FDBM->GetEvent(i));
}

void TStation::StartMonitoring()
{
    if (!FCompatible || FStatusMonitor || !FSched)
        return;
    FStatusMonitor = std::make_unique<TStatusMonitor>(
        FSched->Snapshots(),
        [s = FSched.get()](std::function<void()> AOnPublished) { s->SetOnSnapshot(std::move(AOnPublished)); },
        GetFileVersionText(u"%d.%d.%d.%d"_s), [this](const QString &AText) { LogMain(AText); },
        [this](const QString &ATitle, const QString &AText, bool AWarning) {
            if (FNotify)
                FNotify(ATitle, AText, AWarning);
        });
    PublishIdleSnapshot();
}

TCustomDevice *TStation::AddDevice(TDevicePhysicalDescriptor *ADevice)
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
    ADevice->DevRef = dev;
    FDeviceObjects.insert(ADevice->ID, dev);
    ADevice->ReadyStatus = false;
    ADevice->ReadySet = false;
    if (FOnDeviceMade)
        FOnDeviceMade(dev, ADevice);
    return dev;
}

void TStation::FollowRepository()
{
    TRepositoryNotifier *n = FDBM->Notifier();
    // Connected before any view: a view that hears of a new record finds its device object.
    connect(n, &TRepositoryNotifier::DeviceAdded, this, [this](quint32 AID) {
        TDevicePhysicalDescriptor *rec = FDBM->FindDevice(AID);
        if (!rec)
            return;
        if (!rec->DevRef)
            AddDevice(rec);
        else if (FDMgr && FDMgr->FindDeviceByConfig(rec) != rec->DevRef)
            FDMgr->AddDevice(rec->DevRef);
    });
    connect(n, &TRepositoryNotifier::DeviceRemoved, this, [this](quint32 AID) {
        TCustomDevice *dev = FDeviceObjects.take(AID);
        if (dev && FDMgr)
            FDMgr->RemoveDevice(dev);
    });
    // The scheduler's list holds exactly the stored events.
    connect(n, &TRepositoryNotifier::EventAdded, this, [this](quint32 AID) {
        if (TEventEntry *ev = FDBM->FindEvent(qint32(AID)))
            FEvents->AddEvent(ev);
    });
    connect(n, &TRepositoryNotifier::EventRemoved, this, [this](quint32 AID) {
        for (int i = 0; i < FEvents->Count(); ++i)
            if (TEventEntry *ev = FEvents->getEvent(i); ev && ev->ID() == qint32(AID)) {
                // Out of everything the scheduler thread refers to before its owner frees it.
                if (FSched)
                    FSched->RemoveEvent(ev);
                else
                    FEvents->RemoveEvent(ev);
                break;
            }
    });
    connect(n, &TRepositoryNotifier::Changed, this, [this](TRecordKind AKind) {
        if (AKind != TRecordKind::Event)
            TakeRecords();
    });
}

void TStation::Records(TGroupRecordList &AGroups, TDeviceRecordList &ADevices)
{
    std::lock_guard<std::mutex> guard(FRecordsCS);
    AGroups = FGroupRecords;
    ADevices = FDeviceRecords;
}

void TStation::TakeRecords()
{
    TGroupRecordList groups;
    TDeviceRecordList devices;
    QHash<quint32, TDefaultValueStatusSet> defaults;
    if (FDBM) {
        for (int i = 0; i < FDBM->GetGroupCount(); ++i)
            groups.append(FDBM->GetGroup(i));
        for (int i = 0; i < FDBM->GetDeviceCount(); ++i) {
            TDevicePhysicalDescriptor *d = FDBM->GetDevice(i);
            devices.append(d);
            if (d && d->DConfig)
                defaults.insert(d->ID, d->DConfig->CheckDefaults());
        }
    }
    std::lock_guard<std::mutex> guard(FRecordsCS);
    FGroupRecords = std::move(groups);
    FDeviceRecords = std::move(devices);
    FDefaultsFindings = std::move(defaults);
}

void TStation::ApplySettings(bool AOperatorSaved)
{
    if (AOperatorSaved)
        FCommonDamaged = false;
    if (FSched)
        FSched->SetMaxRetries(Config.SCH_Max_Retries);
    if (FStatusMonitor)
        FStatusMonitor->Apply(FStatusListenArgument.value_or(Config.APP_StatusListen));
    if (FDBM && !std::exchange(FSettingsStored, false)) {
        FDBM->WriteConfig(Config);
        SaveCommonItem();
    }
}

bool TStation::StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger)
{
    if (!FDBM)
        return false;
    FDBM->StoreSettingsItem(COMMON_ITEM, ConfigFile::InnerToItem(ANext.INNER_CFG), AUserFinger);
    Config.INNER_CFG = ANext.INNER_CFG;
    FCommonDamaged = false;
    FSettingsStored = true;
    if (!FDBM->WriteConfig(ANext))
        return false;
    Config = ANext;
    return true;
}

void TStation::SaveCommonItem()
{
    if (FCommonDamaged)
        return;
    try {
        FDBM->SaveConfigItem(COMMON_ITEM, ConfigFile::InnerToItem(Config.INNER_CFG));
    } catch (const std::exception &e) {
        // The switch keeps its stored value; nothing else depends on this write.
        LogMain(u"Saving the settings item failed: "_s + QString::fromLocal8Bit(e.what()));
    }
}

TEventSchedulerState TStation::State() const
{
    return FSched ? FSched->State() : essIdle;
}

void TStation::Start()
{
    if (FSched)
        FSched->Start();
}

void TStation::Stop()
{
    if (FSched)
        FSched->Stop();
}

QStringList TStation::DisableDuplicatesAtStart()
{
    if (!FDBM || State() != essIdle)
        return {};
    QList<TDevicePhysicalDescriptor *> dups;
    FindDuplicateDevices(*FDBM, &dups, true);
    const QList<TDevicePhysicalDescriptor *> doomed = DuplicatesToDisable(*FDBM, dups);
    if (doomed.isEmpty())
        return {};
    const QStringList lines = DuplicateDeviceLines(*FDBM, doomed);
    // A refusal reaches the caller, which says it its own way; nothing is disabled then.
    FDBM->SetDevicesEnabled(doomed, false);
    for (const QString &line : lines)
        LogMain(u"Disabled at start as a duplicate: "_s + line);
    return lines;
}

void TStation::SchedulerReported(int AState)
{
    // Idle, the records are the main thread's: it takes the picture the monitoring reads.
    if (AState == essIdle)
        QMetaObject::invokeMethod(this, &TStation::PublishIdleSnapshot, Qt::QueuedConnection);
    Q_EMIT SchedulerStateChanged(AState);
    if (FIdleWait && AState == essIdle)
        FIdleWait->quit();
}

void TStation::PublishIdleSnapshot()
{
    if (!FSched || !FDBM || FSched->State() != essIdle)
        return;
    // The lists the station keeps current for the scheduler are the repository's own, in its order.
    TGroupRecordList groups;
    TDeviceRecordList devices;
    Records(groups, devices);
    FSched->PublishIdleSnapshot(groups, devices);
}

void TStation::LogMain(const QString &ALine)
{
    if (FDBM)
        FDBM->DoLog(ALine, lsMAIN);
}

void TStation::PostSchedulerLines(const QStringList &ALines)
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

void TStation::StopAndWait(const std::function<void()> &AProgress, int AProgressMs)
{
    if (!FSched)
        return;
    FSched->Stop();
    if (FSched->State() == essIdle)
        return;
    // The scheduler's own report of the idle state (through SchedulerReported) ends the wait; the
    // timer only shows progress.
    QEventLoop loop;
    FIdleWait = &loop;
    QTimer progress;
    if (AProgress) {
        QObject::connect(&progress, &QTimer::timeout, &loop, AProgress);
        progress.start(AProgressMs);
    }
    // The report may have come between Stop and here.
    if (FSched->State() != essIdle)
        loop.exec();
    FIdleWait = nullptr;
}

void TStation::EndScheduler()
{
    if (FEnded)
        return;
    FEnded = true;
    // The endpoint and the notices read the scheduler's pictures: they stop, and the endpoint's
    // thread is joined, before the scheduler goes.
    FStatusMonitor.reset();
    // The thread leaves the devices' listeners when it goes, so it goes before them.
    FSched->Terminate();
    FSched->WaitFor();
    FSched.reset();
}

void TStation::ReleaseDevices()
{
    if (FReleased)
        return;
    FReleased = true;
    EndScheduler();
    FLinkLog.reset(); // before the devices it listens to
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

void TStation::Close(const TMaintenanceSteps &ASteps, const std::function<void()> &ABeforeClose)
{
    if (FClosed)
        return;
    FClosed = true;
    ReleaseDevices();
    if (FCompatible) {
        const bool cleanDue = TDBM::TakeCleanDue(Config, FClock ? FClock() : QDateTime::currentDateTime());
        FDBM->WriteConfig(Config);
        SaveCommonItem();
        FDBM->MaintainDatabase(Config, cleanDue, ASteps);
    }
    if (FDBM)
        FDBM->DoLog(u"Stopped"_s, lsMAIN);
    if (ABeforeClose)
        ABeforeClose();
    {
        std::lock_guard<std::mutex> guard(FRecordsCS);
        FGroupRecords.clear();
        FDeviceRecords.clear();
        FDefaultsFindings.clear();
    }
    FDBM.reset();    // closes the database, writing the events back
    FEvents.reset(); // frees the events
    FDispatcher.reset();
}
