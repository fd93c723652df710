/*
 * Shows groups and their devices as a three-level, single-column tree: groups at level 0, devices
 * at level 1, and under each device a fixed set of identity lines at level 2. Each node is owned
 * by its parent's Children vector, and each index's internal pointer is its node. FDeviceNodes
 * maps a device to its node so that device lookups skip the tree walk. A group must be added
 * before its devices, because AppendDevice refuses a device whose record names no listed group.
 * Structural changes are wrapped in Qt's begin/end calls, and Repaint refreshes a node together
 * with its children.
 */
#include "ui/DeviceTreeModel.h"

#include "_conn/dev.h"
#include "common/CallSign.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "station/DefaultsOnAir.h"
#include "ui/ViewRoles.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QStyle>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The caption and identity property of one level-2 line; the line's row under its device selects
// the entry.
struct TInfoRow
{
    const char16_t *Caption;
    TDevConfigPropID Prop;
};

// This array's order is the display order of the info rows: row 0 is the serial number and row 4
// the PI.
const TInfoRow INFO_ROWS[TDeviceTreeModel::InfoRowCount] = {
    {u"Serial Number: ", dciSerialNumber},
    {u"Encoder Type: ", dciEncoderType},
    {u"Firmware Revision: ", dciFirmwareVersion},
    {u"Hardware Revision: ", dciHardwareVersion},
    {u"PI/CALL: ", dciPI},
};

TDevicePhysicalDescriptor *RecordOf(const TCustomDevice *ADevice)
{
    return ADevice ? ADevice->Config() : nullptr;
}

} // namespace

TDeviceTreeModel::TDeviceTreeModel(ICustomDataBaseModule *ARepository, QObject *AParent)
    : QAbstractItemModel(AParent), FRepository(ARepository)
{
}

TDeviceTreeModel::~TDeviceTreeModel() = default;

// The indexes created in index and IndexOf carry their node as the internal pointer; an invalid
// index maps to null.
TDeviceTreeModel::TNode *TDeviceTreeModel::NodeOf(const QModelIndex &AIndex)
{
    return AIndex.isValid() ? static_cast<TNode *>(AIndex.internalPointer()) : nullptr;
}

// Searches the parent's children one by one and returns -1 when the node is not found; it
// dereferences Parent, so it must not be called on the root.
int TDeviceTreeModel::RowOf(const TNode *ANode)
{
    const auto &siblings = ANode->Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == ANode)
            return int(i);
    return -1;
}

QModelIndex TDeviceTreeModel::IndexOf(const TNode *ANode) const
{
    // The root and any node without a parent map to the invalid index, which Qt reads as the top
    // level.
    if (!ANode || ANode == &FRoot || !ANode->Parent)
        return {};
    return createIndex(RowOf(ANode), 0, const_cast<TNode *>(ANode));
}

TDeviceTreeModel::TNode *TDeviceTreeModel::GroupNodeByID(quint32 AID) const
{
    for (const auto &g : FRoot.Children)
        if (g->Group && g->Group->ID == AID)
            return g.get();
    return nullptr;
}

int TDeviceTreeModel::Level(const QModelIndex &AIndex)
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->Level : -1;
}

TGroupDescriptor *TDeviceTreeModel::Group(const QModelIndex &AIndex)
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->Group : nullptr;
}

TCustomDevice *TDeviceTreeModel::Device(const QModelIndex &AIndex)
{
    const TNode *node = NodeOf(AIndex);
    return node ? node->Device : nullptr;
}

QModelIndex TDeviceTreeModel::GroupIndex(const TGroupDescriptor *AGroup) const
{
    for (const auto &g : FRoot.Children)
        if (g->Group == AGroup)
            return IndexOf(g.get());
    return {};
}

QModelIndex TDeviceTreeModel::DeviceIndex(const TCustomDevice *ADevice) const
{
    return IndexOf(FDeviceNodes.value(ADevice));
}

// A new group is appended as the last row; FollowOrder can later move it into the repository's
// order.
QModelIndex TDeviceTreeModel::AddGroup(TGroupDescriptor *AGroup)
{
    if (!AGroup)
        return {};
    const int row = int(FRoot.Children.size());
    beginInsertRows({}, row, row);
    auto node = std::make_unique<TNode>();
    node->Level = 0;
    node->Group = AGroup;
    node->Parent = &FRoot;
    FRoot.Children.push_back(std::move(node));
    endInsertRows();
    return index(row, 0);
}

void TDeviceTreeModel::UpdateGroup(TGroupDescriptor *AGroup)
{
    const QModelIndex idx = GroupIndex(AGroup);
    if (idx.isValid())
        Repaint(NodeOf(idx));
}

void TDeviceTreeModel::DropDevices(const TNode *AGroupNode)
{
    for (const auto &d : AGroupNode->Children)
        FDeviceNodes.remove(d->Device);
}

void TDeviceTreeModel::RemoveGroup(const TGroupDescriptor *AGroup)
{
    const QModelIndex idx = GroupIndex(AGroup);
    if (!idx.isValid())
        return;
    beginRemoveRows({}, idx.row(), idx.row());
    // The group's device entries leave the map before the node and its devices are freed, so no
    // dangling pointers stay in FDeviceNodes.
    DropDevices(FRoot.Children[size_t(idx.row())].get());
    FRoot.Children.erase(FRoot.Children.begin() + idx.row());
    endRemoveRows();
}

void TDeviceTreeModel::RemoveGroupByID(quint32 AID)
{
    if (const TNode *node = GroupNodeByID(AID))
        RemoveGroup(node->Group);
}

// Brings the children named in AOrder to the front in that order. place is the next slot to fill,
// and each search starts there, so nodes already placed never move again. Keys not found are
// skipped, and unnamed children keep their relative order behind the placed ones. Example:
// children [C, A, B] with order [A, B]: A moves from row 1 to 0, giving [A, C, B]; then B moves
// from row 2 to 1, giving [A, B, C].
void TDeviceTreeModel::MoveChildrenInto(TNode *AParent, const QList<const void *> &AOrder)
{
    const QModelIndex parentIndex = IndexOf(AParent);
    // Groups are keyed by their descriptor and devices by their device object, which are the same
    // pointers FollowOrder collects.
    auto key = [](const TNode *ANode) -> const void * {
        return ANode->Level == 0 ? static_cast<const void *>(ANode->Group) : static_cast<const void *>(ANode->Device);
    };
    int place = 0;
    for (const void *wanted : AOrder) {
        int at = -1;
        for (int i = place; i < int(AParent->Children.size()); ++i)
            if (key(AParent->Children[size_t(i)].get()) == wanted) {
                at = i;
                break;
            }
        if (at < 0)
            continue;
        // When beginMoveRows refuses a move, the node stays where it is but place still advances.
        if (at != place && beginMoveRows(parentIndex, at, at, parentIndex, place)) {
            std::unique_ptr<TNode> moving = std::move(AParent->Children[size_t(at)]);
            AParent->Children.erase(AParent->Children.begin() + at);
            AParent->Children.insert(AParent->Children.begin() + place, std::move(moving));
            endMoveRows();
        }
        ++place;
    }
}

void TDeviceTreeModel::FollowOrder()
{
    // Without a repository there is no order to follow, so the rows stay as they are.
    if (!FRepository)
        return;
    QList<const void *> groups;
    for (int i = 0; i < FRepository->GetGroupCount(); ++i)
        groups.append(FRepository->GetGroup(i));
    MoveChildrenInto(&FRoot, groups);
    for (const auto &groupNode : FRoot.Children) {
        QList<const void *> devices;
        // Only records with a device object take part, because only they have nodes.
        for (const TDevicePhysicalDescriptor *rec : FRepository->FindDevices(groupNode->Group->ID))
            if (rec->DevRef)
                devices.append(rec->DevRef);
        MoveChildrenInto(groupNode.get(), devices);
    }
}

void TDeviceTreeModel::Clear()
{
    beginResetModel();
    FRoot.Children.clear();
    FDeviceNodes.clear();
    endResetModel();
}

QModelIndex TDeviceTreeModel::AppendDevice(TCustomDevice *ADevice)
{
    TDevicePhysicalDescriptor *rec = RecordOf(ADevice);
    // A device without a record, or one that is already listed, is refused with an invalid index.
    if (!rec || FDeviceNodes.contains(ADevice))
        return {};
    TNode *groupNode = GroupNodeByID(rec->GROUPID);
    if (!groupNode)
        return {};
    auto node = std::make_unique<TNode>();
    node->Level = 1;
    node->Group = groupNode->Group;
    node->Device = ADevice;
    node->Parent = groupNode;
    // Every device gets InfoRowCount info children up front; Text computes their lines from the
    // record each time they are read.
    for (int i = 0; i < InfoRowCount; ++i) {
        auto info = std::make_unique<TNode>();
        info->Level = 2;
        info->Group = groupNode->Group;
        info->Device = ADevice;
        info->Parent = node.get();
        node->Children.push_back(std::move(info));
    }
    // The subtree is fully built before beginInsertRows, so the view sees a complete device with
    // its info rows when endInsertRows fires.
    const int row = int(groupNode->Children.size());
    TNode *added = node.get();
    beginInsertRows(IndexOf(groupNode), row, row);
    groupNode->Children.push_back(std::move(node));
    FDeviceNodes.insert(ADevice, added);
    endInsertRows();
    Repaint(groupNode); // its device count
    return IndexOf(added);
}

QModelIndex TDeviceTreeModel::EditDevice(TCustomDevice *ADevice)
{
    TNode *node = FDeviceNodes.value(ADevice);
    TDevicePhysicalDescriptor *rec = RecordOf(ADevice);
    if (!node || !rec)
        return {};
    TNode *groupNode = GroupNodeByID(rec->GROUPID);
    TNode *oldParent = node->Parent;
    // When the record names an unknown group, the device stays where it is and only its rows are
    // repainted.
    if (groupNode && groupNode != oldParent) {
        const int from = RowOf(node);
        const int to = int(groupNode->Children.size());
        // The destination is the new group's child count, so the device is appended there; because
        // the parents differ, Qt's before-the-move counting does not shift that row.
        beginMoveRows(IndexOf(oldParent), from, from, IndexOf(groupNode), to);
        std::unique_ptr<TNode> moving = std::move(oldParent->Children[size_t(from)]);
        oldParent->Children.erase(oldParent->Children.begin() + from);
        moving->Parent = groupNode;
        moving->Group = groupNode->Group;
        // Info rows also store the group, so after the move they take their grey from the new
        // group.
        for (auto &info : moving->Children)
            info->Group = groupNode->Group;
        groupNode->Children.push_back(std::move(moving));
        endMoveRows();
        // Both groups count their devices; their other rows are as they were.
        for (const TNode *g : {static_cast<const TNode *>(oldParent), static_cast<const TNode *>(groupNode)})
            if (const QModelIndex gi = IndexOf(g); gi.isValid())
                emit dataChanged(gi, gi);
    }
    Repaint(node);
    return IndexOf(node);
}

QModelIndex TDeviceTreeModel::RemoveDevice(TCustomDevice *ADevice)
{
    TNode *node = FDeviceNodes.value(ADevice);
    if (!node)
        return {};
    TNode *parentNode = node->Parent;
    const int row = RowOf(node);
    beginRemoveRows(IndexOf(parentNode), row, row);
    // The map entry is removed before erase frees the node.
    FDeviceNodes.remove(ADevice);
    parentNode->Children.erase(parentNode->Children.begin() + row);
    endRemoveRows();
    Repaint(parentNode);
    // The row to select next is the group's first remaining device, or the group itself when it
    // has no devices left.
    if (parentNode->Level != 0)
        return {};
    return IndexOf(parentNode->Children.empty() ? parentNode : parentNode->Children.front().get());
}

void TDeviceTreeModel::UpdateDevice(const TCustomDevice *ADevice)
{
    if (const TNode *node = FDeviceNodes.value(ADevice))
        Repaint(node);
}

QModelIndex TDeviceTreeModel::MoveNode(const QModelIndex &AIndex, bool AUp)
{
    TNode *node = NodeOf(AIndex);
    // Only group and device rows can move; info rows keep the fixed INFO_ROWS order.
    if (!node || (node->Level != 0 && node->Level != 1))
        return {};
    TNode *parentNode = node->Parent;
    const int from = RowOf(node);
    const int to = AUp ? from - 1 : from + 1;
    if (from < 0 || to < 0 || to >= int(parentNode->Children.size()))
        return {};
    const QModelIndex parentIndex = IndexOf(parentNode);
    // Qt's destination is the row the node goes before, counted before the move.
    if (!beginMoveRows(parentIndex, from, from, parentIndex, AUp ? to : to + 1))
        return {};
    // Swapping two neighbours is the same as moving the node by one row; e.g. moving row 2 down
    // swaps rows 2 and 3 and tells Qt destination 4, while moving row 2 up tells Qt destination 1.
    std::swap(parentNode->Children[size_t(from)], parentNode->Children[size_t(to)]);
    endMoveRows();
    return IndexOf(node);
}

void TDeviceTreeModel::Repaint(const TNode *ANode)
{
    const QModelIndex idx = IndexOf(ANode);
    if (!idx.isValid())
        return;
    emit dataChanged(idx, idx);
    // Children take their grey from the group and their texts from the device.
    if (!ANode->Children.empty() && ANode->Level < 2)
        emit dataChanged(index(0, 0, idx), index(int(ANode->Children.size()) - 1, 0, idx));
}

QModelIndex TDeviceTreeModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    // The tree has a single column: any other column, or a negative row, yields no index.
    if (AColumn != 0 || ARow < 0)
        return {};
    const TNode *parentNode = AParent.isValid() ? NodeOf(AParent) : &FRoot;
    if (AParent.isValid() && AParent.column() != 0)
        return {};
    if (!parentNode || ARow >= int(parentNode->Children.size()))
        return {};
    return createIndex(ARow, 0, parentNode->Children[size_t(ARow)].get());
}

QModelIndex TDeviceTreeModel::parent(const QModelIndex &AIndex) const
{
    const TNode *node = NodeOf(AIndex);
    if (!node || !node->Parent || node->Parent == &FRoot)
        return {};
    return IndexOf(node->Parent);
}

int TDeviceTreeModel::rowCount(const QModelIndex &AParent) const
{
    if (!AParent.isValid())
        return int(FRoot.Children.size());
    if (AParent.column() != 0)
        return 0;
    // The parent index is valid here, so NodeOf returns its node and not null.
    return int(NodeOf(AParent)->Children.size());
}

int TDeviceTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QString TDeviceTreeModel::Text(const TNode *ANode) const
{
    switch (ANode->Level) {
    case 0:
        // A group without a name reads "Group" followed by its ID, e.g. "Group7".
        return ANode->Group->Name.isEmpty() ? u"Group"_s + QString::number(ANode->Group->ID) : ANode->Group->Name;
    case 1:
        if (const TDevicePhysicalDescriptor *rec = RecordOf(ANode->Device))
            return DeviceDisplayName(*rec);
        return {};
    case 2: {
        const int row = RowOf(ANode);
        // The line's position under its device selects its caption and property, so the children's
        // order must match INFO_ROWS.
        if (row < 0 || row >= InfoRowCount)
            return {};
        const TInfoRow &info = INFO_ROWS[row];
        QString value;
        const TDevicePhysicalDescriptor *rec = RecordOf(ANode->Device);
        const TConfigProperty *p = rec && rec->DConfig ? rec->DConfig->GetPropIG(info.Prop, dcgIdentity) : nullptr;
        if (p)
            value = info.Prop == dciPI ? PIWithCallText(quint32(p->AsInteger())) : rec->DConfig->IdentityText(info.Prop);
        return QString::fromUtf16(info.Caption) + value;
    }
    default:
        return {};
    }
}

QString TDeviceTreeModel::StaticText(const TNode *ANode) const
{
    if (ANode->Level == 0) {
        qsizetype count = 0;
        // With a repository, the count covers every device record of the group, including records
        // without a device object and therefore without a node; without one, it counts the group's
        // child nodes, e.g. "[ 3 ]".
        if (FRepository) {
            for (int i = 0, n = FRepository->GetDeviceCount(); i < n; ++i)
                if (FRepository->GetDevice(i)->GROUPID == ANode->Group->ID)
                    ++count;
        } else {
            count = qsizetype(ANode->Children.size());
        }
        return u"[ %1 ]"_s.arg(count);
    }
    if (ANode->Level == 1) {
        if (const TDevicePhysicalDescriptor *rec = RecordOf(ANode->Device))
            return u"[ %1 : %2 ]"_s.arg(rec->IP).arg(rec->Port);
    }
    return {};
}

bool TDeviceTreeModel::NoDefaults(const TNode *ANode) const
{
    if (ANode->Level != 1)
        return false;
    const TDevicePhysicalDescriptor *rec = RecordOf(ANode->Device);
    // Only device rows can carry the no-defaults mark, and a device without a record never does.
    return rec && !HasSavedDefaults(rec->DConfig.get());
}

QIcon TDeviceTreeModel::WarningIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

QString TDeviceTreeModel::NoDefaultsHint()
{
    return u"No saved defaults: when no event applies, the schedule blanks PS and PTYN and sets TA, TP and DI "
           u"off (Setup Device)"_s;
}

bool TDeviceTreeModel::Grey(const TNode *ANode) const
{
    if (ANode->Level == 0)
        return !ANode->Group->Enabled;
    if (ANode->Level == 1) {
        const TDevicePhysicalDescriptor *rec = RecordOf(ANode->Device);
        // A device row is grey when its record or its group is disabled; group rows follow only
        // their own flag, and info rows are never grey.
        return (rec && !rec->Enabled) || !ANode->Group->Enabled;
    }
    return false;
}

QVariant TDeviceTreeModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TNode *node = NodeOf(AIndex);
    if (!node || AIndex.column() != 0)
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return Text(node);
    case vrStaticText:
        return StaticText(node);
    case vrLevel:
        return node->Level;
    case vrBold:
        // The vrBold role and the bold FontRole both mark group rows only.
        return node->Level == 0;
    case Qt::FontRole:
        if (node->Level == 0) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (Grey(node))
            return QColor(Qt::gray);
        return {};
    case vrNoDefaults:
        return NoDefaults(node);
    case Qt::DecorationRole:
        // The decoration, the tooltip and vrNoDefaults all come from NoDefaults, so the icon, the
        // hint and the role always agree.
        if (NoDefaults(node))
            return WarningIcon();
        return {};
    case Qt::ToolTipRole:
        if (NoDefaults(node))
            return NoDefaultsHint();
        return {};
    default:
        return {};
    }
}

QVariant TDeviceTreeModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ASection == 0 && ARole == Qt::DisplayRole)
        return u"Device"_s;
    return {};
}
