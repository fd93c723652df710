#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QTimer>

class ICustomDataBaseModule;
class IClock;
class TEventEntry;
class TEventScheduler;
struct TConfigData;

// One row of the day view: an empty period (Event null) or an event, with the times it was listed at.
struct TDayRow
{
    bool IsPeriod = false;
    double Start = 0.0;
    double Stop = 0.0;
    TEventEntry *Event = nullptr;
};

// The events of one group on one weekday as a table of 16 columns, either the events alone
// (compact) or the whole day cut into events and "Defaults" periods (spread). Start and stop of an
// event are bold while the event is valid now; one single-shot timer, set for the next second at
// which that changes for a row shown, keeps them right without polling.
class TDayViewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 16;

    // AConfig (time pattern, spread gap) and AClock are not owned and must outlive the model.
    TDayViewModel(const TConfigData *AConfig, IClock *AClock, QObject *AParent = nullptr);

    // Names the target devices; may be null (a single target then shows one space).
    void SetRepository(const ICustomDataBaseModule *ARepository) { FRepository = ARepository; }
    void SetClock(IClock *AClock);

    // Lists day ADay of group AGID from AEvents, spread or compact.
    void Fill(const TEventScheduler &AEvents, quint8 ADay, qint32 AGID, bool ASpread);
    void SetRows(const QList<TDayRow> &ARows);
    void Clear();

    const QList<TDayRow> &Rows() const { return FRows; }
    const TDayRow *Row(int ARow) const;

    // Re-reads the clock and repaints the times whose bold state changed; the timer runs it.
    void ClockChanged();
    // Seconds from the clock's now to the next bold change, -1 when no row can change.
    int SecondsToNextChange() const;
    bool TimerActive() const { return FTimer.isActive(); }

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    QString CellText(const TDayRow &ARow, int AColumn) const;
    bool Bold(int ARow) const;
    bool ValidAt(const TDayRow &ARow, int AWeekday, int ASecond) const;
    void UpdateBold();
    void ArmTimer();

    const TConfigData *FConfig;
    IClock *FClock;
    const ICustomDataBaseModule *FRepository = nullptr;
    QList<TDayRow> FRows;
    QList<bool> FBold;
    // The settings' time pattern, taken at every fill: the settings change only through FixTimes.
    QString FTimePattern;
    QTimer FTimer;
};
