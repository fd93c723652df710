// The schedule status tree: node texts, colours and marks, and a pass that changes nothing
// touching nothing.

#include "StatusTestUtil.h"

#include "scheduler/SchedulerThread.h"
#include "ui/SchedulePage.h"
#include "ui/StatusModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTreeView>

using namespace statustest;

namespace {

// Each test gets a schedule page over the fixture's repository, events and clock, plus a model
// tester that checks every model change.
class StatusModelTest : public StatusFixture
{
protected:
    void SetUp() override
    {
        StatusFixture::SetUp();
        // The page reads the scheduler's published pictures, so nothing appears until Step
        // publishes one.
        Page = std::make_unique<TSchedulePage>(*Db, Events, Clock, Pictures.Snapshots());
        // The "hh:nn:ss" pattern with an English locale shapes every expected time text.
        Page->SetTimeFormat(QStringLiteral("hh:nn:ss"), TFormatLocale::english());
        // Fatal mode aborts the test on any breach of the model contract during updates.
        Tester = std::make_unique<QAbstractItemModelTester>(Page->Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester goes first because it watches the page's model.
        Tester.reset();
        Page.reset();
    }

    TStatusModel *Model() const { return Page->Model(); }
    QModelIndex GroupNode(int ARow) const { return Model()->index(ARow, 0); }
    // Helpers address column 0 by tree path: group row, then a device under it, then an event
    // under the device.
    QModelIndex DeviceNode(int AGroup, int ARow) const { return Model()->index(ARow, 0, GroupNode(AGroup)); }
    QModelIndex EventNode(int AGroup, int ADevice, int ARow) const
    {
        return Model()->index(ARow, 0, DeviceNode(AGroup, ADevice));
    }
    QString Text(const QModelIndex &AIndex) const { return AIndex.data().toString(); }
    QList<int> Marks(const QModelIndex &AIndex) const
    {
        // Marks are a list of ints under MarksRole; a missing value converts to an empty list.
        return AIndex.data(TStatusModel::MarksRole).value<QList<int>>();
    }
    // One step as the scheduler reports it: its picture first, then the state.
    void Step(int AState = essCheckInTime)
    {
        // The picture comes before the state, so the page handles the state against current
        // records.
        PublishRecords();
        Page->SchedulerStatus(AState);
    }

    std::unique_ptr<TSchedulePage> Page;
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(StatusModelTest, GroupsDevicesAndOneNodeForTheNextEvent)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TGroupDescriptor *unnamed = AddGroup(QString());
    AddGroup(QStringLiteral("No devices"));
    TDevicePhysicalDescriptor *d1 = AddDevice(g);
    AddDevice(g);
    AddDevice(unnamed);
    d1->DConfig->PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString(QByteArray("Hilltop"));

    Step(essStart);
    ASSERT_EQ(Model()->rowCount(), 2); // a group without devices has no node
    EXPECT_EQ(Text(GroupNode(0)), QStringLiteral("North"));
    // An unnamed group falls back to "Group" plus its ID. An unnamed device falls back to "Device"
    // plus its ID, while a named one shows its site name.
    EXPECT_EQ(Text(GroupNode(1)), QStringLiteral("Group%1").arg(unnamed->ID));
    ASSERT_EQ(Model()->rowCount(GroupNode(0)), 2);
    EXPECT_EQ(Text(DeviceNode(0, 0)), QStringLiteral("Hilltop"));
    EXPECT_EQ(Text(DeviceNode(0, 1)), QStringLiteral("Device%1").arg(Db->GetDevice(1)->ID));
    // A device holding no events gets one event child for the group's next event.
    ASSERT_EQ(Model()->rowCount(DeviceNode(0, 0)), 1);
    EXPECT_EQ(Text(EventNode(0, 0, 0)), QStringLiteral("No Active Events"));
    // Groups and devices start expanded.
    EXPECT_TRUE(Page->vtrStatus()->isExpanded(GroupNode(0)));
    EXPECT_TRUE(Page->vtrStatus()->isExpanded(DeviceNode(0, 0)));
}

// Wednesday, the group's event on Wednesday 10:00:00-10:30:30, the time pattern hh:nn:ss.
struct TNextEventCase
{
    const char *Name;
    int Weekday, Hour, Minute, Second;
    const char *Text;
};

// "Active After" counts to the next start and wraps to the next week once the event has passed, so
// 11:00 on its day gives 6 days 23:00:00. A day count appears only from one day up, singular for
// one. From the start through the stop second inclusive it is underway, so 10:30:31 counts to next
// week: 6 days 23:29:29.
const TNextEventCase NEXT_EVENT_CASES[] = {
    {"an hour before", 2, 9, 0, 0, "Next Event: Wednesday @10:00:00, Active After: 01:00:00"},
    {"after it, the same day", 2, 11, 0, 0, "Next Event: Wednesday @10:00:00, Active After: 6 days 23:00:00"},
    {"exactly one day before", 1, 10, 0, 0, "Next Event: Wednesday @10:00:00, Active After: 1 day 00:00:00"},
    {"a day and a second before", 1, 9, 59, 59, "Next Event: Wednesday @10:00:00, Active After: 1 day 00:00:01"},
    {"two days before", 0, 9, 0, 0, "Next Event: Wednesday @10:00:00, Active After: 2 days 01:00:00"},
    {"at its start", 2, 10, 0, 0, "Event Underway: 10:00:00-10:30:30, Expire After: 00:30:30"},
    {"at its last second", 2, 10, 30, 30, "Event Underway: 10:00:00-10:30:30, Expire After: 00:00:00"},
    {"a second after its stop", 2, 10, 30, 31, "Next Event: Wednesday @10:00:00, Active After: 6 days 23:29:29"},
};

TEST_F(StatusModelTest, NextEventAndUnderwayTexts)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    AddDevice(g);
    AddEvent(g, 2, 10, 0, 10, 30);
    for (const TNextEventCase &c : NEXT_EVENT_CASES) {
        // Only the clock moves between rows; each Step republishes and refreshes the page.
        Clock.Set(c.Weekday, c.Hour, c.Minute, c.Second);
        Step();
        EXPECT_EQ(Text(EventNode(0, 0, 0)), QString::fromLatin1(c.Text)) << c.Name;
    }
}

TEST_F(StatusModelTest, DisabledEventsAreNotShownAsNext)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    AddDevice(g);
    // A disabled event is never offered as next, leaving the placeholder text.
    AddEvent(g, 2, 10, 0, 10, 30)->SetEnabled(false);
    Step();
    EXPECT_EQ(Text(EventNode(0, 0, 0)), QStringLiteral("No Active Events"));
}

TEST_F(StatusModelTest, HeldEventsArePrecedingThenLast)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddDevice(g);
    TEventEntry *first = AddEvent(g, 2, 8, 0, 9, 30);
    TEventEntry *second = AddEvent(g, 2, 8, 30, 10, 0);
    Clock.Set(2, 9, 0, 0);
    Step();

    // One held event shows as "Last Event" with its own expiry.
    d->LastEvents = {first};
    Step();
    ASSERT_EQ(Model()->rowCount(DeviceNode(0, 0)), 1);
    EXPECT_EQ(Text(EventNode(0, 0, 0)), QStringLiteral("Last Event: 08:00:00-09:30:30, Expire After: 00:30:30"));

    // With two held events, the earlier shows as "Preceding" and the final as "Last", each on its
    // own node; HasEventRole is set while any event is held.
    d->LastEvents = {first, second};
    Step();
    ASSERT_EQ(Model()->rowCount(DeviceNode(0, 0)), 2);
    EXPECT_EQ(Text(EventNode(0, 0, 0)),
              QStringLiteral("Preceding Event: 08:00:00-09:30:30, Expire After: 00:30:30"));
    EXPECT_EQ(Text(EventNode(0, 0, 1)), QStringLiteral("Last Event: 08:30:00-10:00:30, Expire After: 01:00:30"));
    EXPECT_TRUE(DeviceNode(0, 0).data(TStatusModel::HasEventRole).toBool());

    // Defaults again: back to the group's nearest event.
    d->LastEvents.clear();
    Step();
    ASSERT_EQ(Model()->rowCount(DeviceNode(0, 0)), 1);
    // At 09:00 the 08:00-09:30:30 event is underway.
    EXPECT_TRUE(Text(EventNode(0, 0, 0)).startsWith(QStringLiteral("Event Underway: 08:00:00-09:30:30")));
    EXPECT_FALSE(DeviceNode(0, 0).data(TStatusModel::HasEventRole).toBool());
}

TEST_F(StatusModelTest, UnconfirmedDeviceIsRedWithTheFailedMarkUntilConfirmed)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *d = AddDevice(g);
    // With full defaults there is no warning, so only the neutral mark remains.
    FullDefaults(*d->DConfig);
    Step();
    EXPECT_FALSE(DeviceNode(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(Marks(DeviceNode(0, 0)), QList<int>{smNeutral});

    // LastTaskID 2 with ReadyStatus true and ReadySet false gives the red colour and the failed
    // mark. The second mark follows the task: 2 gives smTaskEvent and 1 gives smTaskDefaults.
    d->LastTaskID = 2;
    d->ReadyStatus = true;
    d->ReadySet = false;
    Step();
    EXPECT_EQ(DeviceNode(0, 0).data(Qt::ForegroundRole).value<QColor>(), TStatusModel::FailedColor);
    EXPECT_EQ(Marks(DeviceNode(0, 0)), (QList<int>{smFailed, smTaskEvent}));

    // Confirmation clears the colour and turns failed into done.
    d->ReadySet = true;
    Step();
    EXPECT_FALSE(DeviceNode(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(Marks(DeviceNode(0, 0)), (QList<int>{smDone, smTaskEvent}));

    d->LastTaskID = 1;
    d->ReadySet = false;
    Step();
    EXPECT_EQ(Marks(DeviceNode(0, 0)), (QList<int>{smFailed, smTaskDefaults}));
}

TEST_F(StatusModelTest, GreyForDisabledDevicesAndEverythingOfADisabledGroup)
{
    TGroupDescriptor *on = AddGroup(QStringLiteral("On"));
    // A disabled device greys only its own node; a disabled group greys itself and everything
    // under it.
    TGroupDescriptor *off = AddGroup(QStringLiteral("Off"), false);
    AddDevice(on, 1, false);
    AddDevice(off);
    Step();
    EXPECT_FALSE(GroupNode(0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(DeviceNode(0, 0).data(Qt::ForegroundRole).value<QColor>(), TStatusModel::DisabledColor);
    EXPECT_FALSE(EventNode(0, 0, 0).data(Qt::ForegroundRole).isValid());
    for (const QModelIndex &i : {GroupNode(1), DeviceNode(1, 0), EventNode(1, 0, 0)})
        EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), TStatusModel::DisabledColor);
}

TEST_F(StatusModelTest, WarningMarksForIncompleteDefaultsAndEvents)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    // Defaults left unset give the device a warning, and an all-space PTYN gives the event one.
    TDevicePhysicalDescriptor *d = AddDevice(g); // nothing set
    TEventEntry *e = AddEvent(g, 2, 8, 0, 10, 0);
    e->FPTYN.fill(' '); // an empty PTYN
    d->LastEvents = {e};
    Step();
    EXPECT_EQ(Marks(DeviceNode(0, 0)), (QList<int>{smNeutral, smWarning}));
    EXPECT_EQ(Marks(EventNode(0, 0, 0)), QList<int>{smWarning});
}

TEST_F(StatusModelTest, APassWithNothingChangedSignalsNothing)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    for (int i = 0; i < 5; ++i)
        AddDevice(g);
    AddEvent(g, 2, 10, 0, 10, 30);
    Step();
    // Spies attach after the first build, so only later passes are counted.
    QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(Model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(Model(), &QAbstractItemModel::modelReset);
    QSignalSpy layout(Model(), &QAbstractItemModel::layoutChanged);
    for (int i = 0; i < 5; ++i)
        Step();
    // Five unchanged passes emit none of the five change signals.
    EXPECT_EQ(changed.count() + inserted.count() + removed.count() + reset.count() + layout.count(), 0);

    // One device confirms: one node changes.
    Db->GetDevice(3)->ReadySet = true;
    // Confirming device 3 changes exactly one node, its own row, with no structural change.
    Step();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), DeviceNode(0, 3));
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
}

TEST_F(StatusModelTest, StartAndFixSchedulerBuildTheTreeAgain)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    AddDevice(g);
    Step();
    ASSERT_EQ(Model()->rowCount(), 1);
    QSignalSpy reset(Model(), &QAbstractItemModel::modelReset);
    // essStart resets the model even when nothing changed.
    Step(essStart);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(Model()->rowCount(), 1);
    // Empties the tree until the next Step rebuilds it.
    Page->FixScheduler();
    EXPECT_EQ(Model()->rowCount(), 0);
    Step();
    EXPECT_EQ(Model()->rowCount(), 1);
}

TEST_F(StatusModelTest, RemovedRecordsLoseTheirNodes)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TGroupDescriptor *h = AddGroup(QStringLiteral("South"));
    AddDevice(g);
    TDevicePhysicalDescriptor *moved = AddDevice(g);
    Step();
    ASSERT_EQ(Model()->rowCount(GroupNode(0)), 2);
    // The moved device's node leaves North, and South, which had no devices and so no node,
    // appears with one.
    moved->GROUPID = h->ID;
    Step();
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Model()->rowCount(GroupNode(0)), 1);
    EXPECT_EQ(Text(GroupNode(1)), QStringLiteral("South"));
    EXPECT_EQ(Model()->rowCount(GroupNode(1)), 1);
}

TEST_F(StatusModelTest, CaptionFollowsTheState)
{
    // Idle reads Stopped, while waiting or starting both read Running.
    EXPECT_EQ(TSchedulePage::CaptionFor(essIdle), QStringLiteral("Schedule: Stopped"));
    EXPECT_EQ(TSchedulePage::CaptionFor(essWaitTime), QStringLiteral("Schedule: Running"));
    EXPECT_EQ(TSchedulePage::CaptionFor(essStart), QStringLiteral("Schedule: Running"));
}

} // namespace
