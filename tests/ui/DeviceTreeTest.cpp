/*
 * Tests a device page whose tree model shows groups at level 0, devices at level 1 and a fixed set
 * of information rows at level 2, built from a repository and a device manager. The fixture wires
 * a dispatcher, a manager and the page, with the repository, the manager and fake view commands
 * attached, and keeps a QAbstractItemModelTester on the model for the whole test. The tests cover
 * node texts, static texts and colours; group and device nodes that follow repository changes and
 * manager announcements; moving the selected node among its siblings; where the selection lands
 * after each change; and which commands and menus view gestures trigger for each node kind.
 * Teardown unpairs records and devices before the manager frees the devices.
 */
#include "UiTestSupport.h"

#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/dev.h"
#include "station/DeviceCommandSupport.h"
#include "ui/DeviceTreeModel.h"
#include "ui/DevicesPage.h"
#include "ui/ViewRoles.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

class DeviceTreeTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so FDb exists before the page is pointed at it.
        RepositoryTest::SetUp();
        FDisp = std::make_unique<TQtMainThreadDispatcher>();
        // The manager is given the dispatcher, so the dispatcher is created first and reset last.
        FMgr = std::make_unique<TCustomDeviceManager>(FDisp.get());
        FPage = std::make_unique<TDevicesPage>();
        FPage->SetRepository(FDb.get());
        FPage->SetDeviceManager(FMgr.get());
        FPage->SetViewCommands(&FCommands);
        // The tester is attached once the page is wired, so it checks every model change the test
        // causes. Fatal mode stops at the first inconsistency.
        FTester = std::make_unique<QAbstractItemModelTester>(FPage->Model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester goes first, so it does not inspect the model while it is being torn down.
        FTester.reset();
        // As at shutdown: the tree and the records let go of the devices before the manager frees them.
        FPage->SetDeviceManager(nullptr);
        // Every record drops its DevRef and every device drops its config. When the manager then
        // frees the devices, neither side is left pointing into the other.
        for (int i = 0; i < FMgr->Count(); ++i) {
            if (TDevicePhysicalDescriptor *rec = FMgr->GetDevice(i)->Config())
                rec->DevRef = nullptr;
            FMgr->GetDevice(i)->SetConfig(nullptr);
        }
        FMgr.reset();
        FPage.reset();
        // Reset only after the manager, whose devices were created with this dispatcher.
        FDisp.reset();
        RepositoryTest::TearDown();
    }

    // A device record with its device object, announced by the manager as the program does.
    TCustomDevice *NewDevice(const TGroupDescriptor *AGroup, const QString &ASite, const QString &AIP = u"10.0.0.1"_s,
                             int APort = 4001, bool AEnabled = true)
    {
        // The record and device are paired both ways before AddDevice, so the tree receives a
        // complete pair when the manager announces it.
        TDevicePhysicalDescriptor *rec = NewRecord(AGroup, AIP, APort, ASite, AEnabled);
        auto *dev = new TCustomDevice(FDisp.get());
        dev->SetConfig(rec);
        rec->DevRef = dev;
        FMgr->AddDevice(dev);
        return dev;
    }

    TDeviceTreeModel *Model() const { return FPage->Model(); }
    // Returns the role's value as a string. An invalid index gives an empty string.
    QString Text(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const { return AIndex.data(ARole).toString(); }
    // "A(a1,a2) B(b1)": every group node with its device nodes.
    QString Tree() const
    {
        QStringList groups;
        for (int g = 0; g < Model()->rowCount(); ++g) {
            const QModelIndex group = Model()->index(g, 0);
            QStringList devices;
            for (int d = 0; d < Model()->rowCount(group); ++d)
                devices << Text(Model()->index(d, 0, group));
            // A group with no devices prints as "B()".
            groups << Text(group) + u"("_s + devices.join(u',') + u")"_s;
        }
        return groups.join(u' ');
    }
    QString Selected() const { return Text(FPage->SelectedNode()); }
    // Device display names in repository index order, comma-joined, such as "a1,a2,b1". This shows
    // that edits reorder the repository as well as the tree.
    QString RepositoryOrder() const
    {
        QStringList names;
        for (int i = 0; i < FDb->GetDeviceCount(); ++i)
            names << DeviceDisplayName(*FDb->GetDevice(i));
        return names.join(u',');
    }

    std::unique_ptr<TQtMainThreadDispatcher> FDisp;
    std::unique_ptr<TCustomDeviceManager> FMgr;
    std::unique_ptr<TDevicesPage> FPage;
    std::unique_ptr<QAbstractItemModelTester> FTester;
    TFakeViewCommands FCommands;
};

} // namespace

TEST_F(DeviceTreeTest, NodeTextsStaticTextsAndColours)
{
    // The page follows the repository: a stored group gets its node with no call.
    TGroupDescriptor *north = NewGroup(u"North"_s);
    // The second argument false makes this group disabled, which greys the group and every device
    // under it below.
    TGroupDescriptor *unnamed = NewGroup({}, false);
    TCustomDevice *mast = NewDevice(north, u"North Mast"_s, u"192.168.1.20"_s, 5001);
    TCustomDevice *plain = NewDevice(north, {}, u"10.1.1.1"_s, 4001, false);
    TCustomDevice *inDisabled = NewDevice(unnamed, u"Hill"_s);
    TDevicePhysicalDescriptor *rec = mast->Config();
    SetIdentity(rec, dciSerialNumber, "SN-0042");
    SetIdentity(rec, dciEncoderType, "RDS-X");
    SetIdentity(rec, dciFirmwareVersion, "2.1");
    SetIdentity(rec, dciHardwareVersion, "B");
    rec->DConfig->GetPropIG(dciPI, dcgIdentity)->SetAsInteger(0xA11C);

    const QModelIndex g0 = Model()->GroupIndex(north);
    const QModelIndex g1 = Model()->GroupIndex(unnamed);
    EXPECT_EQ(Text(g0), u"North"_s);
    // A group's static text counts its devices: North holds mast and plain, so "[ 2 ]".
    EXPECT_EQ(Text(g0, vrStaticText), u"[ 2 ]"_s);
    // An unnamed group falls back to "Group" plus its ID. An unnamed device likewise falls back to
    // "Device" plus its ID.
    EXPECT_EQ(Text(g1), u"Group"_s + QString::number(unnamed->ID));
    EXPECT_EQ(Text(g1, vrStaticText), u"[ 1 ]"_s);
    for (const QModelIndex &g : {g0, g1}) {
        EXPECT_TRUE(g.data(vrBold).toBool());
        EXPECT_TRUE(g.data(Qt::FontRole).value<QFont>().bold());
        EXPECT_EQ(g.data(vrLevel).toInt(), 0);
    }
    // Enabled nodes carry no foreground value at all, rather than an explicit colour.
    EXPECT_FALSE(g0.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(g1.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));

    const QModelIndex d0 = Model()->DeviceIndex(mast);
    const QModelIndex d1 = Model()->DeviceIndex(plain);
    const QModelIndex d2 = Model()->DeviceIndex(inDisabled);
    EXPECT_EQ(Text(d0), u"North Mast"_s);
    EXPECT_EQ(Text(d0, vrStaticText), u"[ 192.168.1.20 : 5001 ]"_s);
    EXPECT_EQ(Text(d1), u"Device"_s + QString::number(plain->Config()->ID));
    EXPECT_EQ(Text(d1, vrStaticText), u"[ 10.1.1.1 : 4001 ]"_s);
    EXPECT_FALSE(d0.data(vrBold).toBool());
    EXPECT_FALSE(d0.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(d1.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray)); // disabled device
    EXPECT_EQ(d2.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray)); // disabled group
    EXPECT_EQ(d0.data(vrLevel).toInt(), 1);

    // Each device has five information rows at level 2, none with static text.
    ASSERT_EQ(Model()->rowCount(d0), 5);
    QStringList info;
    for (int i = 0; i < 5; ++i) {
        info << Text(Model()->index(i, 0, d0));
        EXPECT_EQ(Model()->index(i, 0, d0).data(vrLevel).toInt(), 2);
        EXPECT_TRUE(Text(Model()->index(i, 0, d0), vrStaticText).isEmpty());
    }
    EXPECT_EQ(info, (QStringList{u"Serial Number: SN-0042"_s, u"Encoder Type: RDS-X"_s, u"Firmware Revision: 2.1"_s,
                                 u"Hardware Revision: B"_s, u"PI/CALL: A11C / KABC"_s}));
    // A device with no identity set still gets its rows, with an empty serial and "0000 / ----"
    // for a zero PI.
    EXPECT_EQ(Text(Model()->index(0, 0, d1)), u"Serial Number: "_s);
    EXPECT_EQ(Text(Model()->index(4, 0, d1)), u"PI/CALL: 0000 / ----"_s);
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal).toString(), u"Device"_s);
}

TEST_F(DeviceTreeTest, GroupNodesFollowTheRepository)
{
    TGroupDescriptor *a = NewGroup(u"A"_s);
    // Each newly stored group becomes the selection.
    EXPECT_EQ(Selected(), u"A"_s);
    TGroupDescriptor *b = NewGroup(u"B"_s);
    EXPECT_EQ(Selected(), u"B"_s); // the new group is selected
    NewDevice(a, u"a1"_s);
    NewDevice(b, u"b1"_s);
    EXPECT_EQ(Tree(), u"A(a1) B(b1)"_s);

    QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
    // Renaming A to Alpha and disabling it signals dataChanged first for the group node. The
    // disabled flag also greys a1.
    FDb->ChangeGroup(a, u"Alpha"_s, false);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), Model()->GroupIndex(a));
    EXPECT_EQ(Tree(), u"Alpha(a1) B(b1)"_s);
    EXPECT_EQ(Model()->DeviceIndex(FMgr->GetDevice(0)).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));

    // Removing a group removes its device nodes with it, so a1 has no index afterwards.
    FPage->RemoveGroup(a);
    EXPECT_EQ(Tree(), u"B(b1)"_s);
    EXPECT_FALSE(Model()->DeviceIndex(FMgr->GetDevice(0)).isValid());
    // The last group goes: nothing left to select.
    FPage->RemoveGroup(b);
    EXPECT_EQ(Model()->rowCount(), 0);
    // With no node left, the level is -1 and the selected group and device are both null.
    EXPECT_EQ(FPage->SelectedLevel(), -1);
    EXPECT_EQ(FPage->SelectedGroup(), nullptr);
    EXPECT_EQ(FPage->SelectedDevice(), nullptr);
}

struct TMoveCase
{
    const char *Node; // a group or device name, or "a1/0" for a1's first information row
    bool Up;
    // When Moved is false, this equals the starting tree "A(a1,a2,a3) B() C()".
    QString Tree;     // after the move; unchanged when nothing may move
    bool Moved;
};

class DeviceTreeMove : public DeviceTreeTest, public ::testing::WithParamInterface<TMoveCase>
{
};

TEST_P(DeviceTreeMove, NodeMovesPastItsSibling)
{
    const TMoveCase &c = GetParam();
    QMap<QString, TGroupDescriptor *> groups;
    QMap<QString, TCustomDevice *> devices;
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
        groups[name] = NewGroup(name);
    for (const QString &name : {u"a1"_s, u"a2"_s, u"a3"_s})
        devices[name] = NewDevice(groups[u"A"_s], name);
    ASSERT_EQ(Tree(), u"A(a1,a2,a3) B() C()"_s);

    const QString node = QString::fromLatin1(c.Node);
    QModelIndex idx;
    // The name is looked up as a group, then as a device. Otherwise "a1/0" picks row 0 under a1's
    // device node.
    if (groups.contains(node))
        idx = Model()->GroupIndex(groups[node]);
    else if (devices.contains(node))
        idx = Model()->DeviceIndex(devices[node]);
    else
        idx = Model()->index(0, 0, Model()->DeviceIndex(devices[node.section(u'/', 0, 0)]));
    ASSERT_TRUE(idx.isValid());
    FPage->SelectNode(idx);

    // A node swaps with the neighbour on the chosen side. The first node moving up, the last
    // moving down and any information row stay put.
    FPage->MoveSelected(c.Up);
    EXPECT_EQ(Tree(), c.Tree);
    // The moved node stays selected, and so does one that could not move.
    EXPECT_EQ(Selected(), Text(idx));
    if (c.Moved) {
        // Its children went with it.
        EXPECT_EQ(Model()->rowCount(FPage->SelectedNode()), Model()->Level(FPage->SelectedNode()) == 0
                                                                   ? int(FDb->FindDevices(groups[node]->ID).size())
                                                                   : TDeviceTreeModel::InfoRowCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceTreeMove,
                         ::testing::Values(TMoveCase{"B", true, u"B() A(a1,a2,a3) C()"_s, true},
                                           TMoveCase{"A", false, u"B() A(a1,a2,a3) C()"_s, true},
                                           TMoveCase{"C", true, u"A(a1,a2,a3) C() B()"_s, true},
                                           TMoveCase{"A", true, u"A(a1,a2,a3) B() C()"_s, false},
                                           TMoveCase{"C", false, u"A(a1,a2,a3) B() C()"_s, false},
                                           TMoveCase{"a2", true, u"A(a2,a1,a3) B() C()"_s, true},
                                           TMoveCase{"a2", false, u"A(a1,a3,a2) B() C()"_s, true},
                                           TMoveCase{"a1", true, u"A(a1,a2,a3) B() C()"_s, false},
                                           TMoveCase{"a3", false, u"A(a1,a2,a3) B() C()"_s, false},
                                           TMoveCase{"a2/0", true, u"A(a1,a2,a3) B() C()"_s, false}));

struct TNotifyCase
{
    const char *Name;
    // Runs on the A(a1,a2) B(b1) tree; devices by name.
    std::function<void(DeviceTreeTest *, TCustomDeviceManager *, QMap<QString, TCustomDevice *> &,
                       QMap<QString, TGroupDescriptor *> &)>
        Act;
    QString Tree;
    QString Selected;
    QString RepositoryOrder;
};

class DeviceTreeNotify : public DeviceTreeTest, public ::testing::WithParamInterface<TNotifyCase>
{
public:
    // Public wrapper, because NewDevice is protected and the case lambdas cannot call it.
    TCustomDevice *MakeDevice(const TGroupDescriptor *AGroup, const QString &AName) { return NewDevice(AGroup, AName); }
    // As the program does: the repository stores the change and announces it; the tree follows.
    void MoveToGroup(TCustomDevice *ADevice, const TGroupDescriptor *AGroup)
    {
        TDevicePhysicalDescriptor *rec = ADevice->Config();
        // Of copies the record's current fields, so only the group ID differs in the change the
        // repository stores and announces.
        TDeviceChange change = TDeviceChange::Of(*rec);
        change.GroupID = AGroup->ID;
        FDb->ChangeDevice(rec, change);
    }
    void Remove(TCustomDeviceManager *AManager, TCustomDevice *ADevice)
    {
        // The repository record goes first, then the manager drops the device.
        FDb->RemoveDeviceRecord(ADevice->Config());
        AManager->RemoveDevice(ADevice);
    }
};

TEST_P(DeviceTreeNotify, SelectionAndRepositoryOrder)
{
    QMap<QString, TGroupDescriptor *> groups{{u"A"_s, NewGroup(u"A"_s)}, {u"B"_s, NewGroup(u"B"_s)}};
    QMap<QString, TCustomDevice *> devices;
    devices[u"a1"_s] = NewDevice(groups[u"A"_s], u"a1"_s);
    devices[u"a2"_s] = NewDevice(groups[u"A"_s], u"a2"_s);
    devices[u"b1"_s] = NewDevice(groups[u"B"_s], u"b1"_s);
    ASSERT_EQ(Tree(), u"A(a1,a2) B(b1)"_s);
    ASSERT_EQ(RepositoryOrder(), u"a1,a2,b1"_s);
    // The last added device, b1, is the selection before each Act.
    EXPECT_EQ(Selected(), u"b1"_s); // each appended device is selected

    GetParam().Act(this, FMgr.get(), devices, groups);
    EXPECT_EQ(Tree(), GetParam().Tree);
    EXPECT_EQ(Selected(), GetParam().Selected);
    EXPECT_EQ(RepositoryOrder(), GetParam().RepositoryOrder);
    const QModelIndex b = Model()->GroupIndex(groups[u"B"_s]);
    // The selected node is in view: its group open, a device's own information rows closed.
    const QModelIndex selected = FPage->SelectedNode();
    // When the selection is a device, its group must be expanded and the device's own information
    // rows collapsed.
    if (FPage->SelectedLevel() == 1) {
        EXPECT_TRUE(FPage->Tree()->isExpanded(selected.parent()));
        EXPECT_FALSE(FPage->Tree()->isExpanded(selected));
    }
    // The static texts follow.
    EXPECT_EQ(Text(Model()->GroupIndex(groups[u"A"_s]), vrStaticText),
              u"[ %1 ]"_s.arg(Model()->rowCount(Model()->GroupIndex(groups[u"A"_s]))));
    EXPECT_EQ(Text(b, vrStaticText), u"[ %1 ]"_s.arg(Model()->rowCount(b)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTreeNotify,
    ::testing::Values(
        TNotifyCase{"Appended",
                    [](DeviceTreeTest *, TCustomDeviceManager *, auto &, auto &) {},
                    u"A(a1,a2) B(b1)"_s, u"b1"_s, u"a1,a2,b1"_s},
        TNotifyCase{"AppendedToTheFirstGroup",
                    [](DeviceTreeTest *t, TCustomDeviceManager *, auto &, auto &g) {
                        static_cast<DeviceTreeNotify *>(t)->MakeDevice(g[u"A"_s], u"a3"_s);
                    },
                    u"A(a1,a2,a3) B(b1)"_s, u"a3"_s, u"a1,a2,b1,a3"_s},
        TNotifyCase{"EditedIntoAnotherGroup",
                    [](DeviceTreeTest *t, TCustomDeviceManager *, auto &d, auto &g) {
                        // The moved record ends up after b1 both in group B and in the repository
                        // order, "b1,a2,a1".
                        static_cast<DeviceTreeNotify *>(t)->MoveToGroup(d[u"a1"_s], g[u"B"_s]);
                    },
                    u"A(a2) B(b1,a1)"_s, u"a1"_s, u"b1,a2,a1"_s},
        TNotifyCase{"EditedInItsGroup",
                    [](DeviceTreeTest *, TCustomDeviceManager *m, auto &d, auto &) {
                        d[u"a2"_s]->Config()->IP = u"10.9.9.9"_s;
                        // Announcing an already-added device again counts as an edit: no second
                        // node appears and a2 becomes the selection.
                        m->AddDevice(d[u"a2"_s]);
                    },
                    u"A(a1,a2) B(b1)"_s, u"a2"_s, u"a1,a2,b1"_s},
        TNotifyCase{"RemovedFirstOfGroup",
                    [](DeviceTreeTest *t, TCustomDeviceManager *m, auto &d, auto &) {
                        static_cast<DeviceTreeNotify *>(t)->Remove(m, d[u"a1"_s]);
                    },
                    u"A(a2) B(b1)"_s, u"a2"_s, u"a2,b1"_s},
        TNotifyCase{"RemovedLastOfGroup",
                    [](DeviceTreeTest *t, TCustomDeviceManager *m, auto &d, auto &) {
                        // Removing B's only device leaves the selection on group B.
                        static_cast<DeviceTreeNotify *>(t)->Remove(m, d[u"b1"_s]);
                    },
                    u"A(a1,a2) B()"_s, u"B"_s, u"a1,a2"_s}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(DeviceTreeTest, EditedDeviceRepaintsItsNodes)
{
    TGroupDescriptor *a = NewGroup(u"A"_s);
    TCustomDevice *dev = NewDevice(a, u"a1"_s);
    QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
    dev->Config()->Port = 7000;
    // The second AddDevice announces the changed port. The device node must be among the
    // dataChanged ranges, and its static text must show 7000.
    FMgr->AddDevice(dev);
    bool deviceRepainted = false;
    for (const auto &args : changed)
        deviceRepainted = deviceRepainted || args[0].value<QModelIndex>() == Model()->DeviceIndex(dev);
    EXPECT_TRUE(deviceRepainted);
    EXPECT_EQ(Text(Model()->DeviceIndex(dev), vrStaticText), u"[ 10.0.0.1 : 7000 ]"_s);
}

TEST_F(DeviceTreeTest, GesturesRunTheCommandsOfTheNodeKind)
{
    TGroupDescriptor *a = NewGroup(u"A"_s);
    TCustomDevice *dev = NewDevice(a, u"a1"_s);
    QTreeView *tree = FPage->Tree();
    // The size and expandAll give every node, information rows included, a visible rect for the
    // context-menu point.
    tree->resize(400, 400);
    tree->expandAll();
    const QModelIndex group = Model()->GroupIndex(a);
    const QModelIndex device = Model()->DeviceIndex(dev);
    const QModelIndex info = Model()->index(2, 0, device);

    struct TStep
    {
        QModelIndex Node;
        std::vector<TViewCommand> Commands;
        std::vector<TViewMenu> Menus;
    };
    // Double click and Return both edit, so Edit appears twice. Delete removes, and the context
    // menu opens the node kind's menu. An information row triggers nothing.
    const std::vector<TStep> steps{
        {group, {TViewCommand::GroupEdit, TViewCommand::GroupEdit, TViewCommand::GroupRemove}, {TViewMenu::Group}},
        {device, {TViewCommand::DeviceEdit, TViewCommand::DeviceEdit, TViewCommand::DeviceRemove}, {TViewMenu::Device}},
        {info, {}, {}},
    };
    for (const TStep &step : steps) {
        FCommands.Commands.clear();
        FCommands.Menus.clear();
        FPage->SelectNode(step.Node);
        emit tree->doubleClicked(step.Node);
        QTest::keyClick(tree, Qt::Key_Return);
        QTest::keyClick(tree, Qt::Key_Delete);
        emit tree->customContextMenuRequested(tree->visualRect(step.Node).center());
        EXPECT_EQ(FCommands.Commands, step.Commands) << Text(step.Node).toStdString();
        EXPECT_EQ(FCommands.Menus, step.Menus) << Text(step.Node).toStdString();
    }
    // The last step leaves an information row selected, and the device and group are still
    // resolved from it.
    EXPECT_EQ(FPage->SelectedLevel(), 2);
    EXPECT_EQ(FPage->SelectedDevice(), dev);
    EXPECT_EQ(FPage->SelectedGroup(), a);

    // The selection tells the commands to look again.
    const int before = FCommands.StateChanges;
    FPage->SelectNode(group);
    // Changing the selection makes the page report a state change to the commands.
    EXPECT_GT(FCommands.StateChanges, before);

    // With no command sink attached, the gestures record nothing.
    FPage->SetViewCommands(nullptr);
    QTest::keyClick(tree, Qt::Key_Delete);
    emit tree->customContextMenuRequested(tree->visualRect(group).center());
    EXPECT_TRUE(FCommands.Commands.empty());
}
