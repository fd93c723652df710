#include "scheduler/SchedulerSnapshot.h"

#include <utility>

void TBatchCounters::AddDuration(double ASeconds)
{
    for (std::size_t i = 0; i < BatchDurationBounds.size(); ++i)
        if (ASeconds <= BatchDurationBounds[i])
            ++Buckets[i];
    ++Buckets.back();
    Sum += ASeconds;
    ++Count;
}

TSchedulerSnapshotHub::TSchedulerSnapshotHub() : FCurrent(std::make_shared<TSchedulerSnapshot>()) {}

void TSchedulerSnapshotHub::Publish(std::shared_ptr<const TSchedulerSnapshot> ASnapshot)
{
    if (!ASnapshot)
        return;
    // The old picture is released outside the lock: its last reader may be the one freeing it.
    std::shared_ptr<const TSchedulerSnapshot> old;
    {
        std::lock_guard<std::mutex> guard(FLock);
        old = std::exchange(FCurrent, std::move(ASnapshot));
    }
}

std::shared_ptr<const TSchedulerSnapshot> TSchedulerSnapshotHub::Current() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCurrent;
}
