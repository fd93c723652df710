// The main window as the command module sees it (ICommandContext): the selections of the views, and
// how the views follow the repository's announcements.

#include "app/MainForm.h"

#include "_conn/DevManager.h"
#include "_conn/dev.h"
#include "data/DBModule.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/Scheduler.h"
#include "ui/Actions.h"
#include "ui/DayViewModel.h"
#include "ui/Device_Form.h"
#include "ui/DeviceInspection.h"
#include "ui/DevicesPage.h"
#include "ui/DuplicateDevices.h"
#include "ui/SchedulePage.h"
#include "ui/TimelinePage.h"

#include "scheduler/EventEntry.h"

#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

// A day-view time (fraction of a day) as the time of day, to the second.
QTime DayTime(double AValue)
{
    const int secs = std::clamp(int(std::lround(AValue * 86400.0)), 0, 86399);
    return QTime(0, 0).addSecs(secs);
}

} // namespace

ICustomDataBaseModule *TMainForm::Repository()
{
    return FDBM.get();
}

void TMainForm::LogMain(const QString &ALine)
{
    if (FDBM)
        FDBM->DoLog(ALine, lsMAIN);
}

int TMainForm::CurrentPage() const
{
    return pcMain ? pcMain->currentIndex() : mpDevices;
}

void TMainForm::ShowPage(int APage)
{
    pcMain->setCurrentIndex(APage);
}

void TMainForm::CloseMain()
{
    close();
}

TEventSchedulerState TMainForm::SchedulerState() const
{
    return FSched ? FSched->State() : essIdle;
}

void TMainForm::SchedulerStart()
{
    FSched->Start();
}

void TMainForm::SchedulerStop()
{
    FSched->Stop();
}

int TMainForm::FindDuplicateDevices(QList<TDevicePhysicalDescriptor *> *ADups, bool ASkipDisabled)
{
    return FDBM ? ::FindDuplicateDevices(*FDBM, ADups, ASkipDisabled) : 0;
}

// --- the device tree ---

int TMainForm::SelectedNodeLevel() const
{
    return tsDevices ? tsDevices->SelectedLevel() : nlNone;
}

TGroupDescriptor *TMainForm::SelectedGroup() const
{
    // A node can outlive its record while it is being removed: only a listed record is followed.
    TGroupDescriptor *g = SelectedNodeGroup();
    for (int i = 0, n = FDBM && g ? FDBM->GetGroupCount() : 0; i < n; ++i)
        if (FDBM->GetGroup(i) == g)
            return g;
    return nullptr;
}

TDevicePhysicalDescriptor *TMainForm::SelectedDevice() const
{
    const TCustomDevice *dev = SelectedNodeDevice();
    return dev && FDBM ? FDBM->FindDevice(dev) : nullptr;
}

TGroupDescriptor *TMainForm::SelectedNodeGroup() const
{
    return tsDevices ? tsDevices->SelectedGroup() : nullptr;
}

TCustomDevice *TMainForm::SelectedNodeDevice() const
{
    return tsDevices ? tsDevices->SelectedDevice() : nullptr;
}

// --- the device inspection ---

void TMainForm::TestDevice(TDevicePhysicalDescriptor *ADevice)
{
    DeviceInspector().TestDevice(ADevice);
    // What the inspection read shows in the device's information rows.
    if (ADevice && ADevice->DevRef)
        tsDevices->UpdateDevice(ADevice->DevRef);
}

// --- the group selector and the day view ---

const TDayRow *TMainForm::SelectedDayRow() const
{
    return tsTimeline ? tsTimeline->SelectedRow() : nullptr;
}

TGroupDescriptor *TMainForm::SelectedTimelineGroup() const
{
    return tsTimeline ? tsTimeline->SelectedGroup() : nullptr;
}

bool TMainForm::DayRowSelected() const
{
    return SelectedDayRow() != nullptr;
}

TEventEntry *TMainForm::SelectedEvent() const
{
    const TDayRow *row = SelectedDayRow();
    return row && !row->IsPeriod ? row->Event : nullptr;
}

QTime TMainForm::SelectedStart() const
{
    const TDayRow *row = SelectedDayRow();
    return row ? DayTime(row->Start) : QTime();
}

QTime TMainForm::SelectedStop() const
{
    const TDayRow *row = SelectedDayRow();
    return row ? DayTime(row->Stop) : QTime();
}

TGroupDescriptor *TMainForm::SelectorGroup() const
{
    return SelectedTimelineGroup();
}

void TMainForm::SetSelectorGroup(TGroupDescriptor *AGroup)
{
    tsTimeline->SetSelectedGroup(AGroup);
}

int TMainForm::SelectedDay() const
{
    return tsTimeline->SelectedDay();
}

void TMainForm::SetSelectedDay(int ADay)
{
    tsTimeline->SetSelectedDay(ADay >= 0 && ADay < 7 ? quint8(ADay) : quint8(0));
}

void TMainForm::FillGroups()
{
    tsTimeline->FillGroups();
}

void TMainForm::FixTimes()
{
    tsTimeline->FixTimes();
}

// --- following the repository ---

void TMainForm::FollowRepository()
{
    TRepositoryNotifier *n = FDBM->Notifier();
    // Groups: their tree nodes and the timeline's selector.
    connect(n, &TRepositoryNotifier::GroupAdded, this, [this](quint32 AID) {
        if (TGroupDescriptor *g = FDBM->FindGroup(AID))
            tsDevices->AddGroup(g);
        FillGroups();
    });
    connect(n, &TRepositoryNotifier::GroupChanged, this, [this](quint32 AID) {
        if (TGroupDescriptor *g = FDBM->FindGroup(AID))
            tsDevices->UpdateGroup(g);
        FillGroups();
    });
    connect(n, &TRepositoryNotifier::GroupRemoved, this, [this](quint32 AID) {
        tsDevices->RemoveGroupByID(AID);
        FillGroups();
    });
    connect(n, &TRepositoryNotifier::GroupMoved, this, [this] {
        tsDevices->FollowOrder();
        FillGroups();
    });
    // Devices: a stored record gets its device object, which the manager shows in the tree; a
    // removed one loses it.
    connect(n, &TRepositoryNotifier::DeviceAdded, this, [this](quint32 AID) {
        TDevicePhysicalDescriptor *rec = FDBM->FindDevice(AID);
        if (!rec)
            return;
        if (!rec->DevRef)
            AddDevice(rec);
        else if (FDMgr && FDMgr->FindDeviceByConfig(rec) != rec->DevRef)
            FDMgr->AddDevice(rec->DevRef);
        FixTimes();
    });
    connect(n, &TRepositoryNotifier::DeviceChanged, this, [this](quint32 AID) {
        TDevicePhysicalDescriptor *rec = FDBM->FindDevice(AID);
        if (rec && rec->DevRef) {
            tsDevices->DeviceChanged(rec->DevRef);
            // A hidden device window shows the stored values again when it opens.
            if (auto *form = rec->DevRef->FormAvailable() ? dynamic_cast<TDeviceForm *>(rec->DevRef->Form()) : nullptr;
                form && !form->isVisible())
                form->Refresh();
        }
        FixTimes();
    });
    connect(n, &TRepositoryNotifier::DeviceRemoved, this, [this](quint32 AID) {
        TCustomDevice *dev = FDeviceObjects.take(AID);
        if (dev && FDMgr)
            FDMgr->RemoveDevice(dev);
        FixTimes();
    });
    connect(n, &TRepositoryNotifier::DeviceMoved, this, [this] { tsDevices->FollowOrder(); });
    // Events: the scheduler's list holds exactly the stored ones.
    connect(n, &TRepositoryNotifier::EventAdded, this, [this](quint32 AID) {
        if (TEventEntry *ev = FDBM->FindEvent(qint32(AID)))
            FEvents->AddEvent(ev);
        FixTimes();
    });
    connect(n, &TRepositoryNotifier::EventChanged, this, [this] { FixTimes(); });
    connect(n, &TRepositoryNotifier::EventRemoved, this, [this](quint32 AID) {
        for (int i = 0; i < FEvents->Count(); ++i)
            if (TEventEntry *ev = FEvents->getEvent(i); ev && ev->ID() == qint32(AID)) {
                // Out of everything the scheduler thread refers to before its owner frees it.
                if (FSched)
                    FSched->RemoveEvent(ev);
                else
                    FEvents->RemoveEvent(ev);
                break;
            }
        FixTimes();
    });
    // Every change empties the status tree; the scheduler's next step builds it again.
    connect(n, &TRepositoryNotifier::Changed, this, [this] {
        if (FSchedulePage)
            FSchedulePage->FixScheduler();
    });
    FActions->FollowRepository(n);
}
