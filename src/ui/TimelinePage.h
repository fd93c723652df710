#pragma once

#include "ui/ViewCommands.h"

#include <QWidget>

#include <array>

class ICustomDataBaseModule;
class IClock;
class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;
class TDayViewModel;
class TEventScheduler;
struct TConfigData;
struct TDayRow;
struct TGroupDescriptor;

// The "Timeline" page: the group selector, "Today", the seven weekday buttons, "Compact"/"Spread",
// "New Event" and the day view vtrDay over TDayViewModel.
class TTimelinePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr quint8 NoDay = 255;

    // AConfig (time pattern, spread gap) and AClock are not owned and must outlive the page.
    TTimelinePage(const TConfigData *AConfig, IClock *AClock, QWidget *AParent = nullptr);

    // Both not owned; null until the data module and the event list exist.
    void SetSources(ICustomDataBaseModule *ARepository, TEventScheduler *AEvents);
    void SetClock(IClock *AClock);
    // Null: gestures do nothing.
    void SetViewCommands(IViewCommands *ACommands) { FCommands = ACommands; }

    // Refills the selector from the repository, keeping the selected group when it is still there.
    void FillGroups();
    // Rebuilds the day view; with no group selected it is emptied.
    void FixTimes();

    // 0 Monday ... 6 Sunday, NoDay when no button is down.
    quint8 SelectedDay() const;
    // Values outside 0-6 press Monday; then FixTimes.
    void SetSelectedDay(quint8 ADay);
    // "Today": the clock's weekday.
    void ShowToday();

    bool SpreadView() const;
    void SetSpreadView(bool ASpread);

    // The selected group of the selector, when it is still a record of the repository.
    TGroupDescriptor *SelectedGroup() const;
    // Selects AGroup in the selector (nothing when it is not listed); the day view follows.
    void SetSelectedGroup(const TGroupDescriptor *AGroup);
    // The selected day-view row, or null.
    const TDayRow *SelectedRow() const;

    // The first 16 column widths and the view mode, to and from the settings.
    void ApplyLayout(const TConfigData &AConfig);
    void CollectLayout(TConfigData &AConfig) const;

    // The "New Event" button offers what the command offers (a running schedule disables it).
    void SetNewEventEnabled(bool AEnabled);
    QPushButton *NewEventButton() const { return btnNewEvent; }

    QTreeView *DayView() const { return vtrDay; }
    TDayViewModel *Model() const { return FModel; }
    QComboBox *GroupSelector() const { return cbGroups; }
    QToolButton *DayButton(int ADay) const { return FDayButtons[size_t(ADay)]; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void Run(TViewCommand ACommand);
    int FirstStartWidth(int AColumn) const;
    void StateChanged();

    const TConfigData *FConfig;
    IClock *FClock;
    ICustomDataBaseModule *FRepository = nullptr;
    TEventScheduler *FEvents = nullptr;
    IViewCommands *FCommands = nullptr;
    TDayViewModel *FModel = nullptr;
    QComboBox *cbGroups = nullptr;
    QPushButton *btnToday = nullptr;
    std::array<QToolButton *, 7> FDayButtons{};
    QButtonGroup *FDayGroup = nullptr;
    QRadioButton *rbCompact = nullptr;
    QRadioButton *rbSpread = nullptr;
    QPushButton *btnNewEvent = nullptr;
    QTreeView *vtrDay = nullptr;
};
