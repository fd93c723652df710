#pragma once

// The scheduler's records as the station hands them over: both lists taken now, in the test's own
// thread, and copied out to the scheduler thread at its start and stop without waiting for anybody.

#include "data/DataBaseModule.h"
#include "scheduler/SchedulerThread.h"

namespace testrun {

inline TSchedulerRecordSource FixedRecords(TGroupRecordList AGroups, TDeviceRecordList ADevices)
{
    return [AGroups = std::move(AGroups), ADevices = std::move(ADevices)](TGroupRecordList &AOutGroups,
                                                                          TDeviceRecordList &AOutDevices) {
        AOutGroups = AGroups;
        AOutDevices = ADevices;
    };
}

// Every record of ARepository, in its order, as it is now.
inline TSchedulerRecordSource RecordsOf(const ICustomDataBaseModule &ARepository)
{
    TGroupRecordList groups;
    TDeviceRecordList devices;
    for (int i = 0; i < ARepository.GetGroupCount(); ++i)
        groups.append(ARepository.GetGroup(i));
    for (int i = 0; i < ARepository.GetDeviceCount(); ++i)
        devices.append(ARepository.GetDevice(i));
    return FixedRecords(std::move(groups), std::move(devices));
}

} // namespace testrun
