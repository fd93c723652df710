/*
 * Helpers for device commands: finding the events whose only target is a given device, collecting
 * event IDs, comparing an address and copying a clone's configuration.
 */
#include "station/DeviceCommandSupport.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"

QList<TEventEntry *> EventsTargetingOnly(const ICustomDataBaseModule &ARepository, qint32 ADeviceID)
{
    QList<TEventEntry *> out;
    for (TEventTarget *t : ARepository.FindTargetsByDevice(ADeviceID)) {
        TEventEntry *ev = ARepository.FindEvent(t->FEVID);
        // An event enters the list once, and only when all its targets amount to exactly one.
        if (ev && !out.contains(ev) && ARepository.FindTargetsByEvent(ev->ID()).size() == 1)
            out.append(ev);
    }
    return out;
}

QList<qint32> EventIDs(const QList<TEventEntry *> &AEvents)
{
    QList<qint32> ids;
    for (const TEventEntry *ev : AEvents)
        ids.append(ev->ID());
    return ids;
}

bool DeviceAddressChanged(const TDevicePhysicalDescriptor &ADevice, const QString &AIP, int APort)
{
    return ADevice.IP != AIP || ADevice.Port != APort;
}

void CopyCloneConfig(const TDevConfig &ASource, TDevConfig &ADest)
{
    // Defaults(-1) runs first. Then only dcgDefaults properties and the form parameters are
    // copied, and only into properties the destination already has.
    ADest.Defaults(-1);
    for (int i = 0; i < ASource.Count(); ++i) {
        const TConfigProperty *p = ASource.GetProp(i);
        const bool take = p->Group() == dcgDefaults || (p->Group() == dcgForm && p->ID() == dciFormParameters);
        if (take)
            if (TConfigProperty *twin = ADest.GetPropIG(p->ID(), p->Group()))
                twin->Store(p->Data(), p->DataSize());
    }
}
