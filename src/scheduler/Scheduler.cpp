#include "scheduler/Scheduler.h"

#include <mutex>

#include <algorithm>

namespace {
// Sort keys: group (signed), weekday, start, target count. Starts are always normalised, so the
// doubles compare exactly like their seconds.
bool EventLess(const TEventEntry *a, const TEventEntry *b)
{
    if (a->GID() != b->GID())
        return a->GID() < b->GID();
    if (a->Day() != b->Day())
        return a->Day() < b->Day();
    if (a->StartTime() != b->StartTime())
        return a->StartTime() < b->StartTime();
    return a->TargetCount() < b->TargetCount();
}

constexpr int DayEnd = EventTime::SecsPerDay - 30; // 23:59:30
} // namespace

TEventScheduler::TEventScheduler() = default;

TEventScheduler::~TEventScheduler()
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    // Taken out first: the event's destructor then finds nothing to remove, whoever it thinks owns it.
    while (!FEvents.isEmpty())
        delete FEvents.takeLast();
}

qsizetype TEventScheduler::InsertPos(const TEventEntry *AEvent) const
{
    return std::upper_bound(FEvents.cbegin(), FEvents.cend(), AEvent, EventLess) - FEvents.cbegin();
}

std::pair<qsizetype, qsizetype> TEventScheduler::GroupRange(qint32 AGID, quint8 ADay) const
{
    auto first = std::lower_bound(FEvents.cbegin(), FEvents.cend(), AGID, [ADay](const TEventEntry *e, qint32 gid) {
        return e->GID() < gid || (e->GID() == gid && ADay != 255 && e->Day() < ADay);
    });
    auto last = std::upper_bound(first, FEvents.cend(), AGID, [ADay](qint32 gid, const TEventEntry *e) {
        return gid < e->GID() || (gid == e->GID() && ADay != 255 && ADay < e->Day());
    });
    return {first - FEvents.cbegin(), last - FEvents.cbegin()};
}

TEventEntry *TEventScheduler::AddEvent(TEventEntry *AEvent)
{
    if (!AEvent)
        return new TEventEntry(this, -1); // the constructor comes back here with the event
    {
        std::lock_guard<std::recursive_mutex> lock(FCS);
        if (!FEvents.contains(AEvent))
            FEvents.insert(InsertPos(AEvent), AEvent);
    }
    // Leaves the previous owner's list; for this list it is a no-op once the owner is set.
    AEvent->SetOwner(this);
    return AEvent;
}

void TEventScheduler::RemoveEvent(TEventEntry *AEvent)
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    FEvents.removeOne(AEvent);
}

void TEventScheduler::ItemChanged(TEventEntry *AEvent)
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    // Every other event is still in order, so moving this one to its place restores the order.
    const qsizetype index = FEvents.indexOf(AEvent);
    if (index < 0)
        return;
    FEvents.removeAt(index);
    FEvents.insert(InsertPos(AEvent), AEvent);
}

int TEventScheduler::Count() const
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    return int(FEvents.size());
}

TEventEntry *TEventScheduler::getEvent(int AIndex) const
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    return AIndex >= 0 && AIndex < FEvents.size() ? FEvents.at(AIndex) : nullptr;
}

QList<TEventEntry *> TEventScheduler::getEvents(quint8 ADay, qint32 AGID) const
{
    std::lock_guard<std::recursive_mutex> lock(FCS);
    QList<TEventEntry *> result;
    if (AGID != -1) {
        const auto [first, last] = GroupRange(AGID, ADay);
        result.reserve(last - first);
        for (qsizetype i = first; i < last; ++i)
            result.append(FEvents.at(i));
        return result;
    }
    for (TEventEntry *e : FEvents)
        if (ADay == 255 || e->Day() == ADay)
            result.append(e);
    return result;
}

TEventEntry *TEventScheduler::getEventsTimeNearest(double ATime, qint32 AGID) const
{
    const int today = EventTime::Weekday(ATime);
    const int now = EventTime::SecondOfDay(ATime);

    std::lock_guard<std::recursive_mutex> lock(FCS);
    // Within a group the list is in week-position order (weekday, start), so the first candidate
    // met is the one with the smallest week position, ties going to the earlier list entry.
    const auto [first, last] = GroupRange(AGID, 255);
    const qsizetype fromToday = GroupRange(AGID, quint8(today)).first;
    for (qsizetype i = fromToday; i < last; ++i) {
        TEventEntry *e = FEvents.at(i);
        if (e->Enabled() && (e->Day() > today || now <= EventTime::SecondOfDay(e->StopTime())))
            return e;
    }
    // Nothing left this week: the first event of the next one.
    for (qsizetype i = first; i < last; ++i) {
        TEventEntry *e = FEvents.at(i);
        if (e->Enabled() && (e->Day() < today || (e->Day() == today && EventTime::SecondOfDay(e->StopTime()) < now)))
            return e;
    }
    return nullptr;
}

QList<TEventEntry *> TEventScheduler::HasOverlap(quint8 ADay, qint32 AGID, double AStart, double AStop,
                                                 const TEventEntry *AExclude) const
{
    const int a = EventTime::SecondOfDay(AStart) / 60 * 60;
    const int b = EventTime::SecondOfDay(AStop) / 60 * 60 + 30;
    QList<TEventEntry *> result;
    for (TEventEntry *e : getEvents(ADay, AGID)) {
        if (e == AExclude)
            continue;
        if (EventTime::SecondOfDay(e->StartTime()) <= b && EventTime::SecondOfDay(e->StopTime()) >= a)
            result.append(e);
    }
    return result;
}

QList<TEventEntry *> TEventScheduler::HasOverlap(const TEventEntry *AEvent) const
{
    if (!AEvent)
        return {};
    return HasOverlap(AEvent->Day(), AEvent->GID(), AEvent->StartTime(), AEvent->StopTime(), AEvent);
}

QList<TSpreadItem> TEventScheduler::Spread(quint8 ADay, qint32 AGID, int AMinuteGap) const
{
    // A gap below 1 would never advance; keep to the range the settings dialog offers.
    const int gap = std::clamp(AMinuteGap, 1, 60);
    QList<TSpreadItem> result;

    // Moves e to the next multiple of the gap within the hour; always at least one minute ahead.
    auto advance = [gap](int e) {
        e += gap * 60;
        const int r = (e / 60 % 60) % gap;
        return e - r * 60;
    };
    auto period = [](int start, int stop) {
        TSpreadItem item;
        item.Period.FStart = EventTime::FromSeconds(start);
        item.Period.FStop = EventTime::FromSeconds(stop);
        return item;
    };

    int e = 0;
    for (TEventEntry *event : getEvents(ADay, AGID)) {
        const int start = EventTime::SecondOfDay(event->StartTime());
        while (e < start) {
            const int periodStart = e;
            e = advance(e);
            result.append(period(periodStart, std::min(e - 30, start - 30)));
        }
        TSpreadItem item;
        item.Event = event;
        result.append(item);
        e = EventTime::SecondOfDay(event->StopTime()) + 30;
    }
    while (e < DayEnd) {
        const int periodStart = e;
        e = advance(e);
        result.append(period(periodStart, std::min(e - 30, DayEnd)));
    }
    return result;
}
