#pragma once

#include "_conn/DevManager.h"
#include "ui/ViewCommands.h"

#include <QWidget>

#include <optional>

class ICustomDataBaseModule;
class QLabel;
class QTreeView;
class TDeviceTreeModel;
struct TGroupDescriptor;

// The "Groups / Devices" page: the tree vtrDevices over TDeviceTreeModel, following the device
// manager's notifications and running the commands of its gestures.
class TDevicesPage : public QWidget
{
    Q_OBJECT

public:
    explicit TDevicesPage(QWidget *AParent = nullptr);
    ~TDevicesPage() override;

    void SetRepository(ICustomDataBaseModule *ARepository);
    // Registers the tree as the manager's update listener; null leaves the manager and drops every
    // node, since the device objects go with it.
    void SetDeviceManager(TCustomDeviceManager *AManager);
    // Null: gestures do nothing.
    void SetViewCommands(IViewCommands *ACommands) { FCommands = ACommands; }

    void AddGroup(TGroupDescriptor *AGroup);
    void UpdateGroup(TGroupDescriptor *AGroup);
    void RemoveGroup(const TGroupDescriptor *AGroup);
    // Repaints a device's node.
    void UpdateDevice(const TCustomDevice *ADevice);
    // Moves the selected group or device node past its previous (AUp) or next sibling; it stays selected.
    void MoveSelected(bool AUp);
    // The repository announced these.
    void RemoveGroupByID(quint32 AID);
    void FollowOrder();
    // A stored change of the device's record: a node that went to another group is shown there.
    void DeviceChanged(TCustomDevice *ADevice);

    // The device manager's update notification.
    void DeviceManagerUpdate(TCustomDeviceManager *ASender, TCustomDevice *ADevice,
                             TDeviceManagerUpdateAction AAction);

    QTreeView *Tree() const { return vtrDevices; }
    // The first steps, shown above the tree while it has no group.
    QLabel *FirstSteps() const { return lbFirstSteps; }
    static QString FirstStepsText();
    TDeviceTreeModel *Model() const { return FModel; }

    // The selected node: level -1 none, 0 group, 1 device, 2 device information.
    QModelIndex SelectedNode() const;
    int SelectedLevel() const;
    TGroupDescriptor *SelectedGroup() const;
    TCustomDevice *SelectedDevice() const;
    void SelectNode(const QModelIndex &AIndex);

    // The command of a double-click or Enter (edit) and of Delete (remove) on a node, and the
    // pop-up menu of a node; none for information nodes.
    static std::optional<TViewCommand> EditCommand(int ALevel);
    static std::optional<TViewCommand> RemoveCommand(int ALevel);
    static std::optional<TViewMenu> MenuOf(int ALevel);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Run(std::optional<TViewCommand> ACommand);
    void ShowMenu(const QPoint &APos);
    void StateChanged();

    QTreeView *vtrDevices = nullptr;
    QLabel *lbFirstSteps = nullptr;
    TDeviceTreeModel *FModel = nullptr;
    TCustomDeviceManager *FManager = nullptr;
    ICustomDataBaseModule *FRepository = nullptr;
    IViewCommands *FCommands = nullptr;
    bool FRemoving = false;
};
