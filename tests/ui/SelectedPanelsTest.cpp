// The "Selected Event" and "Selected Device" panels and which node shows what.

#include "StatusTestUtil.h"

#include "scheduler/SchedulerThread.h"
#include "station/DeviceFindings.h"
#include "ui/SchedulePage.h"
#include "ui/SelectedDevicePanel.h"
#include "ui/SelectedEventPanel.h"
#include "ui/StatusModel.h"

#include <QLabel>
#include <QListWidget>
#include <QTreeView>

using namespace statustest;

namespace {

// The colour for fkDefaults findings.
const QColor PURPLE(128, 0, 128);

// The sixteen defaults warnings, in the order DeviceFindings lists them when every flag is set.
// They are compared as exact text.
const char *const DEFAULT_WARNINGS[] = {
    "Warning: Default CCT not set! Will be skipped.",
    "Warning: Default PTY not set! Will be skipped.",
    "Warning: Default TA not set! Will be set OFF.",
    "Warning: Default TP not set! Will be set OFF.",
    "Warning: Default MS not set! Will be skipped.",
    "Warning: Default DI MS not set! Will be set to MONO.",
    "Warning: Default DI AH not set! Will be set to NO AH.",
    "Warning: Default DI CO not set! Will be set to NOT Compressed.",
    "Warning: Default DI DYNAMIC not set! Will be set to STATIC.",
    "Warning: Default PS is empty! Will be blanked.",
    "Warning: Default PTYN is empty! Will be blanked.",
    "Warning: Default DPS ON not set! DPS will be set OFF.",
    "Warning: Default DPS Parse not set! DPS will be set OFF.",
    "Warning: Default DPS is empty! Will be set OFF.",
    "Warning: Default DPS overrides Default PS!",
    "Warning: Default PI not set! Will be skipped.",
};

class PanelsTest : public StatusFixture
{
protected:
    void SetUp() override
    {
        StatusFixture::SetUp();
        // The page reads pictures published by PublishRecords from the fixture's Pictures, not
        // from a running scheduler.
        Page = std::make_unique<TSchedulePage>(*Db, Events, Clock, Pictures.Snapshots());
        Page->SetTimeFormat(QStringLiteral("hh:nn:ss"), TFormatLocale::english());
    }
    void TearDown() override { Page.reset(); }
    // The panel as a step of the scheduler leaves it for ADevice: the facts of its picture.
    void ShowDevice(const TDevicePhysicalDescriptor *ADevice)
    {
        // The records are published first, so FactsOf finds the device's current facts.
        PublishRecords();
        Page->SchedulerStatus(essCheckInTime);
        Page->DevicePanel()->ShowSelectedDevice(ADevice, Page->Model()->FactsOf(ADevice));
    }

    QString Value(const char *AKey) const
    {
        // The event panel's labels are found by prefix plus key: val_se_ for values, lbl_se_ for
        // captions and rsn_se_ for reasons.
        return Page->findChild<QLabel *>(QStringLiteral("val_se_") + QLatin1String(AKey))->text();
    }
    QLabel *Caption(const char *AKey) const
    {
        return Page->findChild<QLabel *>(QStringLiteral("lbl_se_") + QLatin1String(AKey));
    }
    QLabel *Reason(const char *AKey) const
    {
        return Page->findChild<QLabel *>(QStringLiteral("rsn_se_") + QLatin1String(AKey));
    }
    static bool IsRed(const QLabel *ALabel)
    {
        // Red means the caption's WindowText equals the panel's ProblemColor.
        return ALabel->palette().color(QPalette::WindowText) == TSelectedEventPanel::ProblemColor;
    }
    QString DeviceValue(const char *AName) const
    {
        return Page->findChild<QLabel *>(QLatin1String(AName))->text();
    }
    QListWidget *Errors() const { return Page->findChild<QListWidget *>(QStringLiteral("lb_sd_Errors")); }
    QString EventTitle() const { return Page->EventPanel()->title(); }
    void Select(const QModelIndex &AIndex)
    {
        Page->vtrStatus()->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect);
    }

    std::unique_ptr<TSchedulePage> Page;
};

TEST_F(PanelsTest, AllSixteenDefaultWarningsArePurpleInFlagOrder)
{
    // 0xFFFF sets all sixteen defaults flags. With no encoder findings, only defaults warnings
    // come out.
    const QList<TDeviceFinding> findings = DeviceFindings({}, TDefaultValueStatusSet(0xFFFF));
    ASSERT_EQ(findings.size(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(findings[i].Text, QString::fromLatin1(DEFAULT_WARNINGS[i]));
        EXPECT_EQ(findings[i].Kind, TDeviceFinding::fkDefaults);
        EXPECT_EQ(TSelectedDevicePanel::FindingColor(findings[i].Kind), PURPLE);
    }
}

TEST_F(PanelsTest, DeviceWithNothingSetListsItsDefaultWarningsInPurple)
{
    TDevicePhysicalDescriptor *d = AddDevice(AddGroup(QStringLiteral("North")));
    ShowDevice(d);
    // Nothing set: DPS is off and empty, so it cannot override PS; every other warning is there.
    QStringList expected;
    // Fifteen warnings are expected: all but the DPS override.
    for (const char *w : DEFAULT_WARNINGS)
        if (QLatin1String(w) != QLatin1String("Warning: Default DPS overrides Default PS!"))
            expected << QString::fromLatin1(w);
    ASSERT_EQ(Errors()->count(), expected.size());
    for (int i = 0; i < Errors()->count(); ++i) {
        EXPECT_EQ(Errors()->item(i)->text(), expected[i]);
        EXPECT_EQ(Errors()->item(i)->foreground().color(), PURPLE);
    }
    EXPECT_EQ(DeviceValue("lb_sd_Init"), QStringLiteral("Fail"));
    EXPECT_EQ(DeviceValue("lb_sd_Task"), QStringLiteral("Not Completed"));
    // Retries shows empty text before any retry is counted.
    EXPECT_EQ(DeviceValue("lb_sd_Retries"), QString());
    EXPECT_EQ(DeviceValue("lb_sd_LastTask"), QStringLiteral("Undefined"));

    // The record is changed and then shown again; ShowDevice publishes it anew.
    d->Retries = 3;
    d->LastTaskID = 1;
    d->ReadySet = true;
    ShowDevice(d);
    EXPECT_EQ(DeviceValue("lb_sd_Retries"), QStringLiteral("3"));
    EXPECT_EQ(DeviceValue("lb_sd_LastTask"), QStringLiteral("Default Values"));
    EXPECT_EQ(DeviceValue("lb_sd_Task"), QStringLiteral("Completed"));

    // A null device clears the list and the labels.
    Page->DevicePanel()->ShowSelectedDevice(nullptr, nullptr);
    EXPECT_EQ(Errors()->count(), 0);
    EXPECT_EQ(DeviceValue("lb_sd_Task"), QString());
}

TEST_F(PanelsTest, EncoderErrorsThenWarningsThenDefaults)
{
    TEncoderFindings enc;
    // The result follows DeviceFindings' own order, not this one. Unable to Connect comes before
    // Negative Ack, and the empty sequence comes before the missing 2A.
    enc.Statuses = TduaStatusSet{duaFatalError, duaNegAck, duaUnableToConnect, duaWarning, duaSeq2A, duaSeqEmpty};
    // MEC 0x0A is printed in decimal as "MEC:10".
    enc.MECNACK = 0x0A;
    enc.NACK = 2;
    TDefaultValueStatusSet defaults;
    defaults.insert(dvsPI);
    const QList<TDeviceFinding> f = DeviceFindings(enc, defaults);
    const QList<TDeviceFinding> expected = {
        {TDeviceFinding::fkEncoderError, QStringLiteral("Error: Unable to Connect")},
        {TDeviceFinding::fkEncoderError, QStringLiteral("Error: Negative Ack - MEC:10, ACK:2")},
        {TDeviceFinding::fkEncoderWarning, QStringLiteral("Warning: Encoder Group Sequence is Empty")},
        {TDeviceFinding::fkEncoderWarning, QStringLiteral("Warning: Missing Group 2A (RT) in Sequence")},
        {TDeviceFinding::fkDefaults, QStringLiteral("Warning: Default PI not set! Will be skipped.")},
    };
    EXPECT_EQ(f, expected);
    EXPECT_EQ(TSelectedDevicePanel::FindingColor(TDeviceFinding::fkEncoderError), QColor(Qt::red));
    EXPECT_EQ(TSelectedDevicePanel::FindingColor(TDeviceFinding::fkEncoderWarning), QColor(Qt::blue));
    // With true, only the encoder warnings are worded, each prefixed "-- "; errors and defaults
    // are left out.
    EXPECT_EQ(EncoderFindingLogLines(enc, true),
              (QStringList{QStringLiteral("-- Warning: Encoder Group Sequence is Empty"),
                           QStringLiteral("-- Warning: Missing Group 2A (RT) in Sequence")}));
}

TEST_F(PanelsTest, EventValuesAndTheirProblems)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    // Day 2 is Wednesday. The stop of 10:30 is shown as 10:30:30.
    TEventEntry *e = AddEvent(g, 2, 10, 0, 10, 30, "MORNING");
    Page->EventPanel()->ShowSelectedEvent(e);
    EXPECT_EQ(EventTitle(), QStringLiteral("Selected Event: Wednesday, 10:00:00 - 10:30:30"));
    // PS is an 8-character field, so "MORNING" has a trailing space.
    EXPECT_EQ(Value("PS"), QStringLiteral("MORNING "));
    EXPECT_EQ(Value("TA"), QStringLiteral("OFF"));
    EXPECT_TRUE(Value("PI").startsWith(QStringLiteral("1234 / ")));
    EXPECT_EQ(Value("DPSParse").left(4), QStringLiteral("0 - "));
    EXPECT_EQ(Page->EventPanel()->Value(QStringLiteral("PS"))->font().family(), QStringLiteral("Courier New"));
    for (const char *key : {"PS", "PTYN", "DPS", "RT"})
        EXPECT_TRUE(Reason(key)->isHidden()) << key;
    EXPECT_FALSE(IsRed(Caption("PS")));

    // DPS on with a text: it overrides the PS.
    e->FDPSON = 1;
    // Seven bytes with no terminator; the field keeps its own length.
    std::memcpy(e->FDPS.data(), "Dynamic", 7);
    Page->EventPanel()->ShowSelectedEvent(e);
    EXPECT_TRUE(IsRed(Caption("PS")));
    EXPECT_TRUE(Caption("PS")->font().strikeOut());
    EXPECT_TRUE(Page->EventPanel()->Value(QStringLiteral("PS"))->font().strikeOut());
    EXPECT_FALSE(Reason("PS")->isHidden());
    EXPECT_EQ(Reason("PS")->text(), QStringLiteral("DPS overrides PS"));

    // Empty texts and no PI.
    e->FDPSON = 0;
    // Texts of only spaces count as empty, and an FPI of 0 counts as no PI.
    e->FPS.fill(' ');
    e->FPTYN.fill(' ');
    e->FRT.RT.fill(' ');
    e->FPI = 0;
    Page->EventPanel()->ShowSelectedEvent(e);
    EXPECT_FALSE(Caption("PS")->font().strikeOut());
    EXPECT_EQ(Reason("PS")->text(), QStringLiteral("PS is empty!"));
    EXPECT_EQ(Reason("PTYN")->text(), QStringLiteral("PTYN is empty!"));
    EXPECT_EQ(Reason("RT")->text(), QStringLiteral("RT is empty!"));
    // With DPS off, DPS has no reason to show.
    EXPECT_TRUE(Reason("DPS")->isHidden());
    for (const char *key : {"PS", "PTYN", "RT", "PI"})
        EXPECT_TRUE(IsRed(Caption(key))) << key;
    EXPECT_FALSE(IsRed(Caption("DPS")));

    // A null event resets the title, values, colours and reasons.
    Page->EventPanel()->ShowSelectedEvent(nullptr);
    EXPECT_EQ(EventTitle(), QStringLiteral("Selected Event"));
    EXPECT_EQ(Value("PS"), QString());
    EXPECT_FALSE(IsRed(Caption("PS")));
    EXPECT_TRUE(Reason("PS")->isHidden());
}

TEST_F(PanelsTest, DefaultsWithNothingSetShowQuestionMarksAndRedCaptions)
{
    TDevicePhysicalDescriptor *d = AddDevice(AddGroup(QStringLiteral("North")));
    Page->EventPanel()->ShowDeviceDefaults(d->DConfig.get(), dcgDefaults);
    EXPECT_EQ(EventTitle(), QStringLiteral("Selected Device Defaults"));
    for (const char *key : {"CCT", "PI", "PTYRDS", "PTYRBDS", "TA", "TP", "MS", "DPSON", "DPSParse"}) {
        EXPECT_EQ(Value(key), QStringLiteral("??")) << key;
        EXPECT_TRUE(IsRed(Caption(key))) << key;
    }
    EXPECT_EQ(Value("DI"), QStringLiteral("??, ??, ??, ??"));
    EXPECT_TRUE(IsRed(Caption("DI")));
    EXPECT_FALSE(IsRed(Caption("PS")));

    FullDefaults(*d->DConfig);
    Page->EventPanel()->ShowDeviceDefaults(d->DConfig.get(), dcgDefaults);
    // FullDefaults gives PS "DEFAULTS" and PI C201.
    EXPECT_EQ(Value("PS"), QStringLiteral("DEFAULTS"));
    EXPECT_EQ(Value("TA"), QStringLiteral("OFF"));
    EXPECT_TRUE(Value("PI").startsWith(QStringLiteral("C201 / ")));
    EXPECT_FALSE(Value("DI").contains(QStringLiteral("??")));
    for (const char *key : {"CCT", "PI", "PTYRDS", "TA", "DI", "DPSON"})
        EXPECT_FALSE(IsRed(Caption(key))) << key;
}

TEST_F(PanelsTest, WhatEachSelectedNodeShows)
{
    TGroupDescriptor *g = AddGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *idle = AddDevice(g);
    TDevicePhysicalDescriptor *holding = AddDevice(g);
    AddEvent(g, 2, 10, 0, 10, 30, "NEXT");
    TEventEntry *held = AddEvent(g, 2, 8, 0, 9, 30, "HELD");
    // Only the holding device carries an event; idle has none.
    holding->LastEvents = {held};
    PublishRecords();
    Page->SchedulerStatus(essCheckInTime);
    TStatusModel *m = Page->Model();
    const QModelIndex group = m->index(0, 0);
    const QModelIndex idleNode = m->index(0, 0, group);
    const QModelIndex holdingNode = m->index(1, 0, group);

    Select(idleNode);
    EXPECT_EQ(EventTitle(), QStringLiteral("Selected Device Defaults"));
    EXPECT_EQ(DeviceValue("lb_sd_LastTask"), QStringLiteral("Undefined"));
    EXPECT_GT(Errors()->count(), 0);

    // A device node's first child is its group's next event; with the fixture's clock that is
    // HELD, underway at 09:00.
    Select(m->index(0, 0, idleNode)); // the group's next event
    EXPECT_EQ(Value("PS"), QStringLiteral("HELD    ")); // underway at 09:00
    // At 09:45 HELD has ended (09:30:30), so the same node now shows NEXT.
    Clock.Set(2, 9, 45, 0);
    PublishRecords();
    Page->SchedulerStatus(essCheckInTime);
    EXPECT_EQ(Value("PS"), QStringLiteral("NEXT    "));

    // A device that holds an event shows it, whatever the clock.
    Select(holdingNode); // its last held event
    EXPECT_EQ(Value("PS"), QStringLiteral("HELD    "));
    Select(m->index(0, 0, holdingNode));
    EXPECT_EQ(Value("PS"), QStringLiteral("HELD    "));

    // A group node clears the device panel and resets the event panel's title.
    Select(group);
    EXPECT_EQ(EventTitle(), QStringLiteral("Selected Event"));
    EXPECT_EQ(Errors()->count(), 0);
    EXPECT_EQ(DeviceValue("lb_sd_Task"), QString());
    // idle only fills row 0, so holding sits at row 1.
    Q_UNUSED(idle);
}

} // namespace
