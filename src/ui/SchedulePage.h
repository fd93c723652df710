#pragma once

#include "common/Common.h"

#include <QList>
#include <QWidget>

class ICustomDataBaseModule;
class IClock;
class QModelIndex;
class QTreeView;
class TEventScheduler;
class TRepositoryNotifier;
class TSchedulerSnapshotHub;
class TSelectedDevicePanel;
class TSelectedEventPanel;
class TStatusModel;
struct TDevicePhysicalDescriptor;

// The "Schedule" page: the status tree of groups, devices and held events beside the "Selected
// Event" and "Selected Device" panels, all following the scheduler's steps.
class TSchedulePage : public QWidget
{
    Q_OBJECT

public:
    // What the scheduler thread keeps about each device comes from ASnapshots' latest picture.
    TSchedulePage(const ICustomDataBaseModule &ARepository, const TEventScheduler &AEvents, const IClock &AClock,
                  const TSchedulerSnapshotHub &ASnapshots, QWidget *AParent = nullptr);

    // One step of the scheduler (its state ID): reconciles the tree with the device records,
    // moves the visible countdowns once a second and refreshes the panels.
    void SchedulerStatus(int AState);
    // Empties the tree after groups, devices or events changed; the next step builds it again.
    void FixScheduler();
    // From now on every announced change of ANotifier's repository empties the tree.
    void Follow(TRepositoryNotifier *ANotifier);
    void SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale);

    // Fills both panels for the current node, as a click on it does.
    void ShowSelection();

    QTreeView *vtrStatus() const { return FTree; }
    TStatusModel *Model() const { return FModel; }
    TSelectedEventPanel *EventPanel() const { return FEventPanel; }
    TSelectedDevicePanel *DevicePanel() const { return FDevicePanel; }

    // "Schedule: Running" or "Schedule: Stopped".
    static QString CaptionFor(int AState);

private:
    void RowsInserted(const QModelIndex &AParent, int AFirst, int ALast);
    void RefreshVisibleNodes();

    const ICustomDataBaseModule &FRepository;
    const TEventScheduler &FEvents;
    const IClock &FClock;
    TStatusModel *FModel = nullptr;
    QTreeView *FTree = nullptr;
    TSelectedEventPanel *FEventPanel = nullptr;
    TSelectedDevicePanel *FDevicePanel = nullptr;
    QList<TDevicePhysicalDescriptor *> FDevices; // reused by every step
};
