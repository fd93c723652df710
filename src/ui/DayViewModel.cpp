/*
 * Presents one weekday of one group's schedule as a table: one row per event, or with spread on
 * also the free periods between them, with a column per event setting. Fill builds the rows from
 * the scheduler and SetRows resets the model, rebuilding the time pattern and the bold flags. The
 * start and stop cells of an event in force at the clock's time are bold; a single-shot timer is
 * armed for the next second at which any row begins or ends, and ClockChanged then updates the
 * flags and rearms it. data turns each row into text, a background for periods, problems, disabled
 * and plain events, and a font.
 */
#include "ui/DayViewModel.h"

#include "common/CallSign.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DataBaseModule.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "station/DateTimeFormat.h"
#include "ui/ViewRoles.h"

#include <QColor>
#include <QFont>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int SecsPerDay = 86400;
constexpr int SecsPerWeek = 7 * SecsPerDay;

const char16_t *const CAPTIONS[TDayViewModel::ColumnCount] = {
    u"Devices", u"Start", u"Stop", u"CCT",     u"PS",      u"DPS",            u"DPS ON", u"DPS Parse",
    u"PTYN",    u"RT",    u"PI/CALL", u"PTY [RDS/RBDS]", u"TA", u"TP", u"MS", u"DI",
};

const QColor PERIOD_COLOUR(0xCA, 0xFD, 0xE2);
const QColor EVENT_COLOUR(0xCA, 0xE4, 0xFD);
const QColor DISABLED_COLOUR(0xC0, 0xC0, 0xC0); // silver
const QColor PROBLEM_COLOUR(0xFD, 0xCA, 0xCA);

// Times are fractions of a day: 0.5 gives second 43200 and 1.0 gives 86400, rounded to the nearest
// second.
int SecondOf(double ATime)
{
    return int(std::lround(ATime * SecsPerDay));
}

// A selector left without a choice stores 255; it reads "??" wherever the value is shown.
QString ByteText(quint8 AValue, QString (*AName)(int))
{
    return AValue == 255 ? u"??"_s : AName(AValue);
}

// Strips only the space character at both ends, not tabs or other white space: "  ABC " gives
// "ABC".
QString TrimSpaces(const QString &AText)
{
    qsizetype from = 0;
    qsizetype to = AText.size();
    while (from < to && AText.at(from) == u' ')
        ++from;
    while (to > from && AText.at(to - 1) == u' ')
        --to;
    return AText.mid(from, to - from);
}

// The Check findings that mark one column.
TEventEntryStatusSet ProblemsOfColumn(int AColumn)
{
    // Columns without an entry get an empty set, so their cells are never marked as problems.
    switch (AColumn) {
    case 4:
        return TEventEntryStatusSet(eesDPSoverPS) | eesEmptyPS;
    case 5:
        return eesEmptyDPS;
    case 8:
        return eesEmptyPTYN;
    case 9:
        return eesEmptyRT;
    case 10:
        return eesEmptyPI;
    default:
        return {};
    }
}

} // namespace

TDayViewModel::TDayViewModel(const TConfigData *AConfig, IClock *AClock, QObject *AParent)
    : QAbstractTableModel(AParent), FConfig(AConfig), FClock(AClock)
{
    // Single shot: each timeout runs ClockChanged, which arms it again for the next change.
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TDayViewModel::ClockChanged);
}

void TDayViewModel::SetClock(IClock *AClock)
{
    FClock = AClock;
    ClockChanged();
}

void TDayViewModel::Fill(const TEventScheduler &AEvents, quint8 ADay, qint32 AGID, bool ASpread)
{
    QList<TDayRow> rows;
    if (ASpread) {
        // Spread rows without an event are free periods and take the requested day.
        const QList<TSpreadItem> items = AEvents.Spread(ADay, AGID, FConfig->SCH_SpreadGap);
        rows.reserve(items.size());
        for (const TSpreadItem &item : items)
            rows.append(TDayRow{!item.IsEvent(), item.StartTime(), item.StopTime(), item.Event,
                                item.Event ? item.Event->Day() : ADay});
    } else {
        const QList<TEventEntry *> events = AEvents.getEvents(ADay, AGID);
        rows.reserve(events.size());
        for (TEventEntry *e : events)
            rows.append(TDayRow{false, e->StartTime(), e->StopTime(), e, e->Day()});
    }
    SetRows(rows);
}

void TDayViewModel::SetRows(const QList<TDayRow> &ARows)
{
    beginResetModel();
    // Rebuilt on each reset, so a changed time format in the settings reaches the Start and Stop
    // columns.
    FTimePattern = BuildDateTimeFormat(*FConfig, false, true, true);
    FRows = ARows;
    // All rows start plain; UpdateBold, after the reset, emits dataChanged only for rows that turn
    // bold.
    FBold = QList<bool>(FRows.size(), false);
    endResetModel();
    UpdateBold();
    ArmTimer();
}

void TDayViewModel::Clear()
{
    SetRows({});
}

const TDayRow *TDayViewModel::Row(int ARow) const
{
    return ARow >= 0 && ARow < FRows.size() ? &FRows[ARow] : nullptr;
}

// Both ends are inclusive: an event from 08:00 to 09:00 on its day is valid from second 28800
// through 32400.
bool TDayViewModel::ValidAt(const TDayRow &ARow, int AWeekday, int ASecond) const
{
    return !ARow.IsPeriod && ARow.Event && ARow.Day == AWeekday && SecondOf(ARow.Start) <= ASecond &&
           ASecond <= SecondOf(ARow.Stop);
}

bool TDayViewModel::Bold(int ARow) const
{
    return ARow >= 0 && ARow < FBold.size() && FBold[ARow];
}

void TDayViewModel::UpdateBold()
{
    // Without a clock no row is bold.
    if (!FClock)
        return;
    int weekday = 0;
    int second = 0;
    FClock->Now(weekday, second);
    const QList<int> roles{Qt::FontRole, vrBold};
    for (int r = 0; r < FRows.size(); ++r) {
        const bool bold = ValidAt(FRows[r], weekday, second);
        if (bold == FBold[r])
            continue;
        FBold[r] = bold;
        // Only the Start and Stop columns carry the bold font.
        emit dataChanged(index(r, 1), index(r, 2), roles);
    }
}

void TDayViewModel::ClockChanged()
{
    UpdateBold();
    ArmTimer();
}

int TDayViewModel::SecondsToNextChange() const
{
    if (!FClock)
        return -1;
    int weekday = 0;
    int second = 0;
    FClock->Now(weekday, second);
    // Positions are counted in seconds of the week, so a change on a later day is reached too.
    const int now = weekday * SecsPerDay + second;
    int best = -1;
    for (const TDayRow &row : FRows) {
        if (row.IsPeriod || !row.Event)
            continue;
        const int base = int(row.Day) * SecsPerDay;
        // Valid from the start second through the stop second: it changes at start and at stop + 1.
        for (const int at : {base + SecondOf(row.Start), base + SecondOf(row.Stop) + 1}) {
            // The wait wraps round the week: with now Monday 23:00 (82800) and a start on Monday
            // at 22:00 (79200), -3600 becomes 601200, next week's start.
            int wait = ((at - now) % SecsPerWeek + SecsPerWeek) % SecsPerWeek;
            // A change at this very second was already applied by the UpdateBold that runs before
            // each ArmTimer, so its next occurrence is a week away.
            if (wait == 0)
                wait = SecsPerWeek;
            if (best < 0 || wait < best)
                best = wait;
        }
    }
    return best;
}

void TDayViewModel::ArmTimer()
{
    const int wait = SecondsToNextChange();
    // -1 means no clock or no event rows: nothing will change, so the timer stops.
    if (wait < 0) {
        FTimer.stop();
        return;
    }
    // The longest wait, 604800 seconds, is 604800000 milliseconds, within int.
    FTimer.start(wait * 1000);
}

int TDayViewModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TDayViewModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ColumnCount;
}

QString TDayViewModel::CellText(const TDayRow &ARow, int AColumn) const
{
    // Start and Stop are shown for every row, periods included.
    if (AColumn == 1 || AColumn == 2)
        return FormatDateTimePattern(FTimePattern, AColumn == 1 ? ARow.Start : ARow.Stop);
    if (ARow.IsPeriod || !ARow.Event)
        return u"Defaults"_s;
    const TEventEntry &e = *ARow.Event;
    switch (AColumn) {
    case 0: {
        // No targets means every device of the group; several show as a count; a single one is
        // looked up in the repository and reads empty when it is not found or there is no
        // repository.
        if (e.TargetCount() == 0)
            return u"All Devices in Group"_s;
        if (e.TargetCount() > 1)
            return QString::number(e.TargetCount()) + u" Devices"_s;
        const TEventTarget *target = e.Target(0);
        const TDevicePhysicalDescriptor *rec =
            target && FRepository ? FRepository->FindDevice(quint32(target->FDPDID)) : nullptr;
        return rec ? DeviceDisplayName(*rec) : QString();
    }
    case 3:
        return ByteText(e.FCCT, CCTName);
    case 4:
        return TrimSpaces(e._PS());
    case 5:
        return TrimSpaces(e._DPS());
    case 6:
        return ByteText(e.FDPSON, OnOffName);
    case 7:
        return e.FDPSParse == 255 ? u"??"_s : QString::number(e.FDPSParse) + u" - "_s + DPSParseName(e.FDPSParse);
    case 8:
        return TrimSpaces(e._PTYN());
    case 9:
        return TrimSpaces(e._RT());
    case 10:
        return PIWithCallText(quint32(e.FPI));
    case 11:
        // One value named from both the RDS and the RBDS table.
        return e.FPTY == 255 ? u"??"_s : PTYNameRDS(e.FPTY) + u" / "_s + PTYNameRBDS(e.FPTY);
    case 12:
        return ByteText(e.FTA, OnOffName);
    case 13:
        return ByteText(e.FTP, OnOffName);
    case 14:
        return ByteText(e.FMS, MSName);
    case 15:
        // The four DI flags in one cell, separated by commas.
        return QStringList{ByteText(e.FDIMS, DIMSName), ByteText(e.FDIAH, DIAHName), ByteText(e.FDICO, DICOName),
                           ByteText(e.FDIDS, DIDSName)}
            .join(u", "_s);
    default:
        return {};
    }
}

QVariant TDayViewModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size() || AIndex.column() >= ColumnCount)
        return {};
    const TDayRow &row = FRows[AIndex.row()];
    const int column = AIndex.column();
    const bool disabledEvent = !row.IsPeriod && row.Event && !row.Event->Enabled();
    const bool bold = (column == 1 || column == 2) && Bold(AIndex.row());
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const QString text = CellText(row, column);
        // An empty cell reads as one space.
        return text.isEmpty() ? u" "_s : text;
    }
    case Qt::BackgroundRole:
        if (row.IsPeriod || !row.Event)
            return PERIOD_COLOUR;
        // A cell turns red only when the event's Check findings include one that this column
        // stands for.
        if (const TEventEntryStatusSet marks = ProblemsOfColumn(column);
            marks.toInt() != 0 && (row.Event->Check() & marks).toInt() != 0)
            return PROBLEM_COLOUR;
        return disabledEvent ? DISABLED_COLOUR : EVENT_COLOUR;
    case vrBold:
        return bold;
    case vrStrikeOut:
        return disabledEvent;
    case Qt::FontRole:
        // A font only when bold or struck out; otherwise the view's own font applies.
        if (bold || disabledEvent) {
            QFont font;
            font.setBold(bold);
            font.setStrikeOut(disabledEvent);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant TDayViewModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // Only horizontal captions; rows have no header text.
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < ColumnCount)
        return QString::fromUtf16(CAPTIONS[ASection]);
    return {};
}
