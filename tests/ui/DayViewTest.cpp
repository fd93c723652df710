/*
 * Tests TDayViewModel, which lists one group's events for one weekday and, in spread view, fills
 * the gaps with default periods. It also tests TTimelinePage, which adds day buttons, a group
 * selector and gestures passed on to view commands. The fixture stores two groups and one device,
 * builds the model on a settings record and a test clock, and keeps a QAbstractItemModelTester on
 * it so every reset and change is checked. Events are made in FEvents and reach the model only
 * through Fill or the page's rebuilds. The clock decides which rows show bold and how long the
 * model waits for its next change.
 */
#include "UiTestSupport.h"

#include "common/Common.h"
#include "data/ConfigData.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "ui/DayViewModel.h"
#include "ui/TimelinePage.h"
#include "ui/ViewRoles.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// Expected backgrounds, compared exactly: default periods, event rows, disabled events and cells
// with a problem.
const QColor PERIOD(0xCA, 0xFD, 0xE2);
const QColor EVENT(0xCA, 0xE4, 0xFD);
const QColor SILVER(0xC0, 0xC0, 0xC0);
const QColor PROBLEM(0xFD, 0xCA, 0xCA);

// Times are fractions of a day, the unit the gap check below relies on with 30.0/86400.
double At(int AHour, int AMinute, int ASecond = 0)
{
    return EncodeTimeDays(AHour, AMinute, ASecond);
}

class DayViewTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        FGroup = NewGroup(u"North"_s);
        FOther = NewGroup(u"South"_s);
        FMast = NewRecord(FGroup, u"10.0.0.1"_s, 4001, u"North Mast"_s);
        FModel = std::make_unique<TDayViewModel>(&FConfig, &FClock);
        FModel->SetRepository(FDb.get());
        // The tester attaches after SetRepository, and in Fatal mode it aborts on any model
        // contract break from the first Fill on.
        FTester = std::make_unique<QAbstractItemModelTester>(
            FModel.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester goes before the model it watches, the model before the events its rows point
        // at, and the targets only after the events holding them are freed.
        FTester.reset();
        FModel.reset();
        FEvents.reset(); // frees the events
        FTargets.clear();
        RepositoryTest::TearDown();
    }

    // A complete, enabled Monday event of the group, 10:00-10:59.
    TEventEntry *NewEvent(quint8 ADay = 0, double AStart = At(10, 0), double AStop = At(10, 59, 30),
                          const TGroupDescriptor *AGroup = nullptr)
    {
        // Passing FEvents makes the event part of that list, which TearDown frees; getEvent(0)
        // later returns the first event made.
        auto *e = new TEventEntry(FEvents.get());
        e->SetGID(qint32((AGroup ? AGroup : FGroup)->ID));
        e->SetDay(ADay);
        e->SetStopTime(AStop); // the stop first: a start after the stop swaps the two
        e->SetStartTime(AStart);
        e->SetEnabled(true);
        // The padding around PS and RT is there to show that the view trims it.
        SetText(e->FPS, "  RADIO ");
        SetText(e->FPTYN, "POP");
        SetText(e->FRT.RT, " Hits all day ");
        SetText(e->FDPS, "");
        // Together these values pass every check, so each problem case changes just one thing from
        // a clean row.
        e->FPI = 0xA11C;
        e->FPTY = 10;
        e->FTA = 0;
        e->FTP = 1;
        e->FMS = 1;
        e->FDIMS = 1;
        e->FDPSParse = 2;
        return e;
    }
    void Target(TEventEntry *AEvent, qint32 ADeviceID)
    {
        // The target need not name a stored device, and the cases use unknown IDs such as 9001 for
        // that; FTargets keeps ownership.
        FTargets.push_back(std::make_unique<TEventTarget>(-1, AEvent->ID(), ADeviceID));
        AEvent->AddTarget(FTargets.back().get());
    }
    QString Cell(int ARow, int AColumn, int ARole = Qt::DisplayRole) const
    {
        return FModel->index(ARow, AColumn).data(ARole).toString();
    }
    QColor Background(int ARow, int AColumn) const
    {
        return FModel->index(ARow, AColumn).data(Qt::BackgroundRole).value<QColor>();
    }
    // Always day 0 and FGroup; ASpread chooses spread over compact.
    void ShowMonday(bool ASpread = false) { FModel->Fill(*FEvents, 0, qint32(FGroup->ID), ASpread); }

    TConfigData FConfig; // time pattern hh:nn:ss
    TTestClock FClock{6, 12, 0, 0}; // Sunday noon: no Monday event is valid
    std::unique_ptr<TEventScheduler> FEvents = std::make_unique<TEventScheduler>();
    std::vector<std::unique_ptr<TEventTarget>> FTargets;
    TGroupDescriptor *FGroup = nullptr;
    TGroupDescriptor *FOther = nullptr;
    TDevicePhysicalDescriptor *FMast = nullptr;
    std::unique_ptr<TDayViewModel> FModel;
    std::unique_ptr<QAbstractItemModelTester> FTester;
};

} // namespace

TEST_F(DayViewTest, ColumnCaptions)
{
    QStringList captions;
    for (int c = 0; c < FModel->columnCount(); ++c)
        captions << FModel->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{u"Devices"_s, u"Start"_s, u"Stop"_s, u"CCT"_s, u"PS"_s, u"DPS"_s, u"DPS ON"_s,
                                     u"DPS Parse"_s, u"PTYN"_s, u"RT"_s, u"PI/CALL"_s, u"PTY [RDS/RBDS]"_s, u"TA"_s,
                                     u"TP"_s, u"MS"_s, u"DI"_s}));
}

TEST_F(DayViewTest, EventRowShowsEveryValue)
{
    NewEvent();
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 1);
    QStringList cells;
    for (int c = 0; c < TDayViewModel::ColumnCount; ++c)
        cells << Cell(0, c);
    // DPS off with an empty DPS shows a single space, and PS and RT appear trimmed.
    EXPECT_EQ(cells, (QStringList{u"All Devices in Group"_s, u"10:00:00"_s, u"10:59:30"_s, u"Default"_s, u"RADIO"_s,
                                  u" "_s, u"OFF"_s, u"2 - 2 chars"_s, u"POP"_s, u"Hits all day"_s, u"A11C / KABC"_s,
                                  u"Pop Music / Country"_s, u"OFF"_s, u"ON"_s, u"MUSIC"_s,
                                  u"Stereo, No Artificial Head, Not Compressed, Static"_s}));
    const TDayRow *row = FModel->Row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsPeriod);
    EXPECT_EQ(row->Event, FEvents->getEvent(0));
    // A row past the end gives null rather than failing.
    EXPECT_EQ(FModel->Row(1), nullptr);
}

TEST_F(DayViewTest, SelectorsLeftWithoutChoiceShowQuestionMarks)
{
    TEventEntry *e = NewEvent();
    // 255 in a selector field means no choice was made.
    for (quint8 *field : {&e->FCCT, &e->FDPSON, &e->FDPSParse, &e->FPTY, &e->FTA, &e->FTP, &e->FMS, &e->FDIAH})
        *field = 255;
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 1);
    for (int c : {3, 6, 7, 11, 12, 13, 14})
        EXPECT_EQ(Cell(0, c), u"??"_s) << "column " << c;
    // The DI column joins four parts, and only the one read from FDIAH shows the question marks.
    EXPECT_EQ(Cell(0, 15), u"Stereo, ??, Not Compressed, Static"_s);
}

struct TTargetCase
{
    const char *Name;
    QList<int> Targets; // 0 stands for the existing device; any other value is a missing ID
    QString Column0;
};

class DayViewTargets : public DayViewTest, public ::testing::WithParamInterface<TTargetCase>
{
};

TEST_P(DayViewTargets, DevicesColumn)
{
    TEventEntry *e = NewEvent();
    // 0 is replaced by the device's real ID at run time.
    for (int t : GetParam().Targets)
        Target(e, t == 0 ? qint32(FMast->ID) : t);
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), GetParam().Column0);
}

// Column 0 names the group when there are no targets, the device for one found target, a count for
// several even if some are missing, and a single space when the only target is missing.
INSTANTIATE_TEST_SUITE_P(Cases, DayViewTargets,
                         ::testing::Values(TTargetCase{"NoTargets", {}, u"All Devices in Group"_s},
                                           TTargetCase{"OneTarget", {0}, u"North Mast"_s},
                                           TTargetCase{"ThreeTargets", {0, 9001, 9002}, u"3 Devices"_s},
                                           TTargetCase{"MissingTarget", {9001}, u" "_s}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

struct TCheckCase
{
    const char *Name;
    std::function<void(TEventEntry *)> Change;
    QList<int> RedColumns;
};

class DayViewChecks : public DayViewTest, public ::testing::WithParamInterface<TCheckCase>
{
};

TEST_P(DayViewChecks, ProblemCellsAreRed)
{
    TEventEntry *e = NewEvent();
    GetParam().Change(e);
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 1);
    QList<int> red;
    // Every cell not expected to be red must keep the event colour, so a problem never spreads to
    // other columns.
    for (int c = 0; c < TDayViewModel::ColumnCount; ++c) {
        const QColor colour = Background(0, c);
        if (colour == PROBLEM)
            red << c;
        else
            EXPECT_EQ(colour, EVENT) << "column " << c;
    }
    EXPECT_EQ(red, GetParam().RedColumns);
}

// Each change starts from the clean event of NewEvent: a blank PS (three spaces count once
// trimmed), PTYN, RT or PI reddens its own column, and DPS switched on with an empty DPS reddens
// the DPS column 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayViewChecks,
    ::testing::Values(TCheckCase{"Complete", [](TEventEntry *) {}, {}},
                      TCheckCase{"EmptyPS", [](TEventEntry *e) { SetText(e->FPS, "   "); }, {4}},
                      TCheckCase{"EmptyPTYN", [](TEventEntry *e) { SetText(e->FPTYN, ""); }, {8}},
                      TCheckCase{"EmptyRT", [](TEventEntry *e) { SetText(e->FRT.RT, ""); }, {9}},
                      TCheckCase{"EmptyPI", [](TEventEntry *e) { e->FPI = 0; }, {10}},
                      TCheckCase{"DPSOnEmpty", [](TEventEntry *e) { e->FDPSON = 1; }, {5}},
                      TCheckCase{"DPSOverPS",
                                 [](TEventEntry *e) {
                                     // With DPS on and text in it the fault falls on the PS column
                                     // 4 instead of the DPS column.
                                     e->FDPSON = 1;
                                     SetText(e->FDPS, "NOW PLAYING");
                                 },
                                 {4}},
                      TCheckCase{"Everything",
                                 [](TEventEntry *e) {
                                     SetText(e->FPS, "");
                                     SetText(e->FPTYN, "");
                                     SetText(e->FRT.RT, "");
                                     e->FPI = 0;
                                     e->FDPSON = 1;
                                 },
                                 {4, 5, 8, 9, 10}}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(DayViewTest, DisabledEventIsSilverStruckThroughAndListed)
{
    // A disabled event stays in the list; every column is silver and struck through, both by the
    // custom role and by the font.
    NewEvent(0, At(8, 0), At(8, 29, 30))->SetEnabled(false);
    NewEvent(0, At(9, 0), At(9, 29, 30));
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 2);
    for (int c = 0; c < TDayViewModel::ColumnCount; ++c) {
        EXPECT_EQ(Background(0, c), SILVER) << c;
        EXPECT_TRUE(FModel->index(0, c).data(vrStrikeOut).toBool()) << c;
        EXPECT_TRUE(FModel->index(0, c).data(Qt::FontRole).value<QFont>().strikeOut()) << c;
        EXPECT_EQ(Background(1, c), EVENT) << c;
        EXPECT_FALSE(FModel->index(1, c).data(vrStrikeOut).toBool()) << c;
    }
    EXPECT_EQ(Cell(0, 1), u"08:00:00"_s);
}

TEST_F(DayViewTest, DayWithoutEventsIsEmptyCompactAndDefaultsSpread)
{
    // Neither the Thursday event nor the other group's Monday event belongs to this view, so
    // compact shows no rows.
    NewEvent(3); // Thursday only
    NewEvent(0, At(10, 0), At(10, 59, 30), FOther); // Monday, other group
    ShowMonday(false);
    EXPECT_EQ(FModel->rowCount(), 0);

    ShowMonday(true);
    ASSERT_EQ(FModel->rowCount(), 48); // gap 30 minutes
    // Each default period stops 30 seconds before the next one starts, so 00:00:00-00:29:30 is
    // followed by 00:30:00.
    EXPECT_EQ(Cell(0, 1), u"00:00:00"_s);
    EXPECT_EQ(Cell(0, 2), u"00:29:30"_s);
    EXPECT_EQ(Cell(47, 1), u"23:30:00"_s);
    EXPECT_EQ(Cell(47, 2), u"23:59:30"_s);
    for (int r = 0; r < FModel->rowCount(); ++r) {
        const TDayRow *row = FModel->Row(r);
        EXPECT_TRUE(row->IsPeriod);
        EXPECT_EQ(row->Event, nullptr);
        if (r > 0) {
            // The next start lies exactly one 30-second step after the previous stop, which tiles
            // the day without gaps.
            EXPECT_NEAR(row->Start, FModel->Row(r - 1)->Stop + 30.0 / 86400, 1e-9) << "gapless at row " << r;
        }
        // In a period row every column except the two times reads Defaults.
        for (int c : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
            EXPECT_EQ(Cell(r, c), u"Defaults"_s);
        for (int c = 0; c < TDayViewModel::ColumnCount; ++c)
            EXPECT_EQ(Background(r, c), PERIOD);
    }
}

TEST_F(DayViewTest, SpreadCutsTheDayAroundTheEvents)
{
    // One-hour periods: ten up to 10:00, one from 10:00 to 10:14:30 before the event, the event
    // row, the rest of its hour from 10:46:00 (30 seconds after its stop), and thirteen hours from
    // 11:00 to the end of the day, 26 rows in all.
    FConfig.SCH_SpreadGap = 60;
    NewEvent(0, At(10, 15), At(10, 45, 30));
    ShowMonday(true);
    ASSERT_EQ(FModel->rowCount(), 10 + 1 + 1 + 1 + 13);
    EXPECT_EQ(Cell(10, 1) + u"-"_s + Cell(10, 2), u"10:00:00-10:14:30"_s);
    EXPECT_FALSE(FModel->Row(11)->IsPeriod);
    EXPECT_EQ(Cell(11, 0), u"All Devices in Group"_s);
    EXPECT_EQ(Background(11, 3), EVENT);
    EXPECT_EQ(Cell(12, 1) + u"-"_s + Cell(12, 2), u"10:46:00-10:59:30"_s);
    EXPECT_EQ(Cell(25, 2), u"23:59:30"_s);
}

TEST_F(DayViewTest, StartAndStopAreBoldWhileTheEventIsValid)
{
    NewEvent(0, At(10, 0), At(10, 59, 30));
    NewEvent(0, At(12, 0), At(12, 9, 30));
    // One second before the first event starts, so nothing is bold yet and the next change is 1
    // second away.
    FClock.Set(0, 9, 59, 59);
    ShowMonday();
    ASSERT_EQ(FModel->rowCount(), 2);
    auto bold = [this](int ARow) {
        QList<bool> cells;
        for (int c = 0; c < 4; ++c)
            cells << FModel->index(ARow, c).data(vrBold).toBool();
        return cells;
    };
    EXPECT_EQ(bold(0), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(FModel->SecondsToNextChange(), 1);
    EXPECT_TRUE(FModel->TimerActive());

    QSignalSpy changed(FModel.get(), &QAbstractItemModel::dataChanged);
    FClock.Set(0, 10, 0, 0);
    FModel->ClockChanged(); // what the timer runs
    EXPECT_EQ(bold(0), (QList<bool>{false, true, true, false}));
    EXPECT_TRUE(FModel->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(bold(1), (QList<bool>{false, false, false, false}));
    // Only the start and stop cells of the row that became valid are reported, as one change from
    // column 1 to column 2.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), FModel->index(0, 1));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), FModel->index(0, 2));
    // Valid through the stop second 10:59:30, not after it.
    EXPECT_EQ(FModel->SecondsToNextChange(), 59 * 60 + 31);

    // At the stop second the row is still bold; one second later it is not.
    FClock.Set(0, 10, 59, 30);
    FModel->ClockChanged();
    EXPECT_TRUE(bold(0)[1]);
    FClock.Set(0, 10, 59, 31);
    FModel->ClockChanged();
    EXPECT_FALSE(bold(0)[1]);
    EXPECT_EQ(FModel->SecondsToNextChange(), 3600 + 29); // the 12:00 event
    // Another weekday at the same time of day is not today.
    FClock.Set(1, 12, 5, 0);
    FModel->ClockChanged();
    // From Tuesday 12:05, six days reach Monday 12:05, and 2 h 5 min less lands on the 10:00
    // start.
    EXPECT_FALSE(bold(1)[1]);
    // Next Monday's 10:00.
    EXPECT_EQ(FModel->SecondsToNextChange(), 6 * 86400 - (2 * 3600 + 5 * 60));
}

TEST_F(DayViewTest, NoTimerWithoutEventRows)
{
    // Spread rows exist but none is an event, so there is nothing to wait for: -1 and no timer.
    ShowMonday(true);
    EXPECT_GT(FModel->rowCount(), 0);
    EXPECT_EQ(FModel->SecondsToNextChange(), -1);
    EXPECT_FALSE(FModel->TimerActive());
}

// --- the page ---

class TimelinePageTest : public DayViewTest
{
protected:
    void SetUp() override
    {
        DayViewTest::SetUp();
        // The page's model is checked by its own tester, apart from the fixture's tester on
        // FModel.
        FPage = std::make_unique<TTimelinePage>(&FConfig, &FClock);
        FPage->SetSources(FDb.get(), FEvents.get());
        // FCommands records the commands and menus that the page's gestures ask for.
        FPage->SetViewCommands(&FCommands);
        FPageTester = std::make_unique<QAbstractItemModelTester>(
            FPage->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        FPageTester.reset();
        FPage.reset();
        DayViewTest::TearDown();
    }
    QStringList SelectorItems() const
    {
        QStringList items;
        for (int i = 0; i < FPage->GroupSelector()->count(); ++i)
            items << FPage->GroupSelector()->itemText(i);
        return items;
    }

    TFakeViewCommands FCommands;
    std::unique_ptr<TTimelinePage> FPage;
    std::unique_ptr<QAbstractItemModelTester> FPageTester;
};

TEST_F(TimelinePageTest, ControlsAndWeekdayCaptions)
{
    for (int day = 0; day < 7; ++day) {
        QToolButton *button = FPage->findChild<QToolButton *>(u"btnDay%1"_s.arg(day));
        ASSERT_NE(button, nullptr);
        // QLocale numbers Monday as 1, the page as day 0.
        EXPECT_EQ(button->text(), QLocale::system().dayName(day + 1, QLocale::LongFormat));
        EXPECT_EQ(FPage->DayButton(day), button);
    }
    EXPECT_EQ(FPage->findChild<QPushButton *>(u"btnToday"_s)->text(), u"Today"_s);
    EXPECT_EQ(FPage->findChild<QPushButton *>(u"btnNewEvent"_s)->text(), u"New Event"_s);
    EXPECT_EQ(FPage->findChild<QRadioButton *>(u"rbCompact"_s)->text(), u"Compact"_s);
    EXPECT_EQ(FPage->findChild<QRadioButton *>(u"rbSpread"_s)->text(), u"Spread"_s);
    EXPECT_NE(FPage->findChild<QTreeView *>(u"vtrDay"_s), nullptr);
    EXPECT_NE(FPage->findChild<QComboBox *>(u"cbGroups"_s), nullptr);
    EXPECT_FALSE(FPage->SpreadView()); // compact by default
    EXPECT_EQ(FPage->SelectedDay(), 0);
}

TEST_F(TimelinePageTest, WeekdayGlyphStates)
{
    // fill samples the centre pixel of the icon in a given mode and state, and border samples its
    // left edge.
    auto fill = [](const QToolButton *AButton, QIcon::Mode AMode, QIcon::State AState) {
        return AButton->icon().pixmap(QSize(10, 10), AMode, AState).toImage().pixelColor(5, 5);
    };
    auto border = [](const QToolButton *AButton) {
        return AButton->icon().pixmap(QSize(10, 10)).toImage().pixelColor(0, 5);
    };
    QToolButton *monday = FPage->DayButton(0);
    EXPECT_EQ(fill(monday, QIcon::Normal, QIcon::Off), QColor(Qt::red));
    EXPECT_EQ(fill(monday, QIcon::Normal, QIcon::On), QColor(Qt::cyan)); // aqua
    EXPECT_EQ(fill(monday, QIcon::Disabled, QIcon::Off), QColor(Qt::gray));
    EXPECT_EQ(border(monday), QColor(Qt::black));
    // Pressing changes the checked fill while the button is held down; releasing restores it.
    emit monday->pressed();
    EXPECT_EQ(fill(monday, QIcon::Normal, QIcon::On), QColor(Qt::green)); // lime while held
    emit monday->released();
    EXPECT_EQ(fill(monday, QIcon::Normal, QIcon::On), QColor(Qt::cyan));
}

TEST_F(TimelinePageTest, SelectedDayPressesOneButtonAndRebuilds)
{
    NewEvent(2);
    FPage->FillGroups();
    // Monday has no event; the only event is on day 2.
    EXPECT_EQ(FPage->Model()->rowCount(), 0); // Monday
    FPage->SetSelectedDay(2);
    EXPECT_EQ(FPage->SelectedDay(), 2);
    EXPECT_EQ(FPage->Model()->rowCount(), 1);
    int down = 0;
    for (int day = 0; day < 7; ++day)
        down += FPage->DayButton(day)->isChecked() ? 1 : 0;
    EXPECT_EQ(down, 1);
    // Days out of range, 7 here and 255 below, select Monday instead.
    FPage->SetSelectedDay(7); // out of range: Monday
    EXPECT_EQ(FPage->SelectedDay(), 0);
    EXPECT_EQ(FPage->Model()->rowCount(), 0);
    FPage->SetSelectedDay(255);
    EXPECT_EQ(FPage->SelectedDay(), 0);

    // Today takes its weekday from the clock, here day 2.
    FClock.Set(2, 8, 0, 0);
    QTest::mouseClick(FPage->findChild<QPushButton *>(u"btnToday"_s), Qt::LeftButton);
    EXPECT_EQ(FPage->SelectedDay(), 2);
    EXPECT_EQ(FPage->Model()->rowCount(), 1);
    QTest::mouseClick(FPage->DayButton(3), Qt::LeftButton);
    EXPECT_EQ(FPage->SelectedDay(), 3);
    EXPECT_EQ(FPage->Model()->rowCount(), 0);
    QTest::mouseClick(FPage->findChild<QRadioButton *>(u"rbSpread"_s), Qt::LeftButton);
    EXPECT_TRUE(FPage->SpreadView());
    // Spread on a day without events gives the 48 default periods.
    EXPECT_EQ(FPage->Model()->rowCount(), 48);
}

TEST_F(TimelinePageTest, FillGroupsKeepsTheSelectedGroup)
{
    NewEvent(0);
    NewEvent(0, At(10, 0), At(10, 59, 30), FOther);
    NewEvent(0, At(11, 0), At(11, 59, 30), FOther);
    FPage->FillGroups();
    EXPECT_EQ(SelectorItems(), (QStringList{u"North"_s, u"South"_s}));
    // After the first fill the first group in the selector is selected.
    EXPECT_EQ(FPage->SelectedGroup(), FGroup); // the first
    EXPECT_EQ(FPage->Model()->rowCount(), 1);
    FPage->GroupSelector()->setCurrentIndex(1); // a change of group rebuilds
    EXPECT_EQ(FPage->Model()->rowCount(), 2);
    // Refilling keeps the group the operator chose even though a new group joins the list.
    NewGroup(u"East"_s);
    FPage->FillGroups();
    EXPECT_EQ(SelectorItems(), (QStringList{u"North"_s, u"South"_s, u"East"_s}));
    EXPECT_EQ(FPage->SelectedGroup(), FOther);
    EXPECT_EQ(FPage->Model()->rowCount(), 2);
}

TEST_F(TimelinePageTest, RemovingTheLastGroupEmptiesTheDayView)
{
    // With only FGroup left, its later removal leaves no group at all.
    FDb->RemoveGroup(FOther);
    NewEvent(0);
    FPage->FillGroups();
    ASSERT_EQ(FPage->Model()->rowCount(), 1);

    // As the group command does: the group's events leave the list and are freed, then the group.
    delete FEvents->getEvent(0);
    FDb->RemoveGroup(FGroup);
    FPage->FixTimes(); // the selector still names the freed group
    EXPECT_EQ(FPage->Model()->rowCount(), 0);
    FPage->FillGroups();
    EXPECT_EQ(FPage->GroupSelector()->count(), 0);
    EXPECT_EQ(FPage->SelectedGroup(), nullptr);
    EXPECT_EQ(FPage->Model()->rowCount(), 0);
    EXPECT_EQ(FPage->SelectedRow(), nullptr);
    // Enter and Delete find no row to act on.
    FCommands.Commands.clear();
    // With no row, Enter and Delete must not reach the view commands.
    QTest::keyClick(FPage->DayView(), Qt::Key_Return);
    QTest::keyClick(FPage->DayView(), Qt::Key_Delete);
    EXPECT_TRUE(FCommands.Commands.empty());
}

TEST_F(TimelinePageTest, GesturesRunTheirCommands)
{
    NewEvent(0);
    FPage->FillGroups();
    QTreeView *view = FPage->DayView();
    // A real size lets the view lay out row 0, whose centre the context-menu request uses below.
    view->resize(800, 300);
    QTest::mouseClick(FPage->findChild<QPushButton *>(u"btnNewEvent"_s), Qt::LeftButton);
    // Return without a selected row adds no command, so only EventNew is recorded.
    QTest::keyClick(view, Qt::Key_Return); // no row selected yet
    ASSERT_EQ(FCommands.Commands, (std::vector<TViewCommand>{TViewCommand::EventNew}));

    view->selectionModel()->setCurrentIndex(FPage->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                             QItemSelectionModel::Rows);
    ASSERT_NE(FPage->SelectedRow(), nullptr);
    EXPECT_EQ(FPage->SelectedRow()->Event, FEvents->getEvent(0));
    const int before = FCommands.StateChanges;
    // Return, keypad Enter and a double-click on any column all edit, Delete removes, and the
    // context menu asks for the event menu.
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_Delete);
    emit view->doubleClicked(FPage->Model()->index(0, 3));
    emit view->customContextMenuRequested(view->visualRect(FPage->Model()->index(0, 0)).center());
    EXPECT_EQ(FCommands.Commands,
              (std::vector<TViewCommand>{TViewCommand::EventNew, TViewCommand::EventEdit, TViewCommand::EventEdit,
                                         TViewCommand::EventRemove, TViewCommand::EventEdit}));
    EXPECT_EQ(FCommands.Menus, (std::vector<TViewMenu>{TViewMenu::Event}));
    // At least as many state changes as before the gestures, since selection and commands may each
    // report one.
    EXPECT_GE(FCommands.StateChanges, before);

    // Without a command module the gestures do nothing.
    FPage->SetViewCommands(nullptr);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::mouseClick(FPage->findChild<QPushButton *>(u"btnNewEvent"_s), Qt::LeftButton);
    // Still the five commands recorded before the module was detached.
    EXPECT_EQ(FCommands.Commands.size(), 5u);
}

TEST_F(TimelinePageTest, LayoutIsStoredAndRestored)
{
    // The stock widths, each grown to its caption and to the usual values it would cut (the devices,
    // the bold times, the parse mode, PI/CALL, the PTY names).
    TConfigData initial;
    FPage->CollectLayout(initial);
    // Stock widths in column order.
    const std::array<qint32, 16> stock{70, 65, 65, 50, 75, 50, 50, 65, 75, 50, 60, 70, 40, 40, 70, 50};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(initial.FRM_TIMELINE_COLS[size_t(i)], stock[size_t(i)]);
    }
    // Columns whose usual content is wider than their stock width.
    for (int i : {0, 1, 2, 7, 10, 11})
        EXPECT_GT(initial.FRM_TIMELINE_COLS[size_t(i)], stock[size_t(i)]) << i;
    // Columns that keep exactly their stock width.
    for (int i : {3, 4, 8, 12, 13})
        EXPECT_EQ(initial.FRM_TIMELINE_COLS[size_t(i)], stock[size_t(i)]) << i;
    EXPECT_EQ(initial.FRM_TIMELINE_VIEW, 0);

    TConfigData wanted;
    for (int i = 0; i < 16; ++i)
        wanted.FRM_TIMELINE_COLS[size_t(i)] = 30 + 7 * i;
    wanted.FRM_TIMELINE_VIEW = 1;
    // ApplyLayout takes the widths and the view as given, so after one dragged column the
    // collected record differs only in that column.
    FPage->ApplyLayout(wanted);
    EXPECT_TRUE(FPage->SpreadView());
    FPage->DayView()->header()->resizeSection(4, 123); // the operator drags a column
    TConfigData stored;
    FPage->CollectLayout(stored);
    wanted.FRM_TIMELINE_COLS[4] = 123;
    EXPECT_EQ(stored.FRM_TIMELINE_COLS, wanted.FRM_TIMELINE_COLS);
    EXPECT_EQ(stored.FRM_TIMELINE_VIEW, 1);

    wanted.FRM_TIMELINE_VIEW = 2; // anything but 1 is compact
    FPage->ApplyLayout(wanted);
    FPage->CollectLayout(stored);
    // Any stored view other than 1 reads back as 0.
    EXPECT_EQ(stored.FRM_TIMELINE_VIEW, 0);
}
