// The main window as the command module sees it (ICommandContext). Members marked "view" that are
// empty wait for their view (the status view, the device inspection).

#include "app/MainForm.h"
#include "_conn/DevManager.h"
#include "ui/DeviceInspection.h"

#include "data/DBModule.h"
#include "ui/DuplicateDevices.h"

#include "scheduler/EventEntry.h"
#include "ui/DayViewModel.h"
#include "ui/DevicesPage.h"
#include "ui/TimelinePage.h"

#include <QComboBox>
#include <QTabWidget>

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

// --- view: the device tree ---

TGroupDescriptor *TMainForm::SelectedGroup() const
{
    // A node can outlive its record while it is being removed: only a listed record is followed.
    TGroupDescriptor *g = tsDevices ? tsDevices->SelectedGroup() : nullptr;
    for (int i = 0, n = FDBM && g ? FDBM->GetGroupCount() : 0; i < n; ++i)
        if (FDBM->GetGroup(i) == g)
            return g;
    return nullptr;
}

TDevicePhysicalDescriptor *TMainForm::SelectedDevice() const
{
    const TCustomDevice *dev = tsDevices ? tsDevices->SelectedDevice() : nullptr;
    return dev && FDBM ? FDBM->FindDevice(dev) : nullptr;
}

void TMainForm::RemoveGroup(TGroupDescriptor *AGroup)
{
    tsDevices->RemoveGroup(AGroup);
}

void TMainForm::UpdateDeviceNode(TDevicePhysicalDescriptor *ADevice)
{
    Q_UNUSED(ADevice);
}

void TMainForm::MoveSelectedNode(bool AUp)
{
    Q_UNUSED(AUp);
}

// --- view: the device inspection ---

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

// --- view: the group selector and the day view ---

bool TMainForm::DayRowSelected() const
{
    return tsTimeline && tsTimeline->SelectedRow();
}

TEventEntry *TMainForm::SelectedEvent() const
{
    const TDayRow *row = tsTimeline ? tsTimeline->SelectedRow() : nullptr;
    return row && !row->IsPeriod ? row->Event : nullptr;
}

QTime TMainForm::SelectedStart() const
{
    const TDayRow *row = tsTimeline ? tsTimeline->SelectedRow() : nullptr;
    return row ? QTime::fromMSecsSinceStartOfDay(EventTime::SecondOfDay(row->Start) * 1000) : QTime();
}

QTime TMainForm::SelectedStop() const
{
    const TDayRow *row = tsTimeline ? tsTimeline->SelectedRow() : nullptr;
    return row ? QTime::fromMSecsSinceStartOfDay(EventTime::SecondOfDay(row->Stop) * 1000) : QTime();
}

TGroupDescriptor *TMainForm::SelectorGroup() const
{
    return tsTimeline ? tsTimeline->SelectedGroup() : nullptr;
}

void TMainForm::SetSelectorGroup(TGroupDescriptor *AGroup)
{
    QComboBox *box = tsTimeline->GroupSelector();
    box->setCurrentIndex(box->findData(QVariant::fromValue(static_cast<void *>(AGroup))));
}

TEventScheduler *TMainForm::EventList()
{
    return FEvents.get();
}

void TMainForm::FreeEvent(TEventEntry *AEvent)
{
    if (FSched)
        FSched->RemoveEvent(AEvent);
    delete AEvent;
}

// --- view: the status view ---

void TMainForm::FixScheduler() {}
