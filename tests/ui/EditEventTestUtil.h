/*
 * Fixture for event-dialog tests. SetUp opens a repository in a fresh temporary directory and
 * clears the captured message boxes and balloons. The helpers then create groups, devices and
 * events in that repository and, for events, in the fixture's event list as well. Form builds the
 * dialog over the same repository and hands it both lists, so a test can check what the dialog
 * reads and writes against stored state.
 */
#pragma once

// The event dialog over a real repository on a temporary database and a real event list.

#include "app/GuiBalloon.h"
#include "app/GuiDialogs.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DBModuleFB.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "ui/EditEvent.h"
#include "ui/RdsLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include "ui/TimeEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class EditEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the temporary directory cannot be made, SetUp stops here and FDb stays null.
        ASSERT_TRUE(FTemp.isValid());
        FDb = std::make_unique<TDBMFB>(FTemp.path());
        FDb->OpenDB();
        ClearShownMessages();
        ClearShownBalloons();
        // A message box the test did not script answers No; TearDown clears this answer so that
        // none is left for the next test.
        SetNextMessageAnswer(QMessageBox::No);
    }
    void TearDown() override
    {
        // The dialog was built over *FDb, so it is destroyed first and the repository last.
        FForm.reset();
        SetNextMessageAnswer(std::nullopt);
        SetDialogHook({});
        FDb.reset();
    }

    TGroupDescriptor *NewGroup(const QString &AName)
    {
        auto *g = new TGroupDescriptor;
        g->Name = AName;
        g->Enabled = true;
        FDb->AddGroup(g);
        FGroups.append(g);
        return g;
    }
    TDevicePhysicalDescriptor *NewDevice(TGroupDescriptor *AGroup, const QString &ASite, bool AEnabled = true)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup->ID;
        d->IP = QStringLiteral("10.0.0.%1").arg(FDb->GetDeviceCount() + 1);
        d->Port = 4001;
        d->Enabled = AEnabled;
        FDb->AddDeviceRecord(d);
        // The site name goes into the identity group of the device config, which is created here
        // when adding the record left none.
        if (!d->DConfig)
            d->DConfig = std::make_unique<TDevConfig>();
        d->DConfig->PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString(ASite.toLatin1());
        return d;
    }
    // An event of the list and the repository, hh:mm:00 to hh:mm:30.
    TEventEntry *NewEvent(TGroupDescriptor *AGroup, int ADay, int AStartMin, int AStopMin,
                          const QList<TDevicePhysicalDescriptor *> &ATargets = {})
    {
        TEventEntry *e = FEvents.AddEvent();
        e->SetGID(qint32(AGroup->ID));
        e->SetDay(quint8(ADay));
        e->SetEnabled(true);
        // Stops end at second 30 and starts at second 0: AStartMin 600 and AStopMin 630 give
        // 10:00:00 to 10:30:30.
        e->SetStopTime(EventTime::Encode(AStopMin / 60, AStopMin % 60, 30));
        e->SetStartTime(EventTime::Encode(AStartMin / 60, AStartMin % 60, 0));
        FDb->AddEvent(e);
        for (TDevicePhysicalDescriptor *d : ATargets) {
            // Targets take the ID that FDb->AddEvent gave the event, so the event must be stored
            // before its targets.
            auto *t = new TEventTarget(-1, e->ID(), qint32(d->ID));
            FDb->AddTarget(t);
            e->AddTarget(t);
        }
        return e;
    }
    // A dialog as the commands prepare it: mode, groups, scheduler, and the event when given.
    TEditEventForm &Form(TFormEditMode AMode = demNew, TEventEntry *AEvent = nullptr)
    {
        // Each call replaces the previous dialog, so a reference returned earlier no longer refers
        // to a live dialog.
        FForm = std::make_unique<TEditEventForm>(*FDb);
        FForm->SetEditMode(AMode);
        FForm->SetEditContext(TEditEventForm::ctxGroups, &FGroups);
        FForm->SetEditContext(TEditEventForm::ctxScheduler, &FEvents);
        if (AEvent)
            FForm->SetEditContext(TEditEventForm::ctxEvent, AEvent);
        return *FForm;
    }
    // Ticks the devices whose IDs are given in the selection dialog and presses OK.
    static void AnswerSelection(const QList<qint32> &AIDs);

    QTemporaryDir FTemp;
    std::unique_ptr<TDBMFB> FDb;
    TEventScheduler FEvents;
    QList<TGroupDescriptor *> FGroups;
    std::unique_ptr<TEditEventForm> FForm;
};
