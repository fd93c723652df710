/*
 * Helpers for the device commands. They find the events whose only target is a given device,
 * disable those events and then drop every target of the device. They also compare a record's
 * address with edited values and copy a source configuration's defaults into another one.
 */
#include "ui/DeviceCommandSupport.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"

QList<TEventEntry *> EventsTargetingOnly(const ICustomDataBaseModule &ARepository, qint32 ADeviceID)
{
    QList<TEventEntry *> out;
    for (TEventTarget *t : ARepository.FindTargetsByDevice(ADeviceID)) {
        TEventEntry *ev = ARepository.FindEvent(t->FEVID);
        // An event counts only when its single target belongs to this device; the contains check
        // keeps each event from being listed twice.
        if (ev && !out.contains(ev) && ARepository.FindTargetsByEvent(ev->ID()).size() == 1)
            out.append(ev);
    }
    return out;
}

void DetachDeviceFromEvents(ICustomDataBaseModule &ARepository, qint32 ADeviceID,
                            const QList<TEventEntry *> &AToDisable)
{
    for (TEventEntry *ev : AToDisable) {
        ev->SetEnabled(false);
        ARepository.StoreEvent(ev);
    }
    // No event ID: only the device's targets go.
    ARepository.RemoveTargets(-1, ADeviceID);
}

bool DeviceAddressChanged(const TDevicePhysicalDescriptor &ADevice, const QString &AIP, int APort)
{
    return ADevice.IP != AIP || ADevice.Port != APort;
}

void CopyCloneConfig(const TDevConfig &ASource, TDevConfig &ADest)
{
    // The destination is reset first, so any property outside the copied groups keeps its reset
    // value; a property is copied only when the destination has a twin with the same ID and group.
    ADest.Defaults(-1);
    for (int i = 0; i < ASource.Count(); ++i) {
        const TConfigProperty *p = ASource.GetProp(i);
        const bool take = p->Group() == dcgDefaults || (p->Group() == dcgForm && p->ID() == dciFormParameters);
        if (take)
            if (TConfigProperty *twin = ADest.GetPropIG(p->ID(), p->Group()))
                twin->Store(p->Data(), p->DataSize());
    }
}
