#pragma once

#include "common/Common.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QList>

#include <memory>
#include <vector>

class ICustomDataBaseModule;
class IClock;
class TDevUECPa;
class TEventEntry;
class TEventScheduler;
class TSchedulerSnapshotHub;
struct TDeviceSnapshot;
struct TSchedulerSnapshot;
struct TDevicePhysicalDescriptor;
struct TGroupDescriptor;

// Marks drawn left of a status node's text, in the order the node carries them.
enum TStatusMark : int
{
    smFailed,       // the device's last task failed or the encoder gave up
    smDone,         // connected and confirmed
    smNeutral,      // nothing known yet
    smFatal,        // the encoder reported a fatal error
    smWarning,      // a check of the values or the encoder found something
    smTaskDefaults, // the last task sent the defaults
    smTaskEvent     // the last task sent an event's values
};

enum TStatusNodeKind : int
{
    snkGroup,
    snkDevice,
    snkEvent
};

// The schedule's status tree: groups with a device record, their devices, and under each device
// the events it holds (or one node for the group's current or next event). Every pass of the
// scheduler reconciles the tree with the records, touching only what changed; texts that count
// down are brought up to date at most once a second, and only when asked for. What the scheduler
// thread keeps about a device (its task, whether it was confirmed, the events it holds) is read
// from the scheduler's latest picture, never from the records the thread writes.
class TStatusModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum TRole : int
    {
        NodeKindRole = Qt::UserRole + 1, // TStatusNodeKind
        MarksRole,                       // QList<int> of TStatusMark, in drawing order
        GroupIDRole,                     // the group record's ID
        DeviceIDRole,                    // the device record's ID (device and event nodes)
        HasEventRole,                    // the node refers to an event
        NoDefaultsRole                   // a device node whose device has no saved default values
    };

    TStatusModel(const ICustomDataBaseModule &ARepository, const TEventScheduler &AEvents, const IClock &AClock,
                 const TSchedulerSnapshotHub &ASnapshots, QObject *AParent = nullptr);
    ~TStatusModel() override;

    // The time pattern of the node texts and the locale that fills it.
    void SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale);

    // Empties the tree (the next pass builds it again).
    void Clear();
    // While the schedule is stopped nothing counts down: a held event shows its times only, and the
    // node of a device without one reads "Schedule Stopped".
    void SetStopped(bool AStopped);
    bool Stopped() const { return FStopped; }
    // One pass over the device records, in repository order, with the scheduler's latest picture.
    void Update(const QList<TDevicePhysicalDescriptor *> &ADevices);
    // The device's entry of the picture the last pass read, or null (main thread, until the next pass).
    const TDeviceSnapshot *FactsOf(const TDevicePhysicalDescriptor *ADevice) const;
    // Brings the node's texts and marks to the clock's present second; signals only a real change.
    void RefreshNode(const QModelIndex &AIndex);
    // True once for each new second of the clock seen by a pass: the time the visible countdowns move.
    bool TakeSecondTick();

    TGroupDescriptor *GroupOf(const QModelIndex &AIndex) const;
    TDevicePhysicalDescriptor *DeviceOf(const QModelIndex &AIndex) const;
    TEventEntry *EventOf(const QModelIndex &AIndex) const;
    TStatusNodeKind KindOf(const QModelIndex &AIndex) const;
    // The index of a device record's node, or invalid.
    QModelIndex DeviceIndex(const TDevicePhysicalDescriptor *ADevice) const;

    // A time of day (seconds) with the time pattern. Kept away from the local time zone: a time
    // of day has none, and the zone lookups would cost more than the texts themselves.
    static QString TimeOfDayText(const QString &APattern, int ASecondOfDay, const TFormatLocale &ALocale);
    // "now" as the scheduler's queries take it: a day count whose weekday is the clock's.
    static double ClockDays(int AWeekday, int ASecondOfDay);
    // "Next Event: ..."/"Event Underway: ..."/"No Active Events" for the group's nearest event.
    static QString NearestEventText(const TEventEntry *AEvent, int AWeekday, int ASecondOfDay,
                                    const QString &APattern, const TFormatLocale &ALocale);
    // "Preceding Event: "/"Last Event: " and the event's times with the time left until its stop.
    static QString HeldEventText(const TEventEntry &AEvent, bool ALast, int ASecondOfDay, const QString &APattern,
                                 const TFormatLocale &ALocale);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    static const QColor DisabledColor;
    static const QColor FailedColor;

private:
    struct TNode;
    // What a device node's colour and marks depend on, besides its configuration's findings.
    struct TDeviceLook
    {
        bool Enabled = false;
        bool GroupEnabled = false;
        bool ReadyStatus = false;
        bool ReadySet = false;
        qint32 LastTaskID = 0;
        quint16 Statuses = 0;
        bool operator==(const TDeviceLook &) const = default;
    };

    TNode *NodeOf(const QModelIndex &AIndex) const;
    QModelIndex IndexOf(const TNode *ANode) const;
    TNode *AddChild(TNode *AParent, int ARow, std::unique_ptr<TNode> ANode);
    void RemoveChild(TNode *AParent, int ARow);
    void Renumber(TNode *AParent, int AFrom);
    void Forget(const TNode *ANode);

    void SyncEvents(TNode *ADevice);
    void SyncLook(TNode *ADevice);
    void SyncGroup(TNode *AGroup);
    void ReadClock();
    void AllChanged(const QModelIndex &AParent);
    // Recomputes the node's text and findings when they are older than the present second.
    void Freshen(const TNode *ANode) const;
    QString ComputeText(const TNode *ANode) const;
    QList<int> Marks(const TNode *ANode) const;
    QColor Color(const TNode *ANode) const;

    const ICustomDataBaseModule &FRepository;
    const TEventScheduler &FEvents;
    const IClock &FClock;
    const TSchedulerSnapshotHub &FSnapshots;
    // The picture of the present pass, its devices by ID, and the listed events by ID.
    std::shared_ptr<const TSchedulerSnapshot> FPicture;
    QHash<quint32, const TDeviceSnapshot *> FFacts;
    QHash<qint32, TEventEntry *> FEventsByID;
    QString FPattern = QStringLiteral("hh:nn:ss");
    TFormatLocale FLocale;
    int FWeekday = 0;
    int FSecond = 0;
    qint64 FStamp = 0; // changes with every second of the clock and with every format change
    bool FStopped = false;
    qint64 FTickStamp = -1;
    quint32 FPass = 0;

    std::unique_ptr<TNode> FRoot;
    QHash<quint32, TNode *> FGroupNodes;
    QHash<const TDevicePhysicalDescriptor *, TNode *> FDeviceNodes;
};
