#pragma once

// The repository interface: the in-memory groups, devices, events and targets that mirror the
// database, and the database file operations. Database errors are not caught here: they throw
// EDbError (data/DbError.h) to the caller. Lookups return null or empty lists.
//
// Every change is one transaction: it is checked, written, committed, and only then made in memory
// and announced through Notifier(). A failure throws and leaves memory as it was.

#include "data/PassFinger.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class TCustomDevice;
class TRepositoryNotifier;
class TEventEntry;
class TEventTarget;
struct TGroupDescriptor;
struct TDevicePhysicalDescriptor;
namespace GroupExchange {
struct TGroupImportPlan;
}

struct TStrCacheRecord
{
    qint32 ID = 0;
    QString Name;
};

// The new values of a device record, stored by ChangeDevice.
struct TDeviceChange
{
    quint32 GroupID = 0;
    QString IP;
    qint32 Port = 0;
    bool Enabled = true;
    // Every configuration value back to "not set" (another address may be another encoder).
    bool ResetConfig = false;
    // The device's event targets go, and these events are disabled: they would be left without
    // targets, which means every device of their group.
    bool DetachTargets = false;
    QList<qint32> DisableEvents;

    // The record's own values, nothing reset or detached: the start of a change.
    static TDeviceChange Of(const TDevicePhysicalDescriptor &ADevice);
};

// Called while a backup or restore runs, at most every 500 ms.
using TDbProgress = std::function<void()>;

class ICustomDataBaseModule
{
public:
    virtual ~ICustomDataBaseModule() = default;

    virtual TGroupDescriptor *GetGroup(int AIndex) const = 0;
    virtual int GetGroupCount() const = 0;
    virtual TDevicePhysicalDescriptor *GetDevice(int AIndex) const = 0;
    virtual int GetDeviceCount() const = 0;
    virtual TEventEntry *GetEvent(int AIndex) const = 0;
    virtual int GetEventCount() const = 0;
    virtual TEventTarget *GetTarget(int AIndex) const = 0;
    virtual int GetTargetCount() const = 0;

    virtual bool Compatible() const = 0;
    virtual void OpenDB() = 0;
    virtual void CloseDB() = 0;

    // Named items of the CONFIG row; only the item columns ("COMMON", "MAP") are accepted.
    virtual QByteArray LoadConfigItem(const QString &AName) = 0;
    virtual void SaveConfigItem(const QString &AName, const QByteArray &AData) = 0;

    // Announces every stored change; owned by the repository.
    virtual TRepositoryNotifier *Notifier() = 0;

    virtual TGroupDescriptor *FindGroup(quint32 AID) const = 0;
    // Takes ownership of AGroup once it is stored (unless a record of its ID is already listed);
    // when the insert fails the caller still owns it.
    virtual void AddGroup(TGroupDescriptor *AGroup) = 0;
    // With its devices, their targets, its events and their targets.
    virtual void RemoveGroup(TGroupDescriptor *AGroup) = 0;
    // Both positions are stored.
    virtual void ExchangeGroup(TGroupDescriptor *AGroup1, TGroupDescriptor *AGroup2) = 0;
    virtual void ChangeGroup(TGroupDescriptor *AGroup, const QString &AName, bool AEnabled) = 0;

    virtual TDevicePhysicalDescriptor *FindDevice(const TCustomDevice *ADevice) const = 0;
    virtual TDevicePhysicalDescriptor *FindDevice(quint32 AID) const = 0;
    // Takes ownership of the device's record.
    virtual void AddDevice(TCustomDevice *ADevice) = 0;
    virtual void RemoveDevice(TCustomDevice *ADevice) = 0;
    virtual QList<TDevicePhysicalDescriptor *> FindDevices(quint32 AGroupID) const = 0;
    virtual void RemoveDevices(quint32 AGroupID) = 0;
    virtual void ExchangeDevice(TCustomDevice *ADevice1, TCustomDevice *ADevice2) = 0;
    // A record without a device object: the row and its configuration in one transaction. Takes
    // ownership once stored; when the insert fails the caller still owns it. ANewGroup, when given,
    // is a group not yet stored that the record goes into: it is stored first, in the same
    // transaction, and owned likewise.
    virtual void AddDeviceRecord(TDevicePhysicalDescriptor *ARecord, TGroupDescriptor *ANewGroup = nullptr) = 0;
    // The row, its configuration and its targets go; ADisableEvents are disabled in the same
    // transaction.
    virtual void RemoveDeviceRecord(TDevicePhysicalDescriptor *ARecord, const QList<qint32> &ADisableEvents = {}) = 0;
    // A device that moves to another group changes places with the last record of the order. With
    // ANewGroup the device moves into that group, stored in the same transaction (AChange.GroupID
    // is then not read); the repository owns the group once stored.
    virtual void ChangeDevice(TDevicePhysicalDescriptor *ADevice, const TDeviceChange &AChange,
                              TGroupDescriptor *ANewGroup = nullptr) = 0;
    virtual void SetDevicesEnabled(const QList<TDevicePhysicalDescriptor *> &ADevices, bool AEnabled) = 0;

    // Returns the event's ID, or its list position + 1 when it was already listed.
    virtual qint32 AddEvent(TEventEntry *AEvent) = 0;
    // The caller frees the event.
    virtual void RemoveEvent(TEventEntry *AEvent) = 0;
    virtual TEventEntry *FindEvent(qint32 AEventID) const = 0;
    virtual QList<TEventEntry *> FindEvents(qint32 AGroupID) const = 0;
    // Frees the events it removes.
    virtual void RemoveEvents(qint32 AGroupID) = 0;
    // A new event (not listed yet) with one target per device ID, in one transaction. Listed once
    // stored; the caller keeps the event when it fails.
    virtual void InsertEvent(TEventEntry *AEvent, const QList<qint32> &ATargetDevices) = 0;
    // AEvent takes AValues' values (all but its ID) and exactly these targets, the old ones
    // replaced in the same transaction.
    virtual void ChangeEvent(TEventEntry *AEvent, const TEventEntry &AValues, const QList<qint32> &ATargetDevices) = 0;
    virtual void EnableEvent(TEventEntry *AEvent, bool AEnabled) = 0;

    // Takes ownership; returns the target's ID, or its list position + 1 when already listed.
    virtual qint32 AddTarget(TEventTarget *ATarget) = 0;
    virtual void RemoveTarget(TEventTarget *ATarget) = 0;
    virtual QList<TEventTarget *> FindTargets(qint32 AEventID, qint32 ADeviceID) const = 0;
    virtual QList<TEventTarget *> FindTargetsByEvent(qint32 AEventID) const = 0;
    virtual QList<TEventTarget *> FindTargetsByDevice(qint32 ADeviceID) const = 0;
    virtual void RemoveTargets(qint32 AEventID, qint32 ADeviceID) = 0;

    // Stores the plan's group, devices with their configurations, events with their streams and
    // targets in one transaction, then lists them (the plan's Applied* fields name them). A database
    // error rolls everything back, leaves the lists as they were and throws.
    virtual void ImportGroup(GroupExchange::TGroupImportPlan &APlan) = 0;

    // Write-through: each stores one changed record at once, in its own transaction, so an edit
    // survives a crash or a kill. The record must already be listed (added); others are ignored.
    virtual void StoreGroup(const TGroupDescriptor *AGroup) = 0;
    // The device row with its position and its configuration.
    virtual void StoreDevice(const TDevicePhysicalDescriptor *ADevice) = 0;
    // The event row with its stream form, and the rows of its targets.
    virtual void StoreEvent(const TEventEntry *AEvent) = 0;
    // Exchanges two device records in the repository's order (as ExchangeDevice, without devices);
    // both positions are stored.
    virtual void ExchangeDeviceRecords(TDevicePhysicalDescriptor *ARecord1, TDevicePhysicalDescriptor *ARecord2) = 0;

    // Level 1: the maintenance fingerprint; any other: the user's.
    virtual T128BitDigest GetPassFinger(int ALevel) = 0;
    // Always stores the user fingerprint.
    virtual void StorePassFinger(int ALevel, const T128BitDigest &AFinger) = 0;
    // After a commit that the disk reported as failed, the database was read back and held the
    // change, so it was kept: what to tell the operator (empty: nothing of the kind since the last
    // call).
    virtual QString TakeCommitNote() = 0;
    // The database could not be read back after such a commit: no change is accepted until it can.
    // Recover reads it again; true when it can be read and holds what memory holds.
    virtual bool NeedsAttention() const = 0;
    virtual bool Recover(QString &AReason) = 0;
    // A configuration item and, when given, a new user fingerprint, in one transaction.
    virtual void StoreSettingsItem(const QString &AName, const QByteArray &AData,
                                   const std::optional<T128BitDigest> &AUserFinger) = 0;

    // The backup file's path, also when the backup failed.
    virtual QString BackupDatabase(const TDbProgress &AProgress) = 0;
    virtual void RestoreDatabase(const QString &ABackupFile, const TDbProgress &AProgress, bool ADoClearBackup) = 0;
};
