// The main window as the command module sees it (ICommandContext). Members marked "view" wait for
// the device tree, the day view and the status view: until those are part of the window they
// report no selection and have nothing to repaint.

#include "app/MainForm.h"
#include "_conn/DevManager.h"
#include "ui/DeviceInspection.h"

#include "data/DBModule.h"
#include "ui/DuplicateDevices.h"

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

void TMainForm::SetSelectedDay(int ADay)
{
    FSelectedDay = ADay;
    FixTimes();
}

// --- view: the device tree ---

int TMainForm::SelectedNodeLevel() const
{
    return nlNone;
}

TGroupDescriptor *TMainForm::SelectedGroup() const
{
    return nullptr;
}

TDevicePhysicalDescriptor *TMainForm::SelectedDevice() const
{
    return nullptr;
}

void TMainForm::AddGroup(TGroupDescriptor *AGroup)
{
    Q_UNUSED(AGroup);
}

void TMainForm::UpdateGroup(TGroupDescriptor *AGroup)
{
    Q_UNUSED(AGroup);
}

void TMainForm::RemoveGroup(TGroupDescriptor *AGroup)
{
    Q_UNUSED(AGroup);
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
    return false;
}

TEventEntry *TMainForm::SelectedEvent() const
{
    return nullptr;
}

QTime TMainForm::SelectedStart() const
{
    return {};
}

QTime TMainForm::SelectedStop() const
{
    return {};
}

TGroupDescriptor *TMainForm::SelectorGroup() const
{
    return nullptr;
}

void TMainForm::SetSelectorGroup(TGroupDescriptor *AGroup)
{
    Q_UNUSED(AGroup);
}

void TMainForm::FillGroups() {}

void TMainForm::FixTimes() {}

// --- view: the status view ---

void TMainForm::FixScheduler() {}
