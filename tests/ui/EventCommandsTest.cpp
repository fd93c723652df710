// The event commands through the real repository and event list on a temporary
// database.

#include "CommandTestUtil.h"

#include "common/Common.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "station/DateTimeFormat.h"
#include "ui/EditEvent.h"
#include "ui/RdsLineEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include "ui/TimeEdit.h"

namespace {
// Leaves the dialog as it came, presses OK and reports whether it closed.
int PressOK(QDialog *ADialog)
{
    // The result is Accepted only when the dialog's accept went through; a refused accept, as with
    // the unchanged clone below, leaves it otherwise.
    ADialog->show();
    ADialog->accept();
    return ADialog->result();
}
} // namespace

class EventCommandsTest : public CommandTest
{
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // Commands work on the fixture's own event list on the timeline page; each test then sets
        // the selector, day and row on FCtx before running one.
        FCtx->Events = &FEvents;
        FCtx->Page = mpTimeline;
        // Boxes answer without showing; security is off, so the gate lets every command through.
        SetNextMessageAnswer(QMessageBox::Ok);
    }
    void TearDown() override { CommandTest::TearDown(); }
    // An index past the end gives null instead of reaching into the list.
    TEventEntry *StoredEvent(int AIndex) { return AIndex < FEvents.Count() ? FEvents.getEvent(AIndex) : nullptr; }
    // The event as a second connection reads it from the file while this one stays open: only a
    // committed store is there.
    QByteArray StoredForm(qint32 AEventID)
    {
        // A second connection shows only what was committed to the file; its events go into
        // adopted, which frees them when the function returns.
        auto other = OpenDb();
        TEventScheduler adopted;
        for (int i = 0; i < other->GetEventCount(); ++i)
            adopted.AddEvent(other->GetEvent(i));
        const TEventEntry *e = other->FindEvent(AEventID);
        return e ? e->SaveToBytes() : QByteArray();
    }

    // Events a reopened repository read are nobody's; a list of their own frees them.
    void AdoptLoadedEvents()
    {
        // Replacing FLoaded frees the events of any earlier adoption.
        FLoaded = std::make_unique<TEventScheduler>();
        for (int i = 0; i < FDb->GetEventCount(); ++i)
            FLoaded->AddEvent(FDb->GetEvent(i));
    }

    TEventScheduler FEvents;
    std::unique_ptr<TEventScheduler> FLoaded;
};

TEST_F(EventCommandsTest, NewEventWithoutGroupSaysSoAndCreatesNothing)
{
    // With no steps, the script only records dialogs; an empty Shown proves the command stopped at
    // the message before any dialog opened.
    TDialogScript script;
    Actions().EventNew();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().back().Text, QStringLiteral("Please Select Group!"));
    EXPECT_EQ(FEvents.Count(), 0);
    EXPECT_TRUE(script.Shown.isEmpty());
}

TEST_F(EventCommandsTest, NewEventTakesTheSelectedRowsTimesAndIsStoredAtOnce)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    FCtx->Selector = g;
    FCtx->Day = 3;
    FCtx->RowSelected = true;
    FCtx->RowStart = QTime(10, 0);
    // A row stop of 10:59:30 comes back as 10:59 in dtStop, as 12:30:30 becomes 12:30 in the
    // free-period test.
    FCtx->RowStop = QTime(10, 59, 30);
    TDialogScript script;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("New Event"));
        EXPECT_EQ(f->SelectedGroup(), g);
        EXPECT_EQ(f->cbDay->currentIndex(), 3);
        EXPECT_EQ(f->dtStart->time(), QTime(10, 0));
        EXPECT_EQ(f->dtStop->time(), QTime(10, 59));
        f->ed_D_PS->setText(QStringLiteral("NEWS"));
        return PressOK(ADialog);
    });
    Actions().EventNew();
    ASSERT_TRUE(script.Done());
    ASSERT_EQ(FEvents.Count(), 1);
    TEventEntry *e = StoredEvent(0);
    EXPECT_GT(e->ID(), 0);
    EXPECT_EQ(e->GID(), qint32(g->ID));
    EXPECT_EQ(e->Day(), 3);
    // The new event is reported once, by the ID the repository gave it, and the group selection
    // stays as it was.
    EXPECT_EQ(FCtx->Calls, QStringList{QStringLiteral("EventAdded %1").arg(e->ID())});
    EXPECT_EQ(FCtx->Selector, g);
    const QByteArray stored = e->SaveToBytes();
    const qint32 id = e->ID();
    // Matching bytes read through a second connection show that the store was committed when the
    // command returned.
    EXPECT_EQ(StoredForm(id), stored);
}

TEST_F(EventCommandsTest, NewEventWithoutRowRunsFromMidnightForAQuarter)
{
    FCtx->Selector = NewGroup(QStringLiteral("North"));
    TDialogScript script;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        EXPECT_EQ(f->dtStart->time(), QTime(0, 0));
        EXPECT_EQ(f->dtStop->time(), QTime(0, 15));
        // Rejecting the dialog stores nothing, so the list stays empty.
        return int(QDialog::Rejected);
    });
    Actions().EventNew();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(FEvents.Count(), 0);
}

TEST_F(EventCommandsTest, EditOnAFreePeriodRunsNewEvent)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    FCtx->Selector = g;
    FCtx->RowSelected = true;
    FCtx->Event = nullptr;
    FCtx->RowStart = QTime(12, 0);
    FCtx->RowStop = QTime(12, 30, 30);
    TDialogScript script;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("New Event"));
        EXPECT_EQ(f->dtStart->time(), QTime(12, 0));
        EXPECT_EQ(f->dtStop->time(), QTime(12, 30));
        return PressOK(ADialog);
    });
    // With a row selected but no event, Edit opens the dialog titled New Event and stores a new
    // event.
    Actions().EventEdit();
    ASSERT_TRUE(script.Done());
    ASSERT_EQ(FEvents.Count(), 1);
    // A 12:00 start is 12 × 3600 = 43200 seconds into the day.
    EXPECT_EQ(EventTime::SecondOfDay(StoredEvent(0)->StartTime()), 12 * 3600);
}

// Edits an event made through New, then clones it: unchanged, the clone
// collides with its source; moved an hour later, it is stored with the source's
// targets.
TEST_F(EventCommandsTest, EditCloneEnableAndRemove)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TDevicePhysicalDescriptor *a = NewDevice(g);
    TDevicePhysicalDescriptor *b = NewDevice(g);
    FCtx->Selector = g;
    {
        TDialogScript script;
        script.Then([&](QDialog *ADialog) {
            auto *f = qobject_cast<TEditEventForm *>(ADialog);
            // SetTimes takes minutes of the day: 480 to 540 is 08:00 to 09:00.
            f->SetTimes(8 * 60, 9 * 60);
            SetNextMessageAnswer(QMessageBox::No);
            SetDialogHook({});
            return PressOK(ADialog);
        });
        Actions().EventNew();
    }
    ASSERT_EQ(FEvents.Count(), 1);
    TEventEntry *e = StoredEvent(0);

    // Edit: targets A and B, PS changed.
    FCtx->RowSelected = true;
    FCtx->Event = e;
    {
        TDialogScript script;
        script.Then([&](QDialog *ADialog) {
            auto *f = qobject_cast<TEditEventForm *>(ADialog);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Edit Event"));
            EXPECT_EQ(f->dtStart->time(), QTime(8, 0));
            f->ed_D_PS->setText(QStringLiteral("EDITED"));
            return PressOK(ADialog);
        });
        Actions().EventEdit();
        ASSERT_TRUE(script.Done());
    }
    // PS is kept at eight characters, padded with spaces, so "EDITED" gains two.
    EXPECT_EQ(e->_PS(), QStringLiteral("EDITED  "));
    // The targets go straight into the repository and the event, not through the dialog, so the
    // clones below have targets to copy.
    auto *t1 = new TEventTarget(-1, e->ID(), qint32(a->ID));
    auto *t2 = new TEventTarget(-1, e->ID(), qint32(b->ID));
    FDb->AddTarget(t1);
    e->AddTarget(t1);
    FDb->AddTarget(t2);
    e->AddTarget(t2);

    // Clone unchanged: refused, the dialog stays open until cancelled.
    {
        TDialogScript script;
        script.Then([&](QDialog *ADialog) {
            auto *f = qobject_cast<TEditEventForm *>(ADialog);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("New Event"));
            EXPECT_TRUE(f->cbEnabled->isChecked());
            // Same day, times and targets as its source, so the overlap check refuses the accept
            // and shows a balloon; the step must then reject the dialog itself.
            EXPECT_NE(PressOK(ADialog), int(QDialog::Accepted));
            EXPECT_TRUE(ShownBalloons().back().Text.startsWith(
                QStringLiteral("Events must not overlap by Time when have same Target(s)!")));
            return int(QDialog::Rejected);
        });
        Actions().EventClone();
        ASSERT_TRUE(script.Done());
    }
    EXPECT_EQ(FEvents.Count(), 1);

    // Clone an hour later.
    e->SetEnabled(false);
    {
        TDialogScript script;
        script.Then([&](QDialog *ADialog) {
            auto *f = qobject_cast<TEditEventForm *>(ADialog);
            // 541 to 600 minutes is 09:01 to 10:00, starting after the source's stop of 09:00:30,
            // so no overlap.
            f->SetTimes(9 * 60 + 1, 10 * 60);
            return PressOK(ADialog);
        });
        Actions().EventClone();
        ASSERT_TRUE(script.Done());
    }
    ASSERT_EQ(FEvents.Count(), 2);
    // The clone's place in the list is not fixed, so it is taken as whichever entry is not e.
    TEventEntry *clone = FEvents.getEvent(0) == e ? FEvents.getEvent(1) : FEvents.getEvent(0);
    EXPECT_NE(clone->ID(), e->ID());
    // The source was disabled before this clone, so an enabled clone shows that Enabled is not
    // taken from the source.
    EXPECT_TRUE(clone->Enabled());
    EXPECT_EQ(clone->_PS(), QStringLiteral("EDITED  "));
    QList<qint32> ids;
    for (const TEventTarget *t : FDb->FindTargetsByEvent(clone->ID()))
        ids << t->FDPDID;
    // The clone's targets come out in the source's order, a then b.
    EXPECT_EQ(ids, (QList<qint32>{qint32(a->ID), qint32(b->ID)}));

    // Enable, then remove after the question; Cancel keeps it.
    FCtx->Event = e;
    // e was disabled above, so this toggle enables it again.
    Actions().EventEnableDisable();
    EXPECT_TRUE(e->Enabled());
    const qint32 removedID = e->ID();
    ClearShownMessages();
    FCtx->Calls.clear();
    FCtx->Config.DT_USEDEF = 0; // the settings' own pattern, with seconds
    // Cancel to the question keeps both events and makes no calls, as checked below.
    QueueMessageAnswers({QMessageBox::Cancel});
    Actions().EventDel();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_TRUE(ShownMessages().first().Text.startsWith(QStringLiteral("Remove Event?\r\nAre You Sure?\r\n\r\n")));
    // The times as the day view lists them, in the settings' pattern; with seconds shown, a stop
    // time ends at 30.
    const QString pattern = BuildDateTimeFormat(FCtx->Config, false, true, true);
    // The pattern must include seconds, or a stop's :30 would not show in the question's text.
    ASSERT_TRUE(pattern.endsWith(QStringLiteral("ss"))) << pattern.toStdString();
    const QString times =
        FormatDateTimePattern(pattern, e->StartTime()) + u'-' + FormatDateTimePattern(pattern, e->StopTime());
    EXPECT_TRUE(times.endsWith(QStringLiteral("30"))) << times.toStdString();
    EXPECT_TRUE(ShownMessages().first().Text.endsWith(u' ' + times)) << ShownMessages().first().Text.toStdString();
    EXPECT_EQ(FEvents.Count(), 2);
    EXPECT_TRUE(FCtx->Calls.isEmpty());
    QueueMessageAnswers({QMessageBox::Ok});
    // Ok removes the event together with its targets and reports one EventRemoved with the old ID.
    Actions().EventDel();
    EXPECT_EQ(FEvents.Count(), 1);
    EXPECT_EQ(FDb->FindEvent(removedID), nullptr);
    EXPECT_TRUE(FDb->FindTargetsByEvent(removedID).isEmpty());
    EXPECT_EQ(FCtx->Calls, QStringList{QStringLiteral("EventRemoved %1").arg(removedID)});
    FCtx->Event = nullptr;
    FCtx->RowSelected = false;

    const qint32 cloneID = clone->ID();
    // After reopening, only the clone and its two targets are read back from the file;
    // AdoptLoadedEvents gives the reloaded events an owner.
    Reopen();
    AdoptLoadedEvents();
    EXPECT_EQ(FDb->GetEventCount(), 1);
    ASSERT_NE(FDb->FindEvent(cloneID), nullptr);
    EXPECT_EQ(FDb->FindTargetsByEvent(cloneID).size(), 2);
}

TEST_F(EventCommandsTest, EditMovingToAnotherGroupDropsTheTargets)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    TGroupDescriptor *h = NewGroup(QStringLiteral("South"));
    TDevicePhysicalDescriptor *a = NewDevice(g);
    TEventEntry *e = FEvents.AddEvent();
    e->SetGID(qint32(g->ID));
    FDb->AddEvent(e);
    auto *t = new TEventTarget(-1, e->ID(), qint32(a->ID));
    FDb->AddTarget(t);
    e->AddTarget(t);
    FCtx->RowSelected = true;
    FCtx->Event = e;
    TDialogScript script;
    script.Then([&](QDialog *ADialog) {
        auto *f = qobject_cast<TEditEventForm *>(ADialog);
        f->SelectGroup(h);
        // The targets were devices of the old group; once they are removed in the dialog, OK
        // leaves none on the event or in the repository.
        f->RemoveAllTargets();
        return PressOK(ADialog);
    });
    Actions().EventEdit();
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(e->GID(), qint32(h->ID));
    EXPECT_EQ(e->TargetCount(), 0);
    EXPECT_TRUE(FDb->FindTargetsByEvent(e->ID()).isEmpty());
}

TEST_F(EventCommandsTest, ActionsAreWiredAndFollowTheSelection)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("North"));
    FCtx->Selector = g;
    TEventEntry *e = FEvents.AddEvent();
    e->SetGID(qint32(g->ID));
    FDb->AddEvent(e);
    // Each case pairs a selection state with the expected enabled state of the four actions.
    struct TCase
    {
        const char *Name;
        bool Row;
        bool Event;
        bool Stopped;
        bool New, Edit, Del, Clone;
    } cases[] = {
        {"no row", false, false, true, true, false, false, false},
        {"free period", true, false, true, true, true, false, false},
        {"event row", true, true, true, true, true, true, true},
        {"running", true, true, false, false, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FCtx->RowSelected = c.Row;
        FCtx->Event = c.Event ? e : nullptr;
        // Any state other than essIdle, here essCheckInTime, turns off all four actions, New
        // included.
        FCtx->State = c.Stopped ? essIdle : essCheckInTime;
        Actions().UpdateActions();
        EXPECT_EQ(Actions()._ac_EventNew->isEnabled(), c.New);
        EXPECT_EQ(Actions()._ac_EventEdit->isEnabled(), c.Edit);
        EXPECT_EQ(Actions()._ac_EventDel->isEnabled(), c.Del);
        EXPECT_EQ(Actions()._ac_EventClone->isEnabled(), c.Clone);
    }
    FCtx->State = essIdle;
    FCtx->RowSelected = true;
    FCtx->Event = e;
    Actions().UpdateActions();
    // Delete in the day view removes through the module, after the question.
    ClearShownMessages();
    QueueMessageAnswers({QMessageBox::Ok});
    // The day view's remove asks the same question; Ok removes the only event.
    Actions().RunViewCommand(TViewCommand::EventRemove);
    EXPECT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(FEvents.Count(), 0);
}
