#pragma once

// The steps the device commands share: which events lose their last target when a device leaves
// its group or goes, detaching the device from the events, what counts as an address change, and
// what a clone takes over from its source.

#include "data/DataBaseModule.h"

#include <QList>
#include <QString>

class ICustomDataBaseModule;
class TDevConfig;
class TEventEntry;
struct TDevicePhysicalDescriptor;

// Events that target ADeviceID and no other device: without it they would run for every device of
// their group.
QList<TEventEntry *> EventsTargetingOnly(const ICustomDataBaseModule &ARepository, qint32 ADeviceID);

// The IDs of the events, for a change that disables them.
QList<qint32> EventIDs(const QList<TEventEntry *> &AEvents);


// The address counts as changed when the text (letter case included) or the port differs.
bool DeviceAddressChanged(const TDevicePhysicalDescriptor &ADevice, const QString &AIP, int APort);

// A clone is another encoder: it takes over the operator's defaults and the window placement only.
// Its identity and read values start empty, so its first inspection reads them fresh instead of
// failing on a serial number that belongs to the source.
void CopyCloneConfig(const TDevConfig &ASource, TDevConfig &ADest);
