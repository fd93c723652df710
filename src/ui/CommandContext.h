#pragma once

// What the command module needs from the main window: the page, the selections of the views, the
// dialogs' owner and the scheduler. Nothing here refreshes a view: the views follow the
// repository's announcements. The main window implements it; tests give the commands a small fake.

#include "data/PassFinger.h"
#include "scheduler/EventEntry.h"
#include "scheduler/SchedulerThread.h"

#include <QList>
#include <QString>
#include <QTime>

#include <optional>

class QWidget;
class ICustomDataBaseModule;
struct TConfigData;
class TCustomDevice;
class TEventScheduler;
struct TGroupDescriptor;
struct TDevicePhysicalDescriptor;

// The main window's pages.
enum TMainPage : int
{
    mpDevices = 0,
    mpTimeline = 1,
    mpSchedule = 2,
};

// Level of the selected device tree node.
enum TNodeLevel : int
{
    nlNone = -1,
    nlGroup = 0,
    nlDevice = 1,
    nlDetail = 2,
};

class ICommandContext
{
public:
    virtual ~ICommandContext() = default;

    // Owner of the command dialogs.
    virtual QWidget *CommandParent() = 0;
    // The repository stores every change and announces it; the views follow the announcements.
    virtual ICustomDataBaseModule *Repository() = 0;
    // A line for MAIN.log (a command's failure).
    virtual void LogMain(const QString &ALine) = 0;

    virtual int CurrentPage() const = 0;
    virtual void ShowPage(int APage) = 0;

    // Device tree selection: the level, the group of a group node (or of a device node's parent)
    // and the record of a device node (or of a detail row's device).
    virtual int SelectedNodeLevel() const = 0;
    virtual TGroupDescriptor *SelectedGroup() const = 0;
    virtual TDevicePhysicalDescriptor *SelectedDevice() const = 0;

    // Day view selection: whether a row is selected, its event (null on a free-period row) and its
    // times.
    virtual bool DayRowSelected() const = 0;
    virtual TEventEntry *SelectedEvent() const = 0;
    virtual QTime SelectedStart() const = 0;
    virtual QTime SelectedStop() const = 0;

    // The group selector and the weekday of the day view (0 Monday ... 6 Sunday).
    virtual TGroupDescriptor *SelectorGroup() const = 0;
    virtual void SetSelectorGroup(TGroupDescriptor *AGroup) = 0;
    virtual int SelectedDay() const = 0;
    virtual void SetSelectedDay(int ADay) = 0;

    // The event list of the scheduler, which the event dialog checks for overlaps.
    virtual TEventScheduler *EventList() = 0;

    // The inspection of one device on request.
    virtual void TestDevice(TDevicePhysicalDescriptor *ADevice) = 0;

    // The settings record, and applying plus saving it after the settings dialog closed.
    virtual TConfigData &ConfigRecord() = 0;
    virtual void ApplySettings() = 0;
    // Stores what the operator confirmed before the record takes it: the database's part and a new
    // user password (when given) in one transaction, which throws when refused, then the settings
    // file (false: not written; the record then holds the database's part alone).
    virtual bool StoreSettings(const TConfigData &ANext, const std::optional<T128BitDigest> &AUserFinger) = 0;

    // The window's own commands.
    virtual void HelpContents() = 0;
    virtual void About() = 0;
    virtual void CloseMain() = 0;
    virtual void ForceForeground() = 0;

    // The scheduler thread.
    virtual TEventSchedulerState SchedulerState() const = 0;
    virtual void SchedulerStart() = 0;
    virtual void SchedulerStop() = 0;
};
