#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>

#include <memory>

class ICustomDataBaseModule;
class TCustomDevice;
struct TGroupDescriptor;

// The groups and devices of the repository as a tree: level 0 one node per group, level 1 one node
// per device object under its group, level 2 five information rows per device. Texts are read from
// the records when asked, so a repaint is a dataChanged. The device nodes follow the device
// manager's notifications one node at a time.
class TDeviceTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int InfoRowCount = 5;

    // ARepository (not owned) may be null until the data module exists; it is only read.
    explicit TDeviceTreeModel(ICustomDataBaseModule *ARepository = nullptr, QObject *AParent = nullptr);
    ~TDeviceTreeModel() override;

    void SetRepository(ICustomDataBaseModule *ARepository) { FRepository = ARepository; }

    QModelIndex AddGroup(TGroupDescriptor *AGroup);
    void UpdateGroup(TGroupDescriptor *AGroup);
    // AGroup is only compared, never read: the record may be freed already.
    void RemoveGroup(const TGroupDescriptor *AGroup);
    // The group node of a record that is being removed (its ID is still readable).
    void RemoveGroupByID(quint32 AID);
    // Puts group nodes and device nodes in the repository's order.
    void FollowOrder();
    // Drops every node (the device objects are about to go).
    void Clear();

    // Device appended: the new node, or an invalid index when the device already has one or its
    // group has no node.
    QModelIndex AppendDevice(TCustomDevice *ADevice);
    // Device edited: moves the node to the end of its record's group when the group changed.
    // Returns the device's node.
    QModelIndex EditDevice(TCustomDevice *ADevice);
    // Device removed: drops the node. Returns the node to select next: the group's first remaining
    // device, else the group; invalid when the device had no node.
    QModelIndex RemoveDevice(TCustomDevice *ADevice);
    // Repaints a device's node and its information rows (its enabled flag or identity changed).
    void UpdateDevice(const TCustomDevice *ADevice);
    // Moves a group or device node before its previous (AUp) or after its next sibling. Returns its
    // new index; invalid (and nothing moved) when there is no such sibling or the node is neither.
    QModelIndex MoveNode(const QModelIndex &AIndex, bool AUp);

    QModelIndex GroupIndex(const TGroupDescriptor *AGroup) const;
    QModelIndex DeviceIndex(const TCustomDevice *ADevice) const;
    // -1 for an invalid index.
    static int Level(const QModelIndex &AIndex);
    static TGroupDescriptor *Group(const QModelIndex &AIndex);
    static TCustomDevice *Device(const QModelIndex &AIndex);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    struct TNode
    {
        int Level = -1;
        TGroupDescriptor *Group = nullptr;
        TCustomDevice *Device = nullptr;
        TNode *Parent = nullptr;
        std::vector<std::unique_ptr<TNode>> Children;
    };

    static TNode *NodeOf(const QModelIndex &AIndex);
    QModelIndex IndexOf(const TNode *ANode) const;
    static int RowOf(const TNode *ANode);
    TNode *GroupNodeByID(quint32 AID) const;
    void DropDevices(const TNode *AGroupNode);
    void MoveChildrenInto(TNode *AParent, const QList<const void *> &AOrder);
    void Repaint(const TNode *ANode);
    QString Text(const TNode *ANode) const;
    QString StaticText(const TNode *ANode) const;
    bool Grey(const TNode *ANode) const;
    bool NoDefaults(const TNode *ANode) const;
    static QIcon WarningIcon();
    static QString NoDefaultsHint();

    ICustomDataBaseModule *FRepository;
    TNode FRoot;
    QHash<const TCustomDevice *, TNode *> FDeviceNodes;
};
