#pragma once

// Shared helpers of every layer: the date/time pattern formatter, day-count date-times, database
// time stamps and the fixed 8-bit code page of event texts.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// ---- Date/time patterns --------------------------------------------------------------------------

// The locale texts the formatter needs; built from a QLocale or filled by hand (tests).
struct TFormatLocale
{
    QStringList ShortMonthNames; // 12 entries, January first
    QStringList LongMonthNames;
    QStringList ShortDayNames; // 7 entries, Monday first
    QStringList LongDayNames;
    QString AMText = QStringLiteral("AM");
    QString PMText = QStringLiteral("PM");
    QString DateSeparator = QStringLiteral("/");
    QString TimeSeparator = QStringLiteral(":");

    static TFormatLocale fromLocale(const QLocale &ALocale);
    // The default locale of the process (QLocale(), normally the system's).
    static TFormatLocale current();
    // English names, "/" and ":": fixed texts independent of the machine.
    static TFormatLocale english();
};

// Formats ADateTime with APattern. Tokens (letters in either case): d, dd day; ddd, dddd short/long
// day name; m, mm month; mmm, mmmm short/long month name; yy, yyyy year; h, hh hour (1-12 when the
// pattern contains "ampm", else 0-23); n, nn minute; s, ss second; z, zzz milliseconds; "ampm" the
// AM/PM text; "/" and ":" the locale's date and time separators; text in '...' or "..." is copied
// without its quotes; every other character is copied.
QString FormatDateTimePattern(const QString &APattern, const QDateTime &ADateTime, const TFormatLocale &ALocale);
QString FormatDateTimePattern(const QString &APattern, const QDateTime &ADateTime);
QString FormatDateTimePattern(const QString &APattern, double ADays, const TFormatLocale &ALocale);
QString FormatDateTimePattern(const QString &APattern, double ADays);

// A Qt date/time format (QLocale::dateFormat/timeFormat) rewritten in the tokens above, for the
// "system formats" choice of the display settings.
QString QtFormatToPattern(const QString &AQtFormat);

// ---- Day-count date-times ------------------------------------------------------------------------

// In memory a date-time is a double: whole days since 30 December 1899, the fraction the time of
// day. Wall-clock arithmetic in local time: no time zone or daylight-saving shift enters.
constexpr double DAYS_MS = 86400000.0;

QDate DayZero(); // 30 December 1899

double DateTimeToDays(const QDateTime &ADateTime);
double DateToDays(const QDate &ADate);
double TimeToDays(const QTime &ATime); // the fraction alone
double EncodeTimeDays(int AHour, int AMinute, int ASecond, int AMsec = 0);
QDateTime DaysToDateTime(double ADays); // local time, rounded to the millisecond
double NowDays();

// ---- Database time stamps ------------------------------------------------------------------------

// Whole milliseconds since 31 December 1899 00:00 local time (wall clock), as 64-bit integers.
qint64 DateTimeToDbStamp(const QDateTime &ADateTime);
QDateTime DbStampToDateTime(qint64 AStamp);
qint64 DbStampNow();

// ---- 8-bit event texts ---------------------------------------------------------------------------

// Event texts, property strings and exchange files use one code page on every platform:
// Windows-1252. Every byte decodes (the five unassigned ones to the C1 controls of the same
// value, so all 256 bytes survive a round trip); characters without a byte encode as "?".
QString Win1252ToString(const QByteArray &ABytes);
QByteArray StringToWin1252(const QString &AText);
