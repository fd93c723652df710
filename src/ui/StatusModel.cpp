/*
 * Tree model of groups, their devices and each device's event rows for the status view. Update
 * reconciles the tree with a device list, the current scheduler snapshot and the event list,
 * emitting row inserts, removals and dataChanged instead of a reset; only Clear resets. Display
 * texts and warning flags are computed lazily in data() and cached per node against FStamp, which
 * advances when the clock's weekday or second, the stopped state or the time format changes.
 * FGroupNodes and FDeviceNodes map records to nodes, and Forget removes entries as nodes are
 * removed, so lookups never return freed nodes.
 */
#include "ui/StatusModel.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerSnapshot.h"
#include "scheduler/devUECPa.h"
#include "station/DefaultsOnAir.h"
#include "station/SchedulerLogText.h"

#include <QDateTime>

#include <cstdlib>

using namespace Qt::StringLiterals;

const QColor TStatusModel::DisabledColor = QColor(Qt::gray);
const QColor TStatusModel::FailedColor = QColor(Qt::red);

// Kind decides which pointers are used: a group node has G, a device node G and D, and an event
// node G, D and E, where a null E marks the single placeholder row that shows the next event or
// the stopped state. Row always equals the node's position in Parent->Children; Renumber keeps it
// so.
struct TStatusModel::TNode
{
    TStatusNodeKind Kind = snkGroup;
    TGroupDescriptor *G = nullptr;
    quint32 GroupID = 0; // kept apart: a node may outlive its group record until the sweep
    TDevicePhysicalDescriptor *D = nullptr;
    TEventEntry *E = nullptr;
    TNode *Parent = nullptr;
    int Row = 0;
    std::vector<std::unique_ptr<TNode>> Children;
    // The FPass value of the last Update that reached this node; nodes left behind are removed by
    // the sweep at the end of Update.
    quint32 Seen = 0;

    bool GroupEnabled = false; // group node: as of the last pass
    TDeviceLook Look;          // device node: as of the last pass
    // The DevRef last cast; the dynamic_cast into Encoder is repeated only when DevRef changes.
    const TCustomDevice *LookedAt = nullptr;
    const TDevUECPa *Encoder = nullptr;

    // Texts and findings, valid for the stamp they were made at.
    mutable QString Text;
    mutable bool Warn = false;
    // -1 means never computed, so the first RefreshNode always announces the node.
    mutable qint64 TextStamp = -1;
};

TStatusModel::TStatusModel(const ICustomDataBaseModule &ARepository, const TEventScheduler &AEvents,
                           const IClock &AClock, const TSchedulerSnapshotHub &ASnapshots, QObject *AParent)
    : QAbstractItemModel(AParent), FRepository(ARepository), FEvents(AEvents), FClock(AClock),
      FSnapshots(ASnapshots), FLocale(TFormatLocale::current()), FRoot(std::make_unique<TNode>())
{
    // Reads the clock once so FWeekday and FSecond hold a value before the first data() call.
    ReadClock();
}

TStatusModel::~TStatusModel() = default;

void TStatusModel::SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale)
{
    FPattern = APattern;
    FLocale = ALocale;
    // The stamp bump makes every cached text stale; only the top-level rows are announced here.
    ++FStamp;
    if (!FRoot->Children.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(FRoot->Children.size()) - 1, 0));
}

void TStatusModel::Clear()
{
    // An empty tree needs no reset, which spares attached views a needless rebuild.
    if (FRoot->Children.empty())
        return;
    beginResetModel();
    FRoot->Children.clear();
    FGroupNodes.clear();
    FDeviceNodes.clear();
    endResetModel();
}

void TStatusModel::SetStopped(bool AStopped)
{
    if (FStopped == AStopped)
        return;
    FStopped = AStopped;
    ++FStamp;
    // Changing the stopped state changes texts at every depth, so AllChanged announces display
    // text and marks recursively down the whole tree.
    AllChanged({});
}

void TStatusModel::AllChanged(const QModelIndex &AParent)
{
    const int rows = rowCount(AParent);
    if (rows == 0)
        return;
    Q_EMIT dataChanged(index(0, 0, AParent), index(rows - 1, 0, AParent), {Qt::DisplayRole, MarksRole});
    for (int r = 0; r < rows; ++r)
        AllChanged(index(r, 0, AParent));
}

void TStatusModel::ReadClock()
{
    int weekday = 0, second = 0;
    FClock.Now(weekday, second);
    // The stamp advances only when the reading differs, so repeated calls within one second keep
    // every cached text.
    if (weekday != FWeekday || second != FSecond) {
        FWeekday = weekday;
        FSecond = second;
        ++FStamp;
    }
}

// Returns true once per stamp change: with FStamp 7 and FTickStamp 6 it returns true and records
// 7, and further calls return false until FStamp moves again, whether by the clock, the stopped
// state or the format.
bool TStatusModel::TakeSecondTick()
{
    if (FTickStamp == FStamp)
        return false;
    FTickStamp = FStamp;
    return true;
}

void TStatusModel::Update(const QList<TDevicePhysicalDescriptor *> &ADevices)
{
    ReadClock();
    ++FPass;
    // FFacts holds addresses of elements of FPicture->Devices, so it is rebuilt right after
    // FPicture is replaced, before any lookup.
    FPicture = FSnapshots.Current();
    FFacts.clear();
    for (const TDeviceSnapshot &ds : FPicture->Devices)
        FFacts.insert(ds.ID, &ds);
    // Events are indexed by ID so the IDs held in the snapshot can be turned into entries; an ID
    // missing from the list yields nothing.
    FEventsByID.clear();
    for (int i = 0; i < FEvents.Count(); ++i)
        if (TEventEntry *e = FEvents.getEvent(i))
            FEventsByID.insert(e->ID(), e);
    for (TDevicePhysicalDescriptor *d : ADevices) {
        if (!d)
            continue;
        TNode *gn = FGroupNodes.value(d->GROUPID);
        if (!gn) {
            TGroupDescriptor *g = FRepository.FindGroup(d->GROUPID);
            // A device whose group is not in the repository is skipped; its existing node, if any,
            // keeps an old Seen and goes in the sweep.
            if (!g)
                continue;
            auto node = std::make_unique<TNode>();
            node->Kind = snkGroup;
            node->G = g;
            node->GroupID = g->ID;
            node->GroupEnabled = g->Enabled;
            gn = AddChild(FRoot.get(), int(FRoot->Children.size()), std::move(node));
            FGroupNodes.insert(d->GROUPID, gn);
        }
        // Each group node is synced once per pass, on the first of its devices that reaches it.
        if (gn->Seen != FPass) {
            gn->Seen = FPass;
            SyncGroup(gn);
        }
        TNode *dn = FDeviceNodes.value(d);
        // A device that moved to another group loses its old node, event rows included, and gets a
        // new one under the new group.
        if (dn && dn->Parent != gn) {
            RemoveChild(dn->Parent, dn->Row);
            dn = nullptr;
        }
        if (!dn) {
            auto node = std::make_unique<TNode>();
            node->Kind = snkDevice;
            node->G = gn->G;
            node->D = d;
            dn = AddChild(gn, int(gn->Children.size()), std::move(node));
            FDeviceNodes.insert(d, dn);
        }
        dn->Seen = FPass;
        SyncEvents(dn);
        SyncLook(dn);
    }
    // Records that left the repository (the commands empty the tree then, this is the safety net):
    // their nodes go without touching the records.
    for (int gi = int(FRoot->Children.size()) - 1; gi >= 0; --gi) {
        TNode *gn = FRoot->Children[std::size_t(gi)].get();
        if (gn->Seen == FPass)
            for (int di = int(gn->Children.size()) - 1; di >= 0; --di)
                if (gn->Children[std::size_t(di)]->Seen != FPass)
                    RemoveChild(gn, di);
        if (gn->Seen != FPass || gn->Children.empty())
            RemoveChild(FRoot.get(), gi);
    }
}

void TStatusModel::SyncGroup(TNode *AGroup)
{
    // Only a change of the group's enabled flag is announced.
    if (AGroup->GroupEnabled == AGroup->G->Enabled)
        return;
    AGroup->GroupEnabled = AGroup->G->Enabled;
    const QModelIndex gi = IndexOf(AGroup);
    Q_EMIT dataChanged(gi, gi, {Qt::ForegroundRole});
    // Device nodes follow through their look; the event nodes only have the colour.
    for (const auto &dn : AGroup->Children)
        if (!dn->Children.empty())
            Q_EMIT dataChanged(IndexOf(dn->Children.front().get()), IndexOf(dn->Children.back().get()),
                               {Qt::ForegroundRole});
}

void TStatusModel::SyncLook(TNode *ADevice)
{
    const TDevicePhysicalDescriptor *d = ADevice->D;
    // The cast runs only when DevRef changes; Encoder stays null for devices of other types, and
    // Statuses is then 0.
    if (ADevice->LookedAt != d->DevRef) {
        ADevice->LookedAt = d->DevRef;
        ADevice->Encoder = dynamic_cast<const TDevUECPa *>(d->DevRef);
    }
    TDeviceLook look;
    look.Enabled = d->Enabled;
    look.GroupEnabled = ADevice->Parent->GroupEnabled;
    if (const TDeviceSnapshot *facts = FactsOf(d)) {
        look.ReadyStatus = facts->ReadyStatus;
        look.ReadySet = facts->ReadySet;
        look.LastTaskID = facts->Task;
    }
    look.Statuses = ADevice->Encoder ? ADevice->Encoder->Statuses().bits() : 0;
    // The comparison keeps an unchanged device from emitting a signal on every pass.
    if (look == ADevice->Look)
        return;
    ADevice->Look = look;
    const QModelIndex di = IndexOf(ADevice);
    Q_EMIT dataChanged(di, di, {Qt::ForegroundRole, MarksRole});
}

const TDeviceSnapshot *TStatusModel::FactsOf(const TDevicePhysicalDescriptor *ADevice) const
{
    return ADevice ? FFacts.value(ADevice->ID) : nullptr;
}

void TStatusModel::SyncEvents(TNode *ADevice)
{
    // An event that left the list since the picture was taken is no longer held.
    QList<TEventEntry *> held;
    // Held events keep the snapshot's order, and the device's own E becomes the last of them, or
    // null when none are held.
    if (const TDeviceSnapshot *facts = FactsOf(ADevice->D))
        for (const qint32 id : facts->HeldEvents)
            if (TEventEntry *e = FEventsByID.value(id))
                held.append(e);
    auto &children = ADevice->Children;
    ADevice->E = held.isEmpty() ? nullptr : held.last();

    // Unchanged means: with nothing held, exactly one placeholder child; otherwise the children's
    // events match the held list in order.
    bool same = false;
    if (held.isEmpty()) {
        same = children.size() == 1 && children.front()->E == nullptr;
    } else if (children.size() == std::size_t(held.size())) {
        same = true;
        for (qsizetype i = 0; i < held.size() && same; ++i)
            same = children[std::size_t(i)]->E == held[i];
    }
    if (same)
        return;

    // Children whose event is not wanted are dropped first. Then each position either already
    // matches or gets a new node, after any later node with the same event is removed, so a
    // reordered node is recreated rather than moved: children [A, B] with want [B, A] end as [new
    // B, A].
    const QList<TEventEntry *> want = held.isEmpty() ? QList<TEventEntry *>{nullptr} : held;
    for (int i = int(children.size()) - 1; i >= 0; --i)
        if (!want.contains(children[std::size_t(i)]->E))
            RemoveChild(ADevice, i);
    for (int i = 0; i < int(want.size()); ++i) {
        if (i < int(children.size()) && children[std::size_t(i)]->E == want[i])
            continue;
        for (int j = int(children.size()) - 1; j > i; --j)
            if (children[std::size_t(j)]->E == want[i])
                RemoveChild(ADevice, j);
        auto node = std::make_unique<TNode>();
        node->Kind = snkEvent;
        node->G = ADevice->G;
        node->D = ADevice->D;
        node->E = want[i];
        AddChild(ADevice, i, std::move(node));
    }
    // Removes any children still past the wanted count.
    while (children.size() > std::size_t(want.size()))
        RemoveChild(ADevice, int(children.size()) - 1);
    // "Preceding" or "Last" depends on the siblings.
    for (const auto &c : children)
        c->TextStamp = -1;
    Q_EMIT dataChanged(IndexOf(children.front().get()), IndexOf(children.back().get()));
}

TStatusModel::TNode *TStatusModel::AddChild(TNode *AParent, int ARow, std::unique_ptr<TNode> ANode)
{
    // Renumber runs before endInsertRows so the shifted siblings have correct Row values when
    // views react to the insert.
    beginInsertRows(IndexOf(AParent), ARow, ARow);
    ANode->Parent = AParent;
    TNode *node = ANode.get();
    AParent->Children.insert(AParent->Children.begin() + ARow, std::move(ANode));
    Renumber(AParent, ARow);
    endInsertRows();
    return node;
}

void TStatusModel::RemoveChild(TNode *AParent, int ARow)
{
    beginRemoveRows(IndexOf(AParent), ARow, ARow);
    // Forget runs before the erase frees the subtree, so neither map keeps a pointer to a freed
    // node.
    Forget(AParent->Children[std::size_t(ARow)].get());
    AParent->Children.erase(AParent->Children.begin() + ARow);
    Renumber(AParent, ARow);
    endRemoveRows();
}

void TStatusModel::Renumber(TNode *AParent, int AFrom)
{
    for (std::size_t i = std::size_t(AFrom); i < AParent->Children.size(); ++i)
        AParent->Children[i]->Row = int(i);
}

void TStatusModel::Forget(const TNode *ANode)
{
    for (const auto &c : ANode->Children)
        Forget(c.get());
    if (ANode->Kind == snkGroup) {
        auto it = FGroupNodes.find(ANode->GroupID);
        // The group entry is erased only if it still points at this node, so a newer node
        // registered for the same ID is kept.
        if (it != FGroupNodes.end() && it.value() == ANode)
            FGroupNodes.erase(it);
    } else if (ANode->Kind == snkDevice) {
        FDeviceNodes.remove(ANode->D);
    }
}

void TStatusModel::RefreshNode(const QModelIndex &AIndex)
{
    const TNode *node = NodeOf(AIndex);
    if (!node)
        return;
    ReadClock();
    // Nothing is recomputed while the stamp is current; otherwise a signal is sent only when the
    // node was never shown, or its text or warning flag changed.
    if (node->TextStamp == FStamp)
        return;
    const QString text = node->Text;
    const bool warn = node->Warn;
    const bool known = node->TextStamp >= 0;
    Freshen(node);
    if (!known || text != node->Text || warn != node->Warn)
        Q_EMIT dataChanged(AIndex, AIndex, {Qt::DisplayRole, MarksRole});
}

void TStatusModel::Freshen(const TNode *ANode) const
{
    if (ANode->TextStamp == FStamp)
        return;
    ANode->Text = ComputeText(ANode);
    switch (ANode->Kind) {
    case snkDevice:
        // A device warns when its configuration exists and CheckDefaults reports anything; an
        // event warns when Check returns a non-empty set.
        ANode->Warn = ANode->D->DConfig && !ANode->D->DConfig->CheckDefaults().isEmpty();
        break;
    case snkEvent:
        ANode->Warn = ANode->E && ANode->E->Check() != TEventEntryStatusSet();
        break;
    case snkGroup:
        ANode->Warn = false;
        break;
    }
    ANode->TextStamp = FStamp;
}

QString TStatusModel::TimeOfDayText(const QString &APattern, int ASecondOfDay, const TFormatLocale &ALocale)
{
    // The seconds become a time on DayZero in UTC so the pattern only shows a clock time; 3725
    // seconds is the time 01:02:05.
    return FormatDateTimePattern(
        APattern, QDateTime(DayZero(), QTime::fromMSecsSinceStartOfDay(ASecondOfDay * 1000), Qt::UTC), ALocale);
}

double TStatusModel::ClockDays(int AWeekday, int ASecondOfDay)
{
    // Day 0 (30 December 1899) was a Saturday, weekday 5.
    const int day = ((AWeekday - 5) % 7 + 7) % 7;
    return day + double(ASecondOfDay) / EventTime::SecsPerDay;
}

QString TStatusModel::HeldEventText(const TEventEntry &AEvent, bool ALast, int ASecondOfDay, const QString &APattern,
                                    const TFormatLocale &ALocale)
{
    const int stop = EventTime::SecondOfDay(AEvent.StopTime());
    return (ALast ? u"Last Event: "_s : u"Preceding Event: "_s) +
           TimeOfDayText(APattern, EventTime::SecondOfDay(AEvent.StartTime()), ALocale) + u"-"_s +
           TimeOfDayText(APattern, stop, ALocale) + u", Expire After: "_s +
           TimeOfDayText(APattern, std::abs(ASecondOfDay - stop), ALocale);
}

QString TStatusModel::NearestEventText(const TEventEntry *AEvent, int AWeekday, int ASecondOfDay,
                                       const QString &APattern, const TFormatLocale &ALocale)
{
    if (!AEvent)
        return u"No Active Events"_s;
    const int start = EventTime::SecondOfDay(AEvent->StartTime());
    const int stop = EventTime::SecondOfDay(AEvent->StopTime());
    const QString times = TimeOfDayText(APattern, start, ALocale) + u"-"_s + TimeOfDayText(APattern, stop, ALocale);
    // The event is underway only on its own weekday, between its start and stop inclusive.
    if (AEvent->Day() == AWeekday && start <= ASecondOfDay && ASecondOfDay <= stop)
        return u"Event Underway: "_s + times + u", Expire After: "_s +
               TimeOfDayText(APattern, std::abs(ASecondOfDay - stop), ALocale);

    // Days ahead wrap within the week: an event on day 2 seen on day 5 is (2 − 5 + 7) % 7 = 4 days
    // away. On the same day with the start already passed, the wait is a full 7 days.
    int days = (int(AEvent->Day()) - AWeekday + 7) % 7;
    if (days == 0 && start < ASecondOfDay)
        days = 7;
    const int wait = days * EventTime::SecsPerDay + start - ASecondOfDay;
    const int waitDays = wait / EventTime::SecsPerDay;
    // The wait splits into whole days and a rest shown as HH:MM:SS; a same-day wait of 5400
    // seconds shows no day text and 01:30:00.
    const int rest = wait % EventTime::SecsPerDay;
    QString dayText;
    if (waitDays == 1)
        dayText = u"1 day "_s;
    else if (waitDays > 1)
        dayText = QString::number(waitDays) + u" days "_s;
    // An out-of-range day gives an empty day name, since value() returns a default string.
    return u"Next Event: "_s + ALocale.LongDayNames.value(AEvent->Day()) + u" @"_s +
           TimeOfDayText(APattern, start, ALocale) + u", Active After: "_s + dayText +
           QString::asprintf("%.2d:%.2d:%.2d", rest / 3600, rest / 60 % 60, rest % 60);
}

QString TStatusModel::ComputeText(const TNode *ANode) const
{
    switch (ANode->Kind) {
    case snkGroup:
        return GroupDisplayName(*ANode->G);
    case snkDevice:
        return DeviceDisplayName(*ANode->D);
    case snkEvent:
        // While stopped, held events show only their time range, without an expiry countdown.
        if (ANode->E && FStopped) {
            const bool last = ANode->Row + 1 == int(ANode->Parent->Children.size());
            return (last ? u"Last Event: "_s : u"Preceding Event: "_s) +
                   TimeOfDayText(FPattern, EventTime::SecondOfDay(ANode->E->StartTime()), FLocale) + u"-"_s +
                   TimeOfDayText(FPattern, EventTime::SecondOfDay(ANode->E->StopTime()), FLocale);
        }
        if (ANode->E)
            return HeldEventText(*ANode->E, ANode->Row + 1 == int(ANode->Parent->Children.size()), FSecond, FPattern,
                                 FLocale);
        // A placeholder row shows the stopped state, or else the group's nearest event from the
        // current weekday and second.
        if (FStopped)
            return u"Schedule Stopped"_s;
        return NearestEventText(
            FEvents.getEventsTimeNearest(ClockDays(FWeekday, FSecond), static_cast<qint32>(ANode->G->ID)), FWeekday,
            FSecond, FPattern, FLocale);
    }
    return {};
}

QList<int> TStatusModel::Marks(const TNode *ANode) const
{
    QList<int> out;
    if (ANode->Kind == snkEvent) {
        if (ANode->Warn)
            out << smWarning;
        return out;
    }
    if (ANode->Kind != snkDevice)
        return out;
    const TDeviceLook &look = ANode->Look;
    const TduaStatusSet statuses(look.Statuses);
    const bool fatal = statuses.contains(duaFatalError);
    // A device is unconfirmed when a task ran (LastTaskID above 0) but no ready reply was set;
    // that draws the failed mark like a fatal status. The marks go in the order status, fatal,
    // warning, task badge.
    const bool unconfirmed = look.LastTaskID > 0 && !look.ReadySet;
    if (fatal || unconfirmed)
        out << smFailed;
    else if (look.ReadyStatus && look.ReadySet)
        out << smDone;
    else
        out << smNeutral;
    if (fatal)
        out << smFatal;
    if (ANode->Warn || statuses.contains(duaWarning))
        out << smWarning;
    if (look.LastTaskID == 1)
        out << smTaskDefaults;
    else if (look.LastTaskID == 2)
        out << smTaskEvent;
    return out;
}

QColor TStatusModel::Color(const TNode *ANode) const
{
    // Climbs to the top-level group node, so a disabled group greys its devices and event rows
    // alike.
    const TNode *group = ANode;
    while (group->Parent && group->Parent != FRoot.get())
        group = group->Parent;
    if (!group->GroupEnabled)
        return DisabledColor;
    if (ANode->Kind != snkDevice)
        return {};
    if (!ANode->Look.Enabled)
        return DisabledColor;
    // A device is red under the same unconfirmed rule that draws the failed mark; every other case
    // returns an invalid colour, which data() turns into no value.
    if (ANode->Look.LastTaskID > 0 && !ANode->Look.ReadySet)
        return FailedColor;
    return {};
}

TStatusModel::TNode *TStatusModel::NodeOf(const QModelIndex &AIndex) const
{
    // The internal pointer is the TNode handed to createIndex by index() or IndexOf.
    return AIndex.isValid() ? static_cast<TNode *>(AIndex.internalPointer()) : nullptr;
}

QModelIndex TStatusModel::IndexOf(const TNode *ANode) const
{
    // Null and the root both map to the invalid index, which stands for the view's root.
    if (!ANode || ANode == FRoot.get())
        return {};
    return createIndex(ANode->Row, 0, const_cast<TNode *>(ANode));
}

QModelIndex TStatusModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    const TNode *parent = AParent.isValid() ? NodeOf(AParent) : FRoot.get();
    // The model has one column; any other column or an out-of-range row gives an invalid index.
    if (AColumn != 0 || ARow < 0 || !parent || ARow >= int(parent->Children.size()))
        return {};
    return createIndex(ARow, 0, parent->Children[std::size_t(ARow)].get());
}

QModelIndex TStatusModel::parent(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int TStatusModel::rowCount(const QModelIndex &AParent) const
{
    // Items in columns after the first have no children, per the Qt tree convention.
    if (AParent.column() > 0)
        return 0;
    const TNode *parent = AParent.isValid() ? NodeOf(AParent) : FRoot.get();
    return parent ? int(parent->Children.size()) : 0;
}

int TStatusModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::ItemFlags TStatusModel::flags(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant TStatusModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TNode *node = NodeOf(AIndex);
    if (!node)
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Freshen recomputes the text only when its stamp is stale, so painting does not rebuild
        // it every time.
        Freshen(node);
        return node->Text;
    case Qt::ForegroundRole: {
        const QColor c = Color(node);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case MarksRole:
        Freshen(node);
        return QVariant::fromValue(Marks(node));
    case NodeKindRole:
        return int(node->Kind);
    case GroupIDRole:
        return node->G ? QVariant(node->G->ID) : QVariant();
    case DeviceIDRole:
        return node->D ? QVariant(node->D->ID) : QVariant();
    case HasEventRole:
        return node->E != nullptr;
    case NoDefaultsRole:
        // True only for device nodes whose configuration has no saved defaults.
        return node->Kind == snkDevice && !HasSavedDefaults(node->D->DConfig.get());
    case Qt::ToolTipRole:
        // The warning mark alone does not tell an unset value from nothing saved at all.
        if (node->Kind == snkDevice && !HasSavedDefaults(node->D->DConfig.get()))
            return u"No saved defaults: when no event applies, the schedule blanks PS and PTYN and sets TA, TP "
                   u"and DI off (Setup Device)"_s;
        return {};
    default:
        return {};
    }
}

TGroupDescriptor *TStatusModel::GroupOf(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->G : nullptr;
}

TDevicePhysicalDescriptor *TStatusModel::DeviceOf(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->D : nullptr;
}

TEventEntry *TStatusModel::EventOf(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->E : nullptr;
}

TStatusNodeKind TStatusModel::KindOf(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->Kind : snkGroup;
}

QModelIndex TStatusModel::DeviceIndex(const TDevicePhysicalDescriptor *ADevice) const
{
    // An unknown device gives a null node and so the invalid index.
    return IndexOf(FDeviceNodes.value(ADevice));
}
