// The main window as the command module sees it (ICommandContext): the selections of the views and
// their maintenance after a change.

#include "app/MainForm.h"

#include "_conn/DevManager.h"
#include "_conn/dev.h"
#include "data/DBModule.h"
#include "ui/DayViewModel.h"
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

void TMainForm::AddGroup(TGroupDescriptor *AGroup)
{
    tsDevices->AddGroup(AGroup);
}

void TMainForm::UpdateGroup(TGroupDescriptor *AGroup)
{
    tsDevices->UpdateGroup(AGroup);
}

void TMainForm::RemoveGroup(TGroupDescriptor *AGroup)
{
    tsDevices->RemoveGroup(AGroup);
}

void TMainForm::UpdateDeviceNode(TDevicePhysicalDescriptor *ADevice)
{
    if (!ADevice || !ADevice->DevRef)
        return;
    if (!FDMgr || !FDBM || FDMgr->FindDeviceByConfig(ADevice) != ADevice->DevRef) {
        tsDevices->UpdateDevice(ADevice->DevRef);
        return;
    }
    // Handed to the manager again, the device is announced as edited: the tree moves its node when
    // the record names another group, and the record changes places with the last one. Both places
    // are stored at once.
    const int count = FDBM->GetDeviceCount();
    TDevicePhysicalDescriptor *last = count > 0 ? FDBM->GetDevice(count - 1) : nullptr;
    const auto place = [this](const TDevicePhysicalDescriptor *ARecord) {
        for (int i = 0, n = FDBM->GetDeviceCount(); i < n; ++i)
            if (FDBM->GetDevice(i) == ARecord)
                return i;
        return -1;
    };
    const int before = place(ADevice);
    FDMgr->AddDevice(ADevice->DevRef);
    if (place(ADevice) != before) {
        FDBM->StoreDevice(ADevice);
        if (last && last != ADevice)
            FDBM->StoreDevice(last);
    }
}

void TMainForm::MoveSelectedNode(bool AUp)
{
    tsDevices->MoveSelected(AUp);
}

// --- the device inspection ---

void TMainForm::TestDevice(TDevicePhysicalDescriptor *ADevice)
{
    DeviceInspector().TestDevice(ADevice);
}

void TMainForm::RemoveDevice(TDevicePhysicalDescriptor *ADevice)
{
    TCustomDevice *dev = ADevice ? ADevice->DevRef : nullptr;
    if (!dev)
        return;
    // The repository finds the record through its device, so the record goes first; the manager
    // then stops and frees the device, which no longer refers to it.
    FDBM->RemoveDevice(dev);
    FDMgr->RemoveDevice(dev);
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

void TMainForm::FreeEvent(TEventEntry *AEvent)
{
    if (FSched)
        FSched->RemoveEvent(AEvent);
    delete AEvent;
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

// --- the status view ---

void TMainForm::FixScheduler()
{
    if (FSchedulePage)
        FSchedulePage->FixScheduler();
}
