#pragma once

// The application data module: the one object through which the rest of the program reaches
// persistent state. It owns the database module and forwards every repository call to it, reads
// and writes the settings file and writes the logs.

#include "data/AppLog.h"
#include "data/ConfigData.h"
#include "data/DBModuleFB.h"

#include <QSet>

#include <functional>
#include <memory>

// What the close's maintenance tells the splash window: a stage begins (its text), the service
// is still working, the stage ended.
struct TMaintenanceSteps
{
    std::function<void(const QString &)> Stage;
    TDbProgress Progress;
    std::function<void()> StageDone;
};

class TDBM : public ICustomDataBaseModule
{
public:
    // ARoot: the program's data folder (see AppDataRoot). Opens the database; its errors throw.
    explicit TDBM(const QString &ARoot, TDBMFB::TClock AClock = {});
    // Closes the database, which writes the repository back.
    ~TDBM() override;
    TDBM(const TDBM &) = delete;
    TDBM &operator=(const TDBM &) = delete;

    ICustomDataBaseModule *CDBM() const { return FCDBM.get(); }
    TDBMFB *Module() const { return FCDBM.get(); }
    QString ConfigFileName() const;

    void ReadConfig(TConfigData &AConfig) const;
    bool WriteConfig(const TConfigData &AConfig) const;
    static void DefaultConfig(TConfigData &AConfig);
    void DoLog(const QString &AMsg, TLogSection ASection);
    void DoLog(const QString &AMsg, TLogSection ASection, const QDateTime &AAt) { FLog.DoLog(AMsg, ASection, AAt); }
    QDateTime LogNow() const { return FLog.Now(); }

    // Whether the close cleans the database this time (every MAINT_CleanDays days); a due clean is
    // stamped into AConfig's MAINT_LastClean.
    static bool TakeCleanDue(TConfigData &AConfig, const QDateTime &ANow);
    // The close's maintenance: a backup when the settings ask for backups or cleans, then, when
    // ACleanDue, the clean (the database restored from that backup, which is refused unless the
    // backup finished). A failure is logged and leaves the database as it is.
    void MaintainDatabase(const TConfigData &AConfig, bool ACleanDue, const TMaintenanceSteps &ASteps);

    // --- forwarded to the database module ---
    TGroupDescriptor *GetGroup(int AIndex) const override { return FCDBM->GetGroup(AIndex); }
    int GetGroupCount() const override { return FCDBM->GetGroupCount(); }
    TDevicePhysicalDescriptor *GetDevice(int AIndex) const override { return FCDBM->GetDevice(AIndex); }
    int GetDeviceCount() const override { return FCDBM->GetDeviceCount(); }
    TEventEntry *GetEvent(int AIndex) const override { return FCDBM->GetEvent(AIndex); }
    int GetEventCount() const override { return FCDBM->GetEventCount(); }
    TEventTarget *GetTarget(int AIndex) const override { return FCDBM->GetTarget(AIndex); }
    int GetTargetCount() const override { return FCDBM->GetTargetCount(); }
    bool Compatible() const override { return FCDBM->Compatible(); }
    void OpenDB() override { FCDBM->OpenDB(); }
    void CloseDB() override { FCDBM->CloseDB(); }
    // A damaged or oversized item is logged and read as absent; ConfigItemDamaged tells it from an
    // item that is really absent.
    QByteArray LoadConfigItem(const QString &AName) override;
    bool ConfigItemDamaged(const QString &AName) const { return FDamagedItems.contains(AName.toUpper()); }
    void SaveConfigItem(const QString &AName, const QByteArray &AData) override { FCDBM->SaveConfigItem(AName, AData); }
    TRepositoryNotifier *Notifier() override { return FCDBM->Notifier(); }
    TGroupDescriptor *FindGroup(quint32 AID) const override { return FCDBM->FindGroup(AID); }
    void ChangeGroup(TGroupDescriptor *AGroup, const QString &AName, bool AEnabled) override
    {
        FCDBM->ChangeGroup(AGroup, AName, AEnabled);
    }
    void AddDeviceRecord(TDevicePhysicalDescriptor *ARecord, TGroupDescriptor *ANewGroup = nullptr) override
    {
        FCDBM->AddDeviceRecord(ARecord, ANewGroup);
    }
    void RemoveDeviceRecord(TDevicePhysicalDescriptor *ARecord, const QList<qint32> &ADisableEvents = {}) override
    {
        FCDBM->RemoveDeviceRecord(ARecord, ADisableEvents);
    }
    void ChangeDevice(TDevicePhysicalDescriptor *ADevice, const TDeviceChange &AChange,
                      TGroupDescriptor *ANewGroup = nullptr) override
    {
        FCDBM->ChangeDevice(ADevice, AChange, ANewGroup);
    }
    void SetDevicesEnabled(const QList<TDevicePhysicalDescriptor *> &ADevices, bool AEnabled) override
    {
        FCDBM->SetDevicesEnabled(ADevices, AEnabled);
    }
    void InsertEvent(TEventEntry *AEvent, const QList<qint32> &ATargetDevices) override
    {
        FCDBM->InsertEvent(AEvent, ATargetDevices);
    }
    void ChangeEvent(TEventEntry *AEvent, const TEventEntry &AValues, const QList<qint32> &ATargetDevices) override
    {
        FCDBM->ChangeEvent(AEvent, AValues, ATargetDevices);
    }
    void EnableEvent(TEventEntry *AEvent, bool AEnabled) override { FCDBM->EnableEvent(AEvent, AEnabled); }
    void AddGroup(TGroupDescriptor *AGroup) override { FCDBM->AddGroup(AGroup); }
    void RemoveGroup(TGroupDescriptor *AGroup) override { FCDBM->RemoveGroup(AGroup); }
    void ExchangeGroup(TGroupDescriptor *A1, TGroupDescriptor *A2) override { FCDBM->ExchangeGroup(A1, A2); }
    TDevicePhysicalDescriptor *FindDevice(const TCustomDevice *ADevice) const override
    {
        return FCDBM->FindDevice(ADevice);
    }
    TDevicePhysicalDescriptor *FindDevice(quint32 AID) const override { return FCDBM->FindDevice(AID); }
    void AddDevice(TCustomDevice *ADevice) override { FCDBM->AddDevice(ADevice); }
    void RemoveDevice(TCustomDevice *ADevice) override { FCDBM->RemoveDevice(ADevice); }
    QList<TDevicePhysicalDescriptor *> FindDevices(quint32 AGroupID) const override
    {
        return FCDBM->FindDevices(AGroupID);
    }
    void RemoveDevices(quint32 AGroupID) override { FCDBM->RemoveDevices(AGroupID); }
    void ExchangeDevice(TCustomDevice *A1, TCustomDevice *A2) override { FCDBM->ExchangeDevice(A1, A2); }
    qint32 AddEvent(TEventEntry *AEvent) override { return FCDBM->AddEvent(AEvent); }
    void RemoveEvent(TEventEntry *AEvent) override { FCDBM->RemoveEvent(AEvent); }
    TEventEntry *FindEvent(qint32 AEventID) const override { return FCDBM->FindEvent(AEventID); }
    QList<TEventEntry *> FindEvents(qint32 AGroupID) const override { return FCDBM->FindEvents(AGroupID); }
    void RemoveEvents(qint32 AGroupID) override { FCDBM->RemoveEvents(AGroupID); }
    qint32 AddTarget(TEventTarget *ATarget) override { return FCDBM->AddTarget(ATarget); }
    void RemoveTarget(TEventTarget *ATarget) override { FCDBM->RemoveTarget(ATarget); }
    QList<TEventTarget *> FindTargets(qint32 AEventID, qint32 ADeviceID) const override
    {
        return FCDBM->FindTargets(AEventID, ADeviceID);
    }
    QList<TEventTarget *> FindTargetsByEvent(qint32 AEventID) const override
    {
        return FCDBM->FindTargetsByEvent(AEventID);
    }
    QList<TEventTarget *> FindTargetsByDevice(qint32 ADeviceID) const override
    {
        return FCDBM->FindTargetsByDevice(ADeviceID);
    }
    void RemoveTargets(qint32 AEventID, qint32 ADeviceID) override { FCDBM->RemoveTargets(AEventID, ADeviceID); }
    void ImportGroup(GroupExchange::TGroupImportPlan &APlan) override { FCDBM->ImportGroup(APlan); }
    void StoreGroup(const TGroupDescriptor *AGroup) override { FCDBM->StoreGroup(AGroup); }
    void StoreDevice(const TDevicePhysicalDescriptor *ADevice) override { FCDBM->StoreDevice(ADevice); }
    void StoreEvent(const TEventEntry *AEvent) override { FCDBM->StoreEvent(AEvent); }
    void ExchangeDeviceRecords(TDevicePhysicalDescriptor *A1, TDevicePhysicalDescriptor *A2) override
    {
        FCDBM->ExchangeDeviceRecords(A1, A2);
    }
    T128BitDigest GetPassFinger(int ALevel) override { return FCDBM->GetPassFinger(ALevel); }
    void StorePassFinger(int ALevel, const T128BitDigest &AFinger) override { FCDBM->StorePassFinger(ALevel, AFinger); }
    QString TakeCommitNote() override { return FCDBM->TakeCommitNote(); }
    bool NeedsAttention() const override { return FCDBM->NeedsAttention(); }
    bool Recover(QString &AReason) override { return FCDBM->Recover(AReason); }
    // Stored: the item reads as it was written from now on.
    void StoreSettingsItem(const QString &AName, const QByteArray &AData,
                           const std::optional<T128BitDigest> &AUserFinger) override
    {
        FCDBM->StoreSettingsItem(AName, AData, AUserFinger);
        FDamagedItems.remove(AName.toUpper());
    }
    QString BackupDatabase(const TDbProgress &AProgress) override { return FCDBM->BackupDatabase(AProgress); }
    void RestoreDatabase(const QString &ABackupFile, const TDbProgress &AProgress, bool ADoClearBackup) override
    {
        FCDBM->RestoreDatabase(ABackupFile, AProgress, ADoClearBackup);
    }

private:
    QString FRoot;
    std::unique_ptr<TDBMFB> FCDBM;
    TAppLog FLog;
    QSet<QString> FDamagedItems;
};
