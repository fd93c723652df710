#pragma once

#include <QString>
#include <QStringList>

class ICustomDataBaseModule;
class TCustomState;
struct TDevicePhysicalDescriptor;
struct TGroupDescriptor;

// The group's name, or "Group" followed by its ID when the name is empty.
QString GroupDisplayName(const TGroupDescriptor &AGroup);

// The lines one report of the scheduler (its OnLog: the state, and the device it concerns when
// there is one) adds to the scheduler log; empty for states that log nothing.
QStringList SchedulerLogLines(const TCustomState *CState, const TDevicePhysicalDescriptor *dpd,
                              const ICustomDataBaseModule &ARepository);

// "- " name, "-- Group: ", "-- Host: ", "-- Port: ".
QStringList DeviceLogLines(const TDevicePhysicalDescriptor &ADevice, const ICustomDataBaseModule &ARepository);
