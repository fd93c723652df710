#pragma once

// The repository interface: the in-memory groups, devices, events and targets that mirror the
// database, and the database file operations. Database errors are not caught here: they throw
// fb::EFbError to the caller. Lookups return null or empty lists.

#include "data/PassFinger.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TCustomDevice;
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

    virtual TGroupDescriptor *FindGroup(quint32 AID) const = 0;
    // Takes ownership of AGroup (unless a record of its ID is already listed).
    virtual void AddGroup(TGroupDescriptor *AGroup) = 0;
    virtual void RemoveGroup(TGroupDescriptor *AGroup) = 0;
    virtual void ExchangeGroup(TGroupDescriptor *AGroup1, TGroupDescriptor *AGroup2) = 0;

    virtual TDevicePhysicalDescriptor *FindDevice(const TCustomDevice *ADevice) const = 0;
    virtual TDevicePhysicalDescriptor *FindDevice(quint32 AID) const = 0;
    // Takes ownership of the device's record.
    virtual void AddDevice(TCustomDevice *ADevice) = 0;
    virtual void RemoveDevice(TCustomDevice *ADevice) = 0;
    virtual QList<TDevicePhysicalDescriptor *> FindDevices(quint32 AGroupID) const = 0;
    virtual void RemoveDevices(quint32 AGroupID) = 0;
    virtual void ExchangeDevice(TCustomDevice *ADevice1, TCustomDevice *ADevice2) = 0;

    // Returns the event's ID, or its list position + 1 when it was already listed.
    virtual qint32 AddEvent(TEventEntry *AEvent) = 0;
    // The caller frees the event.
    virtual void RemoveEvent(TEventEntry *AEvent) = 0;
    virtual TEventEntry *FindEvent(qint32 AEventID) const = 0;
    virtual QList<TEventEntry *> FindEvents(qint32 AGroupID) const = 0;
    // Frees the events it removes.
    virtual void RemoveEvents(qint32 AGroupID) = 0;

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
    // Exchanges two device records in the repository's order (as ExchangeDevice, without devices).
    virtual void ExchangeDeviceRecords(TDevicePhysicalDescriptor *ARecord1, TDevicePhysicalDescriptor *ARecord2) = 0;

    // Level 1: the maintenance fingerprint; any other: the user's.
    virtual T128BitDigest GetPassFinger(int ALevel) = 0;
    // Always stores the user fingerprint.
    virtual void StorePassFinger(int ALevel, const T128BitDigest &AFinger) = 0;

    // The backup file's path, also when the backup failed.
    virtual QString BackupDatabase(const TDbProgress &AProgress) = 0;
    virtual void RestoreDatabase(const QString &ABackupFile, const TDbProgress &AProgress, bool ADoClearBackup) = 0;
};
