#pragma once

#include "scheduler/EventEntry.h"

#include <QList>

#include <mutex>
#include <utility>

// One row of the spread day view: an event, or (Event null) the empty slot Period.
struct TSpreadItem
{
    TEventEntry *Event = nullptr;
    TPeriod Period;

    bool IsEvent() const { return Event != nullptr; }
    double StartTime() const { return Event ? Event->StartTime() : Period.FStart; }
    double StopTime() const { return Event ? Event->StopTime() : Period.FStop; }
};

// The events of all groups, kept sorted by group, weekday, start and target count, and the
// questions asked of them. FCS guards the list only, never the fields of the events. The list
// owns its events: destroying the scheduler destroys the events still in it.
class TEventScheduler
{
public:
    TEventScheduler();
    virtual ~TEventScheduler();
    TEventScheduler(const TEventScheduler &) = delete;
    TEventScheduler &operator=(const TEventScheduler &) = delete;

    // Without an event: creates a new one (ID -1) owned by this list.
    TEventEntry *AddEvent(TEventEntry *AEvent = nullptr);
    // Takes the event out of the list; its owner stays as it is.
    void RemoveEvent(TEventEntry *AEvent);
    // Restores the order after one of AEvent's sort keys changed.
    void ItemChanged(TEventEntry *AEvent);

    int Count() const;
    TEventEntry *getEvent(int AIndex) const;

    // Events in list order of weekday ADay (255: any) and group AGID (-1: any), disabled included.
    QList<TEventEntry *> getEvents(quint8 ADay, qint32 AGID) const;
    // The enabled event of group AGID that is underway at ATime or comes next in the weekly cycle.
    TEventEntry *getEventsTimeNearest(double ATime, qint32 AGID) const;
    // Events of ADay/AGID sharing at least one second with AStart (hh:mm:00) ... AStop (hh:mm:30).
    QList<TEventEntry *> HasOverlap(quint8 ADay, qint32 AGID, double AStart, double AStop,
                                    const TEventEntry *AExclude) const;
    QList<TEventEntry *> HasOverlap(const TEventEntry *AEvent) const;

    // Keeps in Targets (device records with an ID member) only those that some event of
    // OverlapEvents names as a target; an event without targets conflicts with nobody here.
    // With no overlapping events Targets is left alone and the answer is false.
    template <class TDeviceRecord>
    static bool HasTargetOverlap(QList<TDeviceRecord *> &Targets, const QList<TEventEntry *> &OverlapEvents);

    // The day cut into events and empty periods aligned to AMinuteGap minutes within the hour.
    // A gap outside 1-60 is clamped to that range.
    QList<TSpreadItem> Spread(quint8 ADay, qint32 AGID, int AMinuteGap) const;

private:
    // Position in FEvents where AEvent belongs after the events equal to it.
    qsizetype InsertPos(const TEventEntry *AEvent) const;
    // Range of the events of one group (and weekday, when ADay is not 255) in the sorted list.
    std::pair<qsizetype, qsizetype> GroupRange(qint32 AGID, quint8 ADay) const;

    // A standard mutex, so that ThreadSanitizer sees it (Qt is not built with it).
    mutable std::recursive_mutex FCS;
    QList<TEventEntry *> FEvents;
};

template <class TDeviceRecord>
bool TEventScheduler::HasTargetOverlap(QList<TDeviceRecord *> &Targets, const QList<TEventEntry *> &OverlapEvents)
{
    if (OverlapEvents.isEmpty())
        return false;
    QList<TDeviceRecord *> conflicting;
    for (TDeviceRecord *device : std::as_const(Targets)) {
        for (const TEventEntry *event : OverlapEvents) {
            if (event && event->TargetDID(static_cast<qint32>(device->ID))) {
                conflicting.append(device);
                break;
            }
        }
    }
    Targets = conflicting;
    return !conflicting.isEmpty();
}
