#pragma once

// The Firebird database module: owns the connection to "conf/tavisk.fdb" and the in-memory
// repository that mirrors it. Every change reaches the database at once, one transaction per
// change, before memory follows; CloseDB writes everything back once more.

#include "data/DataBaseModule.h"
#include "data/FbApi.h"
#include "data/RepositoryNotifier.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TDBMFB : public ICustomDataBaseModule
{
public:
    using TClock = std::function<QDateTime()>;

    // ARoot: the program's data folder ("conf/", "backup/" below it). AClock: local time now (tests
    // pass a fixed clock; the default reads the system clock).
    explicit TDBMFB(const QString &ARoot, TClock AClock = {});
    ~TDBMFB() override;
    TDBMFB(const TDBMFB &) = delete;
    TDBMFB &operator=(const TDBMFB &) = delete;

    QString DatabasePath() const;
    QString BackupFolder() const;
    bool Connected() const { return FDb.Connected(); }
    // The live connection, for maintenance statements outside the repository (and tests).
    fb::TFbDatabase &Database() { return FDb; }

    // The template carried by the program, byte for byte.
    static QByteArray TemplateBytes();
    // Writes the template to APath (creating its folder) and makes the copy writable.
    static bool WriteTemplate(const QString &APath);
    // Lock files of the embedded engine go to AFolder; only the first call in a process counts,
    // and it must come before any other database call. OpenDB uses "conf/fblock" when nobody did.
    static void InitEmbedded(const QString &ALockFolder);

    // Asked to hide a device's window while the device is removed with its group.
    std::function<void(TCustomDevice *)> OnHideDeviceForm;

    // --- ICustomDataBaseModule ---
    TGroupDescriptor *GetGroup(int AIndex) const override;
    int GetGroupCount() const override { return int(FGroups.size()); }
    TDevicePhysicalDescriptor *GetDevice(int AIndex) const override;
    int GetDeviceCount() const override { return int(FDevices.size()); }
    TEventEntry *GetEvent(int AIndex) const override;
    int GetEventCount() const override { return int(FEvents.size()); }
    TEventTarget *GetTarget(int AIndex) const override;
    int GetTargetCount() const override { return int(FTargets.size()); }

    bool Compatible() const override { return FCompatible; }
    void OpenDB() override;
    void CloseDB() override;

    QByteArray LoadConfigItem(const QString &AName) override;
    void SaveConfigItem(const QString &AName, const QByteArray &AData) override;
    static bool IsConfigItemName(const QString &AName);

    TRepositoryNotifier *Notifier() override { return &FNotifier; }

    TGroupDescriptor *FindGroup(quint32 AID) const override;
    void AddGroup(TGroupDescriptor *AGroup) override;
    void RemoveGroup(TGroupDescriptor *AGroup) override;
    void ExchangeGroup(TGroupDescriptor *AGroup1, TGroupDescriptor *AGroup2) override;
    void ChangeGroup(TGroupDescriptor *AGroup, const QString &AName, bool AEnabled) override;

    TDevicePhysicalDescriptor *FindDevice(const TCustomDevice *ADevice) const override;
    TDevicePhysicalDescriptor *FindDevice(quint32 AID) const override;
    void AddDevice(TCustomDevice *ADevice) override;
    void RemoveDevice(TCustomDevice *ADevice) override;
    QList<TDevicePhysicalDescriptor *> FindDevices(quint32 AGroupID) const override;
    void RemoveDevices(quint32 AGroupID) override;
    void ExchangeDevice(TCustomDevice *ADevice1, TCustomDevice *ADevice2) override;
    void AddDeviceRecord(TDevicePhysicalDescriptor *ARecord, TGroupDescriptor *ANewGroup = nullptr) override;
    void RemoveDeviceRecord(TDevicePhysicalDescriptor *ARecord, const QList<qint32> &ADisableEvents = {}) override;
    void ExchangeDeviceRecords(TDevicePhysicalDescriptor *ARecord1, TDevicePhysicalDescriptor *ARecord2) override;
    void ChangeDevice(TDevicePhysicalDescriptor *ADevice, const TDeviceChange &AChange,
                      TGroupDescriptor *ANewGroup = nullptr) override;
    void SetDevicesEnabled(const QList<TDevicePhysicalDescriptor *> &ADevices, bool AEnabled) override;

    qint32 AddEvent(TEventEntry *AEvent) override;
    void RemoveEvent(TEventEntry *AEvent) override;
    TEventEntry *FindEvent(qint32 AEventID) const override;
    QList<TEventEntry *> FindEvents(qint32 AGroupID) const override;
    void RemoveEvents(qint32 AGroupID) override;
    void InsertEvent(TEventEntry *AEvent, const QList<qint32> &ATargetDevices) override;
    void ChangeEvent(TEventEntry *AEvent, const TEventEntry &AValues, const QList<qint32> &ATargetDevices) override;
    void EnableEvent(TEventEntry *AEvent, bool AEnabled) override;

    qint32 AddTarget(TEventTarget *ATarget) override;
    void RemoveTarget(TEventTarget *ATarget) override;
    QList<TEventTarget *> FindTargets(qint32 AEventID, qint32 ADeviceID) const override;
    QList<TEventTarget *> FindTargetsByEvent(qint32 AEventID) const override;
    QList<TEventTarget *> FindTargetsByDevice(qint32 ADeviceID) const override;
    void RemoveTargets(qint32 AEventID, qint32 ADeviceID) override;

    void ImportGroup(GroupExchange::TGroupImportPlan &APlan) override; // in DBModuleFBImport.cpp
    void StoreGroup(const TGroupDescriptor *AGroup) override;
    void StoreDevice(const TDevicePhysicalDescriptor *ADevice) override;
    void StoreEvent(const TEventEntry *AEvent) override;

    T128BitDigest GetPassFinger(int ALevel) override;
    void StorePassFinger(int ALevel, const T128BitDigest &AFinger) override;
    void StoreSettingsItem(const QString &AName, const QByteArray &AData,
                           const std::optional<T128BitDigest> &AUserFinger) override;
    QString TakeCommitNote() override { return std::exchange(FCommitNote, QString()); }
    bool NeedsAttention() const override { return FNeedsAttention; }
    bool Recover(QString &AReason) override;

    QString BackupDatabase(const TDbProgress &AProgress) override;
    void RestoreDatabase(const QString &ABackupFile, const TDbProgress &AProgress, bool ADoClearBackup) override;
    // True when ABackupFile is a backup this module finished without an error.
    bool BackupCompleted(const QString &ABackupFile) const;

    const QList<TStrCacheRecord> &StrCache() const { return FStrCache; }

    // What the last load found wrong in the stored rows, for the log.
    const QStringList &LoadFindings() const { return FLoadFindings; }
    // A device whose stored configuration could not be read: its row is never written over, until
    // the operator's new defaults replace it (ReplaceUnreadableConfig, then the record is saved).
    bool ConfigUnreadable(quint32 ADeviceID) const;
    void ReplaceUnreadableConfig(quint32 ADeviceID);

private:
    void Connect();
    void Disconnect() noexcept;

    // Where memory stands to the change being stored when a commit's outcome is unknown: behind it
    // (the commands change memory after the commit), ahead of it (a window's write-through), or
    // not holding it at all (the configuration row: AStoredIf tells from the file).
    enum class TMemoryStands
    {
        Behind,
        Ahead,
    };
    // Sets where memory stands for the writes of one call, and back.
    class TMemoryScope
    {
    public:
        TMemoryScope(TDBMFB &ARepository, TMemoryStands AStands, std::function<bool(TDBMFB &)> AStoredIf = {})
            : FRepository(ARepository), FStands(std::exchange(ARepository.FMemoryStands, AStands)),
              FStoredIf(std::exchange(ARepository.FStoredIf, std::move(AStoredIf)))
        {
        }
        ~TMemoryScope()
        {
            FRepository.FMemoryStands = FStands;
            FRepository.FStoredIf = std::move(FStoredIf);
        }
        TMemoryScope(const TMemoryScope &) = delete;
        TMemoryScope &operator=(const TMemoryScope &) = delete;

    private:
        TDBMFB &FRepository;
        TMemoryStands FStands;
        std::function<bool(TDBMFB &)> FStoredIf;
    };
    // The commit's outcome, from the file: the connection is closed, so the engine writes out or
    // drops what it held in its cache; the file is loaded again through a new connection, as a
    // restart would, and compared with memory; then the connection is opened again.
    bool SettleCommit(const fb::EFbError &AError);
    // True/false: the file holds the change or not; no value: it could not be read (AReason).
    std::optional<bool> ReadBack(QString &AReason);
    bool SameRecords(const TDBMFB &AOther) const;
    void NeedAttention(const QString &AReason);
    qint64 Now() const;
    QString Stamp() const;
    void RunService(const std::function<void(fb::TFbService &)> &AStart, const TDbProgress &AProgress, bool &AOk);

    void LoadRepository();
    void SaveRepository();
    void FreeDeviceRecord(TDevicePhysicalDescriptor *ARecord);
    void StoreDeviceRows(const TDevicePhysicalDescriptor *ADevice, qsizetype APosition);

    // Statements only, inside the caller's transaction; memory is not touched.
    qint32 WriteNewGroup(const TGroupDescriptor &AGroup, qint64 APosition);
    // A group stored in the transaction of the record that goes into it: usable when it is not
    // listed yet; taken into the list (and announced) once that transaction is committed.
    bool IsNewGroup(const TGroupDescriptor *AGroup) const;
    void KeepNewGroup(TGroupDescriptor *AGroup, qint32 AID);
    qint32 WriteNewDevice(const TDevicePhysicalDescriptor &ADevice, qint64 APosition);
    void WriteDeviceRow(const TDevicePhysicalDescriptor &ADevice, qint64 APosition);
    void WriteGroupRow(const TGroupDescriptor &AGroup, qint64 APosition);
    void WriteConfig(qint64 AOwner, const QByteArray &AConfig);
    void WriteDeleteDevice(qint64 AID);
    void WriteDeleteEvent(qint64 AID);
    void WriteEventRow(const TEventEntry &AEvent);
    qint32 WriteNewEvent(TEventEntry &AEvent);
    qint32 WriteNewTarget(qint32 AEventID, qint32 ADeviceID);
    void WriteDisableEvents(const QList<qint32> &AEventIDs);

    // Memory only, after a commit; never throws.
    void DropDevice(TDevicePhysicalDescriptor *ARecord);
    void DropEvent(TEventEntry *AEvent);
    void DropTargetsOf(qint32 AEventID, qint32 ADeviceID);
    void DisableInMemory(const QList<qint32> &AEventIDs);
    void Announce(TRecordKind AKind, quint32 AID, TRecordChange AChange);

    QString FRoot;
    TClock FClock;
    fb::TFbDatabase FDb;
    bool FCompatible = false;
    bool FIncompatible = false; // the version check ran and found another version
    bool FSettleCommits = false; // between the load and the close
    TMemoryStands FMemoryStands = TMemoryStands::Behind;
    std::function<bool(TDBMFB &AFile)> FStoredIf; // the configuration row's writes
    bool FNeedsAttention = false;
    QString FCommitNote;
    QSet<QString> FCompletedBackups;

    QList<TGroupDescriptor *> FGroups;
    QList<TDevicePhysicalDescriptor *> FDevices;
    QList<TStrCacheRecord> FStrCache;
    QList<TEventEntry *> FEvents;
    QList<TEventTarget *> FTargets;
    // Takes an event that leaves the repository out of every device's carried events.
    void ForgetEvent(const TEventEntry *AEvent);

    QSet<quint32> FUnreadableConfigs;
    QStringList FLoadFindings;
    TRepositoryNotifier FNotifier;
};
