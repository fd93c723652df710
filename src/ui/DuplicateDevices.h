#pragma once

// Device records that describe the same physical encoder: the same "Serial Number".

#include <QList>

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
