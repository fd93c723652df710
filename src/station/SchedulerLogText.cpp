/*
 * Builds the scheduler log's text for its reports: started and stopped, a device connection error,
 * task start and task completion, and slow-retry notices. Each device block opens with
 * DeviceLogLines (name, group, host, port), followed by the lines of that report. Encoder findings
 * come from DeviceFindings: all of them after a connection error, only warnings after a
 * completion. The functions only build strings from the records as they are at the call, and write
 * nothing.
 */
#include "station/SchedulerLogText.h"

#include "_conn/Conn.h"
#include "_conn/dev.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/SchedulerThread.h"
#include "station/DeviceFindings.h"

using namespace Qt::StringLiterals;

namespace {

QString TaskTypeLine(const TDevicePhysicalDescriptor &ADevice)
{
    QString type = u"Undefined"_s;
    // Any LastTaskID other than 1 or 2 reads "Undefined".
    if (ADevice.LastTaskID == 1)
        type = u"Default Values"_s;
    else if (ADevice.LastTaskID == 2)
        type = u"Event Values"_s;
    return u"-- Task Type: "_s + type;
}

QString TaskValues(const TDevicePhysicalDescriptor &ADevice)
{
    // Empty when the matching source is absent: no config, or no non-null last event.
    if (ADevice.LastTaskID == 1 && ADevice.DConfig)
        return ADevice.DConfig->ToString(dcgDefaults);
    if (ADevice.LastTaskID == 2 && !ADevice.LastEvents.isEmpty() && ADevice.LastEvents.last())
        return ADevice.LastEvents.last()->ToString();
    return {};
}

} // namespace

QString GroupDisplayName(const TGroupDescriptor &AGroup)
{
    // ID 5 with an empty name gives "Group5".
    return AGroup.Name.isEmpty() ? u"Group"_s + QString::number(AGroup.ID) : AGroup.Name;
}

QStringList DeviceLogLines(const TDevicePhysicalDescriptor &ADevice, const ICustomDataBaseModule &ARepository)
{
    QString group;
    // An unknown group ID leaves the group line as "-- Group: " with nothing after it.
    if (const TGroupDescriptor *g = ARepository.FindGroup(ADevice.GROUPID))
        group = GroupDisplayName(*g);
    // The connection holds the address the batch actually used; a record without a device has only its own.
    QString host = ADevice.IP;
    int port = ADevice.Port;
    // Each connection property overrides the record's value only when the connection has it.
    if (ADevice.DevRef && ADevice.DevRef->Conn()) {
        if (const TConnProp *p = ADevice.DevRef->Conn()->GetPropS(u"HOST"_s))
            host = p->AsString();
        if (const TConnProp *p = ADevice.DevRef->Conn()->GetPropS(u"PORT"_s))
            port = p->AsInteger();
    }
    return {u"- "_s + DeviceDisplayName(ADevice), u"-- Group: "_s + group, u"-- Host: "_s + host,
            u"-- Port: "_s + QString::number(port)};
}

QStringList SchedulerNoticeLines(const TSchedulerNotice &ANotice, const TDevicePhysicalDescriptor &ADevice,
                                 const ICustomDataBaseModule &ARepository)
{
    // A back-in-schedule notice carries only the device block.
    if (ANotice.Kind == snBack)
        return QStringList{u"Device Back in Schedule: "_s} + DeviceLogLines(ADevice, ARepository);
    // Splits NextAttemptSecond into two-digit, zero-padded parts: 3725 gives 01:02:05. Hours do
    // not wrap, so 90000 gives 25:00:00.
    const int s = ANotice.NextAttemptSecond;
    const QString at = QStringLiteral("%1:%2:%3")
                           .arg(s / 3600, 2, 10, QLatin1Char('0'))
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringList{u"Device Slow Retry: "_s} + DeviceLogLines(ADevice, ARepository) +
           QStringList{u"-- Retry:  "_s + QString::number(ADevice.Retries), u"-- Next Attempt: "_s + at};
}

QStringList SchedulerLogLines(const TCustomState *CState, const TDevicePhysicalDescriptor *dpd,
                              const ICustomDataBaseModule &ARepository)
{
    QStringList out;
    if (!CState)
        return out;
    // Only these five states log anything. The device states also log nothing without a device.
    switch (CState->ID()) {
    case essStart:
        out << u"Started"_s;
        break;
    case essStopped:
        out << u"Stopped"_s;
        break;
    case essDevicesCheck:
        if (!dpd)
            break;
        out << u"Device Connection Error: "_s << DeviceLogLines(*dpd, ARepository);
        // The retry line appears only once at least one retry has happened.
        if (dpd->Retries > 0)
            out << u"-- Retry:  "_s + QString::number(dpd->Retries);
        out << EncoderFindingLogLines(TEncoderFindings::Of(dpd), false);
        break;
    case essDevicesReady:
        if (!dpd)
            break;
        out << u"Device Task Start: "_s << DeviceLogLines(*dpd, ARepository) << TaskTypeLine(*dpd);
        break;
    case essDevicesWaitSet: {
        // The wait-set state takes its devices from the context's data. With no context or no list
        // it logs nothing.
        const auto *list = CState->Context() ? static_cast<const TDeviceRecordList *>(CState->Context()->Data())
                                             : nullptr;
        if (!list)
            break;
        for (const TDevicePhysicalDescriptor *d : *list) {
            if (!d)
                continue;
            out << u"Device Task Completion: "_s << DeviceLogLines(*d, ARepository) << TaskTypeLine(*d);
            // Task values are logged only when the device's ready flag is set.
            if (d->ReadySet.load())
                out << u"-- Task Status: Completed"_s << u"-- Task Values: "_s + TaskValues(*d);
            else
                out << u"-- Task Status: NOT Completed"_s;
            out << EncoderFindingLogLines(TEncoderFindings::Of(d), true);
        }
        break;
    }
    default:
        break;
    }
    return out;
}
