/*
 * Shows the schedule: a TStatusModel over the repository, the scheduler's events, the clock and
 * the snapshots, displayed in a tree that stays fully expanded, with the event and device panels
 * in a scrolling side column of a splitter. Each scheduler step enters through SchedulerStatus,
 * which feeds the model the current device records and then refills the panels. FixScheduler, also
 * reached through Follow on repository changes, empties the model until the next step fills it
 * again. ShowSelection runs after each of these and on every change of the current node, so the
 * panels track the selection.
 */
#include "ui/SchedulePage.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerThread.h"
#include "ui/SelectedDevicePanel.h"
#include "ui/SelectedEventPanel.h"
#include "ui/StatusDelegate.h"
#include "ui/StatusModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The page keeps references to the repository, the scheduler and the clock, so these must outlive
// it. The ShowSelection call at the end, made before any node is current, empties both panels.
TSchedulePage::TSchedulePage(const ICustomDataBaseModule &ARepository, const TEventScheduler &AEvents,
                             const IClock &AClock, const TSchedulerSnapshotHub &ASnapshots, QWidget *AParent)
    : QWidget(AParent), FRepository(ARepository), FEvents(AEvents), FClock(AClock)
{
    setObjectName(u"SchedulePage"_s);
    FModel = new TStatusModel(ARepository, AEvents, AClock, ASnapshots, this);
    FTree = new QTreeView(this);
    FTree->setObjectName(u"vtrStatus"_s);
    FTree->setAccessibleName(u"Schedule Status"_s);
    FTree->setHeaderHidden(true);
    FTree->setUniformRowHeights(true);
    // The operator cannot collapse nodes, and RowsInserted expands each one as it arrives.
    FTree->setItemsExpandable(false);
    FTree->setRootIsDecorated(false);
    // Every node stays expanded: no branch handles to click.
    FTree->setStyleSheet(u"QTreeView::branch { image: none; border-image: none; }"_s);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setItemDelegate(new TStatusDelegate(FTree));
    FTree->setModel(FModel);

    FEventPanel = new TSelectedEventPanel(this);
    FDevicePanel = new TSelectedDevicePanel(this);

    auto *side = new QWidget(this);
    side->setObjectName(u"pnlScheduleSide"_s);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(FEventPanel);
    sideLayout->addWidget(FDevicePanel, 1);

    // The panels keep their natural height and scroll in a short window instead of being squeezed
    // until their texts are cut.
    auto *sideScroll = new QScrollArea(this);
    sideScroll->setObjectName(u"sbScheduleSide"_s);
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setWidget(side);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"splSchedule"_s);
    split->addWidget(FTree);
    split->addWidget(sideScroll);
    split->setChildrenCollapsible(false);
    // With stretch factors 3 and 2, the tree gets three fifths of any added width.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(FModel, &QAbstractItemModel::rowsInserted, this, &TSchedulePage::RowsInserted);
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TSchedulePage::ShowSelection);
    ShowSelection();
}

QString TSchedulePage::CaptionFor(int AState)
{
    // Every state other than essIdle counts as running.
    return AState != essIdle ? u"Schedule: Running"_s : u"Schedule: Stopped"_s;
}

void TSchedulePage::SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale)
{
    FModel->SetTimeFormat(APattern, ALocale);
    FEventPanel->SetTimeFormat(APattern, ALocale);
    FDevicePanel->SetTimeFormat(APattern, ALocale);
    // The panels are refilled at once so their texts take the new format without waiting for the
    // next step.
    ShowSelection();
}

// AParent may be the invalid root index. Children inserted later under an expanded node arrive in
// their own call.
void TSchedulePage::RowsInserted(const QModelIndex &AParent, int AFirst, int ALast)
{
    // Every node stays expanded; event nodes have no children.
    for (int row = AFirst; row <= ALast; ++row) {
        const QModelIndex index = FModel->index(row, 0, AParent);
        if (FModel->KindOf(index) != snkEvent)
            FTree->expand(index);
    }
}

// essStart empties the model so the first step builds the tree anew. The device list is read again
// from the repository by index on every step, and clear keeps FDevices' capacity for reuse.
void TSchedulePage::SchedulerStatus(int AState)
{
    if (AState == essStart)
        FModel->Clear();
    // No more steps come while the schedule is stopped: the texts must not claim a countdown.
    FModel->SetStopped(AState == essIdle);
    FDevices.clear();
    const int count = FRepository.GetDeviceCount();
    FDevices.reserve(count);
    for (int i = 0; i < count; ++i)
        FDevices.append(FRepository.GetDevice(i));
    FModel->Update(FDevices);
    if (FModel->TakeSecondTick())
        RefreshVisibleNodes();
    ShowSelection();
}

void TSchedulePage::RefreshVisibleNodes()
{
    // Nodes out of sight catch up when they are painted.
    if (!FTree->isVisible())
        return;
    const int bottom = FTree->viewport()->height();
    // Walks the tree from the top visible row downward and stops at the first row whose top lies
    // at or below the viewport's bottom, so only rows on screen are refreshed.
    for (QModelIndex index = FTree->indexAt(QPoint(0, 0)); index.isValid(); index = FTree->indexBelow(index)) {
        if (FTree->visualRect(index).top() >= bottom)
            break;
        FModel->RefreshNode(index);
    }
}

void TSchedulePage::Follow(TRepositoryNotifier *ANotifier)
{
    connect(ANotifier, &TRepositoryNotifier::Changed, this, &TSchedulePage::FixScheduler);
}

void TSchedulePage::FixScheduler()
{
    FModel->Clear();
    ShowSelection();
}

// An event node with its own entry shows that entry. An event node without one shows its group's
// nearest event for the clock's current day and second. A device node shows its configuration's
// defaults, and any other node shows no event. The device panel gets no device for a group node.
void TSchedulePage::ShowSelection()
{
    const QModelIndex current = FTree->selectionModel()->currentIndex();
    if (!current.isValid()) {
        FEventPanel->ShowSelectedEvent(nullptr);
        FDevicePanel->ShowSelectedDevice(nullptr, nullptr);
        return;
    }
    const TStatusNodeKind kind = FModel->KindOf(current);
    TDevicePhysicalDescriptor *device = FModel->DeviceOf(current);
    if (TEventEntry *event = FModel->EventOf(current)) {
        FEventPanel->ShowSelectedEvent(event);
    } else if (kind == snkEvent) {
        int weekday = 0, second = 0;
        FClock.Now(weekday, second);
        const TGroupDescriptor *group = FModel->GroupOf(current);
        FEventPanel->ShowSelectedEvent(
            group ? FEvents.getEventsTimeNearest(TStatusModel::ClockDays(weekday, second), qint32(group->ID))
                  : nullptr);
    } else if (kind == snkDevice) {
        FEventPanel->ShowDeviceDefaults(device ? device->DConfig.get() : nullptr, dcgDefaults);
    } else {
        FEventPanel->ShowSelectedEvent(nullptr);
    }
    FDevicePanel->ShowSelectedDevice(kind == snkGroup ? nullptr : device, FModel->FactsOf(device));
}
