#pragma once

// Reads a group exchange file completely and checks it before anything is created: the result is a
// plan that the repository applies in one transaction (ICustomDataBaseModule::ImportGroup).

#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace GroupExchange {

// RDS widths the imported texts are cut to, so that what the device window shows is what goes on air.
inline constexpr int PSWidth = 8;
inline constexpr int PTYNWidth = 8;
inline constexpr int DPSWidth = 64;
inline constexpr int RTWidth = 64;
inline constexpr int GroupNameLimit = 64;
inline constexpr int AddressLimit = 255;

// A group file holds one group: its devices with their defaults and a week of events. A file larger
// than this, or nested deeper, is not one, and reading it would hold the program up for nothing.
inline constexpr qint64 ImportFileLimit = 4 * 1024 * 1024;
inline constexpr int ImportDepthLimit = 32;

struct TImportDevice
{
    std::unique_ptr<TDevicePhysicalDescriptor> Record; // with its configuration
    std::optional<qint64> FileID; // the "ID" attribute; only devices that carry one can be targeted
};

struct TImportEvent
{
    std::unique_ptr<TEventEntry> Event;
    // The event's targets, each naming the device (index into TGroupImportPlan::Devices) it resolved to.
    std::vector<std::unique_ptr<TEventTarget>> Targets;
    std::vector<int> TargetDevices;
};

// Everything one file creates. Until the repository applies it, the plan owns every object; after
// a successful apply the objects belong to the repository (and the events to the scheduler list).
struct TGroupImportPlan
{
    TGroupImportPlan() = default;
    TGroupImportPlan(const TGroupImportPlan &) = delete;
    TGroupImportPlan &operator=(const TGroupImportPlan &) = delete;
    ~TGroupImportPlan();

    QString FileGroupName;             // as read, cut to 64 characters
    std::optional<bool> FileEnabled;   // the group's "Enabled" when it is an integer
    std::unique_ptr<TGroupDescriptor> Group; // name and enabled flag decided by the importer
    std::vector<TImportDevice> Devices;
    std::vector<TImportEvent> Events;
    int DroppedTargets = 0; // targets naming no device of the file

    // Filled by a successful apply: the records now owned by the repository, in file order.
    TGroupDescriptor *AppliedGroup = nullptr;
    QList<TDevicePhysicalDescriptor *> AppliedDevices;
    QList<TEventEntry *> AppliedEvents;
};

enum class TImportReadStatus
{
    Ok,
    NotAGroupFile, // no root element or no Group: nothing to do and nothing to say
    Error          // the file is refused; ErrorText names the element
};

struct TImportReadResult
{
    TImportReadStatus Status = TImportReadStatus::Error;
    QString ErrorText;
};

// Reads and checks the whole document into APlan (which must be fresh). Nothing outside APlan is
// touched; on any status but Ok, APlan holds nothing usable.
TImportReadResult ReadGroupImport(const QByteArray &AData, TGroupImportPlan &APlan);

} // namespace GroupExchange
