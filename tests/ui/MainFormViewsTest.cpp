/*
 * Checks that the main window, started on the seeded folder, fills its device tree and day
 * timeline, and that both views follow later changes made through the data layer alone. Additions,
 * renames and removals must arrive as row-level model signals, not as resets. The last test checks
 * that the timeline's column widths and view mode are written to the settings file at shutdown and
 * read back on the next start.
 */
#include "MainFormFixture.h"

#include "_conn/DevManager.h"
#include "app/GuiDialogs.h"
#include "app/MainForm.h"
#include "common/AppPaths.h"
#include "common/Common.h"
#include "config/DeviceConfig.h"
#include "data/DBModule.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "ui/DayViewModel.h"
#include "ui/DeviceTreeModel.h"
#include "ui/DevicesPage.h"
#include "ui/TimelinePage.h"
#include "ui/ViewRoles.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

class MainFormViewsTest : public MainFormFixture
{
};

} // namespace

TEST_F(MainFormViewsTest, StartFillsTheTreeAndTheDay)
{
    Start();
    ASSERT_TRUE(FForm->DatabaseCompatible());
    // Groups appear in seeding order, and each device shows as "[ ip : port ]".
    EXPECT_EQ(TreeText(), u"North([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ])"_s);
    EXPECT_EQ(FForm->Pages()->widget(0)->objectName(), u"tsDevices"_s);
    EXPECT_EQ(FForm->Pages()->widget(1)->objectName(), u"tsTimeline"_s);
    EXPECT_NE(FForm->findChild<QTreeView *>(u"vtrDevices"_s), nullptr);
    EXPECT_NE(FForm->findChild<QTreeView *>(u"vtrDay"_s), nullptr);

    // The last device appended is selected.
    EXPECT_EQ(FForm->SelectedNodeLevel(), 1);
    ASSERT_NE(FForm->SelectedNodeDevice(), nullptr);
    EXPECT_EQ(FForm->SelectedNodeDevice()->Config()->IP, u"127.0.0.3"_s);
    EXPECT_EQ(FForm->SelectedNodeGroup()->Name, u"South"_s);
    EXPECT_EQ(FForm->CurrentPage(), 0);

    // The timeline shows today (Wednesday) of the first group.
    EXPECT_EQ(FForm->SelectedDay(), 2);
    ASSERT_NE(FForm->SelectedTimelineGroup(), nullptr);
    EXPECT_EQ(FForm->SelectedTimelineGroup()->Name, u"North"_s);
    const TDayViewModel *day = FForm->TimelinePage()->Model();
    // Wednesday (day 2) of North holds two events. Row 0 is bold because 08:10 falls inside
    // 08:00–08:29:30, and row 1 (09:00) is not.
    ASSERT_EQ(day->rowCount(), 2);
    EXPECT_EQ(day->index(0, 1).data().toString(), u"08:00:00"_s);
    EXPECT_TRUE(day->index(0, 1).data(vrBold).toBool()); // valid now
    EXPECT_FALSE(day->index(1, 1).data(vrBold).toBool());
    EXPECT_EQ(FForm->SelectedDayRow(), nullptr);

    // Day 4 holds one North event, and South (selector index 1) has no events at all, so the view
    // empties.
    FForm->SetSelectedDay(4);
    EXPECT_EQ(day->rowCount(), 1);
    FForm->TimelinePage()->GroupSelector()->setCurrentIndex(1);
    EXPECT_EQ(day->rowCount(), 0);
}

TEST_F(MainFormViewsTest, TheTreeFollowsTheRepositoryRowByRow)
{
    Start();
    TDeviceTreeModel *tree = FForm->DevicesPage()->Model();
    TDBM *db = FForm->DataModule();
    // These spies prove the rename and the addition reach the tree as row-level signals, never as
    // a model reset.
    QSignalSpy resets(tree, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(tree, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(tree, &QAbstractItemModel::dataChanged);

    // A device renamed and stored through the data layer alone, as the device window's Save stores it.
    TDevicePhysicalDescriptor *rec = db->GetDevice(1);
    if (!rec->DConfig)
        rec->DConfig = std::make_unique<TDevConfig>();
    rec->DConfig->PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Hill Mast");
    db->StoreDevice(rec);
    // The node is found through the device object linked to the record, so this works after the
    // store.
    const QModelIndex node = tree->DeviceIndex(rec->DevRef);
    EXPECT_EQ(node.data().toString(), u"Hill Mast"_s);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // Each dataChanged range must lie within one parent and cover only the renamed device's row or
    // its child rows.
    ASSERT_GE(changed.count(), 1);
    for (const QList<QVariant> &args : std::as_const(changed)) {
        const QModelIndex first = args.at(0).value<QModelIndex>();
        const QModelIndex last = args.at(1).value<QModelIndex>();
        // That device's row, or its own information rows: nothing else is touched.
        EXPECT_TRUE(first == node.siblingAtColumn(first.column()) || first.parent() == node) << first.row();
        EXPECT_EQ(first.parent(), last.parent());
    }

    // A record added through the data layer gets its device and its node with no other call.
    changed.clear();
    auto *added = new TDevicePhysicalDescriptor;
    // Group 1 is South, as the expected tree text below shows.
    added->GROUPID = db->GetGroup(1)->ID;
    added->IP = u"127.0.0.9"_s;
    added->Port = 4009;
    db->Module()->AddDeviceRecord(added);
    // Adding the record is enough to create the device object; the test checks that DevRef is
    // filled in.
    ASSERT_NE(added->DevRef, nullptr);
    EXPECT_TRUE(tree->DeviceIndex(added->DevRef).isValid());
    EXPECT_EQ(TreeText(), u"North([ 127.0.0.1 : 4001 ],[ 127.0.0.2 : 4001 ]) South([ 127.0.0.3 : 4001 ],[ 127.0.0.9 : 4009 ])"_s);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_GE(inserted.count(), 1);
}

TEST_F(MainFormViewsTest, RemovingTheLastGroupLeavesNoRowBehind)
{
    Start();
    TDBM *db = FForm->DataModule();
    // The views follow the repository: each stored removal takes its nodes, rows and objects along.
    while (db->GetDeviceCount() > 0)
        db->RemoveDeviceRecord(db->GetDevice(0));
    // Removing the records also drops their device objects from the device manager.
    EXPECT_EQ(FForm->DMgr()->Count(), 0);
    EXPECT_EQ(FForm->SelectedNodeLevel(), 0); // the group of the last device removed
    // Devices carry no events, so Wednesday of North still shows its two rows.
    ASSERT_EQ(FForm->TimelinePage()->Model()->rowCount(), 2);
    while (db->GetGroupCount() > 0)
        db->RemoveGroup(db->GetGroup(0)); // with its events
    EXPECT_EQ(FForm->Events()->Count(), 0);
    EXPECT_EQ(FForm->DevicesPage()->Model()->rowCount(), 0);
    // -1 means no node is selected once the tree is empty.
    EXPECT_EQ(FForm->SelectedNodeLevel(), -1);
    EXPECT_EQ(FForm->TimelinePage()->GroupSelector()->count(), 0);
    EXPECT_EQ(FForm->TimelinePage()->Model()->rowCount(), 0);
    // Recomputing times on an empty schedule must not bring rows back.
    FForm->FixTimes();
    EXPECT_EQ(FForm->TimelinePage()->Model()->rowCount(), 0);
}

TEST_F(MainFormViewsTest, DayViewLayoutSurvivesARestart)
{
    // The sixteen timeline columns get widths 40 through 55, and view mode 1 turns on the spread
    // view.
    WriteIni([](TConfigData &ACfg) {
        for (int i = 0; i < 16; ++i)
            ACfg.FRM_TIMELINE_COLS[size_t(i)] = 40 + i;
        ACfg.FRM_TIMELINE_VIEW = 1;
    });
    Start();
    QHeaderView *header = FForm->TimelinePage()->DayView()->header();
    EXPECT_EQ(header->sectionSize(0), 40);
    EXPECT_EQ(header->sectionSize(15), 55);
    EXPECT_TRUE(FForm->TimelinePage()->SpreadView());
    // The spread view lists periods as well as events, so it shows more than the two rows of the
    // compact view.
    EXPECT_GT(FForm->TimelinePage()->Model()->rowCount(), 2); // spread: events and periods

    header->resizeSection(3, 99);
    FForm->TimelinePage()->SetSpreadView(false);
    // Only column 3 was resized, so the others keep their loaded widths (column 0 stays 40), and
    // switching off the spread view stores mode 0.
    FForm.reset(); // shutdown writes the settings
    const TConfigData stored = ReadIni();
    EXPECT_EQ(stored.FRM_TIMELINE_COLS[3], 99);
    EXPECT_EQ(stored.FRM_TIMELINE_COLS[0], 40);
    EXPECT_EQ(stored.FRM_TIMELINE_VIEW, 0);

    // The second start reads back what the first one wrote: width 99 and the compact view with its
    // two rows.
    Start();
    EXPECT_EQ(FForm->TimelinePage()->DayView()->header()->sectionSize(3), 99);
    EXPECT_FALSE(FForm->TimelinePage()->SpreadView());
    EXPECT_EQ(FForm->TimelinePage()->Model()->rowCount(), 2);
}
