#pragma once

// Device records that describe the same physical encoder: the same "Serial Number".

#include <QList>
#include <QStringList>

class ICustomDataBaseModule;
struct TDevicePhysicalDescriptor;

// Counts the pairs (i before j, repository order) with the same non-empty serial number ignoring
// case, where j is enabled unless ASkipDisabled is false; appends each such j once to ADups.
int FindDuplicateDevices(const ICustomDataBaseModule &ARepository, QList<TDevicePhysicalDescriptor *> *ADups,
                         bool ASkipDisabled);

// The records of ADups to disable: only those that an earlier record, enabled and staying enabled,
// shares the serial number with. An encoder whose only enabled record is the later one keeps it.
QList<TDevicePhysicalDescriptor *> DuplicatesToDisable(const ICustomDataBaseModule &ARepository,
                                                       const QList<TDevicePhysicalDescriptor *> &ADups);

// One line per record of ADups naming it and the earlier record it shares its serial number with:
// "Device7 [ 10.0.0.2 : 4001 ] has the Serial Number SN1 of Device3 [ 10.0.0.1 : 4001 ]".
QStringList DuplicateDeviceLines(const ICustomDataBaseModule &ARepository,
                                 const QList<TDevicePhysicalDescriptor *> &ADups);
