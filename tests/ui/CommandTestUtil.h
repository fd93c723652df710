#pragma once

// A main window stand-in for the command module: a real repository on a temporary database, a
// selection the test sets, and a record of what the commands asked the views to do.

#include "app/GuiDialogs.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DBModuleFB.h"
#include "ui/Actions.h"
#include "ui/CommandContext.h"
#include "ui/DuplicateDevices.h"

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
    explicit TFakeContext(TDBMFB *ARepository) : FRepo(ARepository) {}

    QWidget *CommandParent() override { return nullptr; }
    ICustomDataBaseModule *Repository() override { return FRepo; }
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
    void AddGroup(TGroupDescriptor *AGroup) override
    {
        Group = AGroup;
        Level = nlGroup;
        Calls << QStringLiteral("AddGroup ") + AGroup->Name;
    }
    void UpdateGroup(TGroupDescriptor *AGroup) override { Calls << QStringLiteral("UpdateGroup ") + AGroup->Name; }
    void RemoveGroup(TGroupDescriptor *AGroup) override
    {
        Calls << QStringLiteral("RemoveGroup ") + AGroup->Name;
        Group = nullptr;
        Level = nlNone;
    }
    void UpdateDeviceNode(TDevicePhysicalDescriptor *ADevice) override
    {
        Calls << QStringLiteral("UpdateDeviceNode %1").arg(ADevice->ID);
    }
    void MoveSelectedNode(bool AUp) override { Calls << (AUp ? QStringLiteral("MoveUp") : QStringLiteral("MoveDown")); }
    void FillGroups() override { Calls << QStringLiteral("FillGroups"); }
    void FixTimes() override { Calls << QStringLiteral("FixTimes"); }
    void FixScheduler() override { Calls << QStringLiteral("FixScheduler"); }
    TCustomDevice *AddDevice(TDevicePhysicalDescriptor *) override { return nullptr; }
    void TestDevice(TDevicePhysicalDescriptor *) override {}
    void RemoveDevice(TDevicePhysicalDescriptor *) override {}
    int FindDuplicateDevices(QList<TDevicePhysicalDescriptor *> *ADups, bool ASkipDisabled) override
    {
        return ::FindDuplicateDevices(*FRepo, ADups, ASkipDisabled);
    }
    TConfigData &ConfigRecord() override { return Config; }
    void ApplySettings() override { Calls << QStringLiteral("ApplySettings"); }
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

    TDBMFB *FRepo;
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
    TEventScheduler *Events = nullptr;
    TEventSchedulerState State = essIdle;
    TConfigData Config;
    QStringList Calls;
};

// Answers the dialogs the commands open, in order: each step gets the dialog and returns its result.
// A dialog that nobody expected fails the test and is cancelled.
class TDialogScript
{
public:
    using TStep = std::function<int(QDialog *)>;

    TDialogScript()
    {
        SetDialogHook([this](QDialog *ADialog) {
            Shown << ADialog->objectName();
            if (FSteps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << ADialog->objectName().toStdString();
                return int(QDialog::Rejected);
            }
            TStep step = std::move(FSteps.front());
            FSteps.pop_front();
            return step(ADialog);
        });
    }
    ~TDialogScript() { SetDialogHook({}); }

    TDialogScript &Then(TStep AStep)
    {
        FSteps.push_back(std::move(AStep));
        return *this;
    }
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
        ClearShownMessages();
        ClearShownBalloons();
    }
    void TearDown() override
    {
        FActions.reset();
        FCtx.reset();
        FDb.reset();
        QueueMessageAnswers({});
        SetNextMessageAnswer(std::nullopt);
    }

    QString Root() const { return FTemp.path(); }
    std::unique_ptr<TDBMFB> OpenDb() const
    {
        auto db = std::make_unique<TDBMFB>(Root());
        db->OpenDB();
        EXPECT_TRUE(db->Compatible());
        return db;
    }
    // Closes the repository the way a normal exit does and opens it again.
    void Reopen()
    {
        FActions.reset();
        FDb.reset();
        FDb = OpenDb();
        FCtx->FRepo = FDb.get();
    }
    TActionsForm &Actions()
    {
        if (!FActions)
            FActions = std::make_unique<TActionsForm>(*FCtx, nullptr, [this] { return FNow; });
        return *FActions;
    }
    TGroupDescriptor *NewGroup(const QString &AName, bool AEnabled = true)
    {
        auto *g = new TGroupDescriptor;
        g->Name = AName;
        g->Enabled = AEnabled;
        FDb->AddGroup(g);
        return g;
    }
    TDevicePhysicalDescriptor *NewDevice(TGroupDescriptor *AGroup, const QString &ASerial = {}, bool AEnabled = true)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup->ID;
        d->IP = QStringLiteral("10.0.0.%1").arg(FDb->GetDeviceCount() + 1);
        d->Port = 4001;
        d->Enabled = AEnabled;
        FDb->AddDeviceRecord(d);
        if (!d->DConfig)
            d->DConfig = std::make_unique<TDevConfig>();
        if (!ASerial.isEmpty())
            d->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsString(ASerial);
        return d;
    }
    void SelectGroup(TGroupDescriptor *AGroup)
    {
        FCtx->Level = nlGroup;
        FCtx->Group = AGroup;
        FCtx->Device = nullptr;
    }
    void SelectDevice(TDevicePhysicalDescriptor *ADevice)
    {
        FCtx->Level = nlDevice;
        FCtx->Device = ADevice;
        FCtx->Group = FDb->FindGroup(ADevice->GROUPID);
    }

    QTemporaryDir FTemp;
    QDateTime FNow = QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0));
    std::unique_ptr<TDBMFB> FDb;
    std::unique_ptr<TFakeContext> FCtx;
    std::unique_ptr<TActionsForm> FActions;
};
