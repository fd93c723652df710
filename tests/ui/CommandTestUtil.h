/*
 * Ties a real TDBMFB in a temporary folder to a TActionsForm, so command tests can run commands
 * and check what they did. CommandTest::SetUp opens the repository and builds a TFakeContext that
 * follows its notifier, so each announcement lands in Calls and moves the selection fields the way
 * the views would. Actions() builds the command form on that context the first time it is needed.
 * Tests set the context's public fields directly, run a command, and compare Calls, Log and the
 * repository. TDialogScript answers the dialogs a command opens from a queue of steps, and
 * TearDown takes everything down in reverse order.
 */
#pragma once

// A main window stand-in for the command module: a real repository on a temporary database, a
// selection the test sets, and a record of what the commands asked the views to do.

#include "app/GuiDialogs.h"
#include "common/Common.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DBModuleFB.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/Scheduler.h"
#include "station/DuplicateDevices.h"
#include "ui/Actions.h"
#include "ui/CommandContext.h"

#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

class TFakeContext : public ICommandContext
{
public:
    // Following starts in the constructor, so announcements raised by the fixture's own set-up
    // also reach Calls until they are cleared.
    explicit TFakeContext(TDBMFB *ARepository) { Follow(ARepository); }

    // Records the repository's announcements as the views would receive them, and keeps the
    // selection and the scheduler's list the way the main window does.
    void Follow(TDBMFB *ARepository)
    {
        // Destroying the previous receiver object cuts every connection an earlier Follow made, so
        // after Reopen no announcement is recorded twice and no lambda still reaches the closed
        // repository.
        FFollowing.reset();
        FRepo = ARepository;
        // Follow(nullptr) is how TearDown detaches: no receiver is left and Repository() then
        // returns null.
        if (!FRepo)
            return;
        // Every connection below uses this object as its context, so the connections live exactly
        // as long as FFollowing.
        FFollowing = std::make_unique<QObject>();
        TRepositoryNotifier *n = FRepo->Notifier();
        QObject::connect(n, &TRepositoryNotifier::GroupAdded, FFollowing.get(), [this](quint32 AID) {
            TGroupDescriptor *g = FRepo->FindGroup(AID);
            Calls << QStringLiteral("GroupAdded ") + g->Name;
            Group = g; // the tree selects the new node
            Level = nlGroup;
        });
        QObject::connect(n, &TRepositoryNotifier::GroupChanged, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("GroupChanged ") + FRepo->FindGroup(AID)->Name;
        });
        QObject::connect(n, &TRepositoryNotifier::GroupRemoved, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("GroupRemoved %1").arg(AID);
            // Only removing the selected group clears the selection; removing any other group
            // leaves Group and Level alone, and Device is not touched here.
            if (Group && Group->ID == AID) {
                Group = nullptr;
                Level = nlNone;
            }
        });
        QObject::connect(n, &TRepositoryNotifier::GroupMoved, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("GroupMoved ") + FRepo->FindGroup(AID)->Name;
        });
        QObject::connect(n, &TRepositoryNotifier::DeviceAdded, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("DeviceAdded %1").arg(AID);
            DeviceAdded(FRepo->FindDevice(AID));
        });
        QObject::connect(n, &TRepositoryNotifier::DeviceChanged, FFollowing.get(),
                         [this](quint32 AID) { Calls << QStringLiteral("DeviceChanged %1").arg(AID); });
        QObject::connect(n, &TRepositoryNotifier::DeviceMoved, FFollowing.get(),
                         [this](quint32 AID) { Calls << QStringLiteral("DeviceMoved %1").arg(AID); });
        QObject::connect(n, &TRepositoryNotifier::DeviceRemoved, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("DeviceRemoved %1").arg(AID);
            if (Device && Device->ID == AID) {
                Device = nullptr;
                // With its device gone the selection falls back one level: to the group if one is
                // still selected, otherwise to nothing.
                Level = Group ? nlGroup : nlNone;
            }
            // The hook runs after the selection is cleared, so an override already sees Device as
            // null when its device was the selected one.
            DeviceRemoved(AID);
        });
        QObject::connect(n, &TRepositoryNotifier::EventAdded, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("EventAdded %1").arg(AID);
            // Without an event list set by the test the announcement is only recorded; event IDs
            // are signed, hence the cast of AID.
            if (Events)
                Events->AddEvent(FRepo->FindEvent(qint32(AID)));
        });
        QObject::connect(n, &TRepositoryNotifier::EventChanged, FFollowing.get(),
                         [this](quint32 AID) { Calls << QStringLiteral("EventChanged %1").arg(AID); });
        QObject::connect(n, &TRepositoryNotifier::EventRemoved, FFollowing.get(), [this](quint32 AID) {
            Calls << QStringLiteral("EventRemoved %1").arg(AID);
            if (Event && Event->ID() == qint32(AID)) {
                Event = nullptr;
                RowSelected = false;
            }
            // The search stops at the first match, so one announcement removes at most one list
            // entry.
            if (Events)
                for (int i = 0; i < Events->Count(); ++i)
                    if (Events->getEvent(i)->ID() == qint32(AID)) {
                        Events->RemoveEvent(Events->getEvent(i));
                        break;
                    }
        });
    }

    // What the main window does with a stored device record: a device object (none here).
    virtual void DeviceAdded(TDevicePhysicalDescriptor *) {}
    // Both hooks do nothing here; a test may derive from this class to act on them.
    virtual void DeviceRemoved(quint32) {}

    QWidget *CommandParent() override { return nullptr; }
    ICustomDataBaseModule *Repository() override { return FRepo; }
    void LogMain(const QString &ALine) override { Log << ALine; }
    int CurrentPage() const override { return Page; }
    void ShowPage(int APage) override
    {
        Page = APage;
        Calls << QStringLiteral("ShowPage %1").arg(APage);
    }
    int SelectedNodeLevel() const override { return Level; }
    TGroupDescriptor *SelectedGroup() const override { return Group; }
    TDevicePhysicalDescriptor *SelectedDevice() const override { return Device; }
    bool DayRowSelected() const override { return RowSelected; }
    TEventEntry *SelectedEvent() const override { return Event; }
    QTime SelectedStart() const override { return RowStart; }
    QTime SelectedStop() const override { return RowStop; }
    TGroupDescriptor *SelectorGroup() const override { return Selector; }
    void SetSelectorGroup(TGroupDescriptor *AGroup) override { Selector = AGroup; }
    int SelectedDay() const override { return Day; }
    void SetSelectedDay(int ADay) override { Day = ADay; }
    TEventScheduler *EventList() override { return Events; }
    void TestDevice(TDevicePhysicalDescriptor *) override { Calls << QStringLiteral("TestDevice"); }
    TConfigData &ConfigRecord() override { return Config; }
    void ApplySettings() override { Calls << QStringLiteral("ApplySettings"); }
    // As the station: the database's part first, then the file (SettingsFileWritable stands for it).
    bool StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger) override
    {
        Calls << QStringLiteral("StoreSettings");
        // The database part is written under the COMMON item however the file part turns out, and
        // the user fingerprint is passed through unchanged.
        FRepo->StoreSettingsItem(QStringLiteral("COMMON"), ConfigFile::InnerToItem(ANext.INNER_CFG), AUserFinger);
        // Config takes the new inner settings at once, so a failed file write leaves a record with
        // the new inner part and everything else as before.
        Config.INNER_CFG = ANext.INNER_CFG;
        // With SettingsFileWritable false the call reports failure after the database part is
        // stored, which lets a test check the half-stored case.
        if (!SettingsFileWritable)
            return false;
        Config = ANext;
        return true;
    }
    void HelpContents() override { Calls << QStringLiteral("Help"); }
    void About() override { Calls << QStringLiteral("About"); }
    void CloseMain() override { Calls << QStringLiteral("Close"); }
    void ForceForeground() override { Calls << QStringLiteral("Restore"); }
    TEventSchedulerState SchedulerState() const override { return State; }
    void SchedulerStart() override
    {
        Calls << QStringLiteral("Start");
        State = essCheckInTime;
    }
    void SchedulerStop() override
    {
        Calls << QStringLiteral("Stop");
        State = essStop; // the stop sequence runs until the test reports idle
    }

    TDBMFB *FRepo = nullptr;
    int Page = mpDevices;
    int Level = nlNone;
    TGroupDescriptor *Group = nullptr;
    TDevicePhysicalDescriptor *Device = nullptr;
    bool RowSelected = false;
    TEventEntry *Event = nullptr;
    QTime RowStart;
    QTime RowStop;
    TGroupDescriptor *Selector = nullptr;
    int Day = 0;
    // Left null unless a test sets it; event announcements then only add to Calls.
    TEventScheduler *Events = nullptr;
    TEventSchedulerState State = essIdle;
    TConfigData Config;
    bool SettingsFileWritable = true;
    // Every command effect and announcement as one text line, in the order it happened, so tests
    // can compare the whole sequence.
    QStringList Calls;
    QStringList Log;

private:
    std::unique_ptr<QObject> FFollowing;
};

// Answers the dialogs the commands open, in order: each step gets the dialog and returns its result.
// A dialog that nobody expected fails the test and is cancelled.
class TDialogScript
{
public:
    using TStep = std::function<int(QDialog *)>;

    TDialogScript()
    {
        // Each dialog's object name goes into Shown before anything else, so an unexpected dialog
        // is listed too.
        SetDialogHook([this](QDialog *ADialog) {
            Shown << ADialog->objectName();
            if (FSteps.empty()) {
                // ADD_FAILURE does not stop the test; returning Rejected lets the command carry on
                // as if the operator had cancelled.
                ADD_FAILURE() << "unexpected dialog " << ADialog->objectName().toStdString();
                return int(QDialog::Rejected);
            }
            // The step leaves the queue before it runs, so a dialog opened from inside a step is
            // answered by the next step, not by the same one again.
            TStep step = std::move(FSteps.front());
            FSteps.pop_front();
            return step(ADialog);
        });
    }
    // Clearing the hook keeps later dialogs from calling into a destroyed script.
    ~TDialogScript() { SetDialogHook({}); }

    TDialogScript &Then(TStep AStep)
    {
        // Returning the script lets steps be chained in the order the dialogs are expected.
        FSteps.push_back(std::move(AStep));
        return *this;
    }
    // True once every queued step has answered a dialog; a test checks it to prove that no
    // expected dialog was skipped.
    bool Done() const { return FSteps.empty(); }

    QStringList Shown;

private:
    std::deque<TStep> FSteps;
};

// A repository on its own temporary data folder.
class CommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FDb = OpenDb();
        FCtx = std::make_unique<TFakeContext>(FDb.get());
        // Messages and balloons recorded by an earlier test would otherwise count for this one.
        ClearShownMessages();
        ClearShownBalloons();
    }
    void TearDown() override
    {
        // The command form goes first because it follows the repository's notifier, and the
        // context detaches before the repository is destroyed.
        FActions.reset();
        if (FCtx)
            FCtx->Follow(nullptr);
        FCtx.reset();
        FDb.reset();
        // Answers queued but not used by this test are dropped, so they cannot answer the next
        // test's messages.
        QueueMessageAnswers({});
        SetNextMessageAnswer(std::nullopt);
    }

    QString Root() const { return FTemp.path(); }
    std::unique_ptr<TDBMFB> OpenDb() const
    {
        // Every repository this fixture opens uses the same folder, so Reopen finds the data
        // written before it.
        auto db = std::make_unique<TDBMFB>(Root());
        db->OpenDB();
        EXPECT_TRUE(db->Compatible());
        return db;
    }
    // Closes the repository the way a normal exit does and opens it again.
    void Reopen()
    {
        // The command form is dropped as well because it followed the old repository; Actions()
        // builds a new one on its next call.
        FActions.reset();
        FDb.reset();
        FDb = OpenDb();
        FCtx->Follow(FDb.get());
    }
    TActionsForm &Actions()
    {
        if (!FActions) {
            // The clock lambda reads FNow on every call, so a test can change FNow between
            // commands to move the form's time.
            FActions = std::make_unique<TActionsForm>(*FCtx, nullptr, [this] { return FNow; });
            FActions->FollowRepository(FDb->Notifier());
        }
        return *FActions;
    }
    TGroupDescriptor *NewGroup(const QString &AName, bool AEnabled = true)
    {
        auto *g = new TGroupDescriptor;
        g->Name = AName;
        g->Enabled = AEnabled;
        // Set-up, not a command: the selection and the record of announcements stay as they were.
        const int level = FCtx->Level;
        TGroupDescriptor *selected = FCtx->Group;
        // AddGroup announces GroupAdded, whose handler selects the new group; the lines around
        // this call undo that.
        FDb->AddGroup(g);
        FCtx->Level = level;
        FCtx->Group = selected;
        FCtx->Calls.clear();
        return g;
    }
    TDevicePhysicalDescriptor *NewDevice(TGroupDescriptor *AGroup, const QString &ASerial = {}, bool AEnabled = true)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup->ID;
        // The last number of the address is the device count plus one, so with two devices already
        // stored the new one ends in 3.
        d->IP = QStringLiteral("10.0.0.%1").arg(FDb->GetDeviceCount() + 1);
        d->Port = 4001;
        d->Enabled = AEnabled;
        if (!ASerial.isEmpty()) {
            d->DConfig = std::make_unique<TDevConfig>();
            d->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString(StringToWin1252(ASerial));
        }
        // The same guard as in NewGroup, because the DeviceAdded announcement runs the virtual
        // DeviceAdded hook, which a derived context may use.
        const int level = FCtx->Level;
        TDevicePhysicalDescriptor *selected = FCtx->Device;
        FDb->AddDeviceRecord(d);
        FCtx->Level = level;
        FCtx->Device = selected;
        FCtx->Calls.clear();
        return d;
    }
    void SelectGroup(TGroupDescriptor *AGroup)
    {
        FCtx->Level = nlGroup;
        FCtx->Group = AGroup;
        // Selecting a group drops any device selection, as the tree does.
        FCtx->Device = nullptr;
    }
    void SelectDevice(TDevicePhysicalDescriptor *ADevice)
    {
        FCtx->Level = nlDevice;
        FCtx->Device = ADevice;
        // The group is always looked up from the device's GROUPID, so it matches the device even
        // if the test had another group selected.
        FCtx->Group = FDb->FindGroup(ADevice->GROUPID);
    }

    QTemporaryDir FTemp;
    // Fixed time for the command form's clock, read through the lambda in Actions().
    QDateTime FNow = QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0));
    std::unique_ptr<TDBMFB> FDb;
    std::unique_ptr<TFakeContext> FCtx;
    std::unique_ptr<TActionsForm> FActions;
};
