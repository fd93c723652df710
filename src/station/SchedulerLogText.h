#pragma once

#include <QString>
#include <QStringList>

class ICustomDataBaseModule;
class TCustomState;
struct TDevicePhysicalDescriptor;
struct TGroupDescriptor;
struct TSchedulerNotice;

// The group's name, or "Group" followed by its ID when the name is empty.
QString GroupDisplayName(const TGroupDescriptor &AGroup);

// The lines one report of the scheduler (its OnLog: the state, and the device it concerns when
// there is one) adds to the scheduler log; empty for states that log nothing.
QStringList SchedulerLogLines(const TCustomState *CState, const TDevicePhysicalDescriptor *dpd,
                              const ICustomDataBaseModule &ARepository);

// The lines of a device going into slow retry ("Device Slow Retry: ", with its retry count and the
// time of the next attempt as hh:nn:ss) or coming back ("Device Back in Schedule: ").
QStringList SchedulerNoticeLines(const TSchedulerNotice &ANotice, const TDevicePhysicalDescriptor &ADevice,
                                 const ICustomDataBaseModule &ARepository);

// "- " name, "-- Group: ", "-- Host: ", "-- Port: ".
QStringList DeviceLogLines(const TDevicePhysicalDescriptor &ADevice, const ICustomDataBaseModule &ARepository);
