#pragma once

// What the scheduler shows of itself to readers on other threads (the status endpoint, the views):
// a complete, immutable picture taken by the scheduler thread and swapped in whole. A reader holds
// its picture as long as it likes and never blocks the scheduler.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <mutex>

// Milliseconds since 1970-01-01 UTC; 0 means "never".
using TEpochMs = qint64;

enum class TSnapTaskResult : quint8
{
    None,
    Confirmed,
    Failed
};

struct TDeviceSnapshot
{
    quint32 ID = 0;
    quint32 GroupID = 0;
    QString Group;       // the group's name
    QString Name;        // DeviceDisplayName: the encoder's site name, else "Device" and its ID
    QString Host;        // the record's IP
    qint32 Port = 0;
    bool Enabled = false;      // the device record is enabled
    bool GroupEnabled = false; // its group is enabled
    QString LinkState;         // LinkStateName of its link: "Idle", "Connecting", ...
    qint32 LastTask = 0;       // 0 none, 1 defaults, 2 event values
    TSnapTaskResult LastResult = TSnapTaskResult::None;
    TEpochMs LastTaskTime = 0;    // when the last task settled (confirmed or failed)
    TEpochMs LastSuccessTime = 0; // when a batch was last confirmed
    qint32 Retries = 0;
    bool SlowRetry = false;    // past the retry limit, tried again with a growing pause
    TEpochMs NextAttempt = 0;  // slow retry: when the next attempt is due
    quint32 CarriedEventID = 0; // the last event confirmed on air, 0 for the defaults or none
    QString CarriedEvent;       // its display text (weekday, start-stop, PS)
    QStringList Errors;   // the Schedule page's error texts for the device
    QStringList Warnings; // and its warnings
    // The record's run-time fields as the scheduler thread left them, for the Schedule page: the task
    // last queued (0 none, 1 defaults, 2 event values), the encoder's inspection passed, that task
    // confirmed, and the events the device carries (IDs, in the order they went on air).
    qint32 Task = 0;
    bool ReadyStatus = false;
    bool ReadySet = false;
    QList<qint32> HeldEvents;
};

struct TEventBrief
{
    quint32 ID = 0;
    int Day = 0;        // 0 Monday ... 6 Sunday
    int StartSecond = 0; // of the day
    int StopSecond = 0;
    QString PS;
};

struct TGroupSnapshot
{
    quint32 ID = 0;
    QString Name;
    bool Enabled = false;
    bool HasRunning = false;
    TEventBrief Running;
    bool HasNext = false;
    TEventBrief Next;
};

// Fixed upper bounds of the batch duration histogram, in seconds (plus +Inf).
inline constexpr std::array<double, 10> BatchDurationBounds = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

struct TBatchCounters
{
    // [task: 0 defaults, 1 event][result: 0 confirmed, 1 failed]
    quint64 Total[2][2] = {{0, 0}, {0, 0}};
    // Cumulative counts per bound of BatchDurationBounds, then the +Inf bucket (= Count).
    std::array<quint64, BatchDurationBounds.size() + 1> Buckets{};
    double Sum = 0;   // seconds
    quint64 Count = 0;

    void AddDuration(double ASeconds);
};

struct TSchedulerSnapshot
{
    bool Running = false;       // the schedule runs (state is not idle)
    QString State;              // EventSchedulerStateName of the present state
    TEpochMs CycleTime = 0;     // the last time the scheduler thread finished a step or an idle wait began
    bool Idle = true;           // waiting for Start: no cycle is due, so CycleTime does not age
    TEpochMs Taken = 0;         // when this picture was taken
    QList<TGroupSnapshot> Groups;
    QList<TDeviceSnapshot> Devices;
    TBatchCounters Batches;
};

// The place a picture is published to and read from; any thread.
class TSchedulerSnapshotHub
{
public:
    TSchedulerSnapshotHub();
    void Publish(std::shared_ptr<const TSchedulerSnapshot> ASnapshot);
    // Never null: an empty picture until the first one is published.
    std::shared_ptr<const TSchedulerSnapshot> Current() const;

private:
    mutable std::mutex FLock;
    std::shared_ptr<const TSchedulerSnapshot> FCurrent;
};
