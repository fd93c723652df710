// The main window as the command module sees it (ICommandContext): the selections of the views, and
// how the views follow the repository's announcements.

#include "app/MainForm.h"

#include "_conn/DevManager.h"
#include "_conn/dev.h"
#include "data/DBModule.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/Scheduler.h"
#include "station/DuplicateDevices.h"
#include "station/Station.h"
#include "ui/Actions.h"
#include "ui/DayViewModel.h"
#include "ui/DeviceInspection.h"
#include "ui/Device_Form.h"
#include "ui/DevicesPage.h"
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
    return DataModule();
}

void TMainForm::LogMain(const QString &ALine)
{
    FStation->LogMain(ALine);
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
    return FStation->State();
}

void TMainForm::SchedulerStart()
{
    FStation->Start();
}

void TMainForm::SchedulerStop()
{
    FStation->Stop();
}

int TMainForm::FindDuplicateDevices(QList<TDevicePhysicalDescriptor *> *ADups, bool ASkipDisabled)
{
    return DataModule() ? ::FindDuplicateDevices(*DataModule(), ADups, ASkipDisabled) : 0;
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
    const TDBM *db = DataModule();
    for (int i = 0, n = db && g ? db->GetGroupCount() : 0; i < n; ++i)
        if (db->GetGroup(i) == g)
            return g;
    return nullptr;
}

TDevicePhysicalDescriptor *TMainForm::SelectedDevice() const
{
    const TCustomDevice *dev = SelectedNodeDevice();
    return dev && DataModule() ? DataModule()->FindDevice(dev) : nullptr;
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
    // The pages and the station follow the repository themselves; the window adds its device
    // windows and the commands' availability.
    TRepositoryNotifier *n = DataModule()->Notifier();
    connect(n, &TRepositoryNotifier::DeviceChanged, this, [this](quint32 AID) {
        // A hidden device window shows the stored values again when it opens.
        TDevicePhysicalDescriptor *rec = DataModule()->FindDevice(AID);
        if (auto *form = rec && rec->DevRef && rec->DevRef->FormAvailable()
                             ? dynamic_cast<TDeviceForm *>(rec->DevRef->Form())
                             : nullptr;
            form && !form->isVisible())
            form->Refresh();
    });
    FActions->FollowRepository(n);
}
