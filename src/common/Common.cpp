/*
 * Formats date-times with a small pattern language (d, m for month, y, h, n for minute, s, z,
 * ampm, quoted literals, and / and : as locale separators), taking names and separators from a
 * TFormatLocale. QtFormatToPattern translates a Qt date/time format into that language. Date-times
 * are kept as double day counts from DayZero, with the time as a fraction of a day, and database
 * stamps as integer milliseconds from one day later. Win1252ToString and StringToWin1252 map bytes
 * to characters and back through a table for 0x80-0x9F.
 */
#include "common/Common.h"

#include <cmath>

using namespace Qt::StringLiterals;

// ---- Date/time patterns --------------------------------------------------------------------------

namespace {

// First character of a Qt format that is neither a letter nor a blank nor a quote: the separator.
QString separatorOf(const QString &AQtFormat, const QString &ADefault)
{
    // Quoted text is skipped, so only a real separator counts: "dd.MM.yyyy" gives ".", and a
    // format without one falls back to ADefault.
    bool quoted = false;
    for (QChar c : AQtFormat) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace())
            return QString(c);
    }
    return ADefault;
}

QString twoDigits(int AValue)
{
    return u"%1"_s.arg(AValue, 2, 10, QLatin1Char('0'));
}

// Length of the run of the letter at AFrom, ignoring case: in "ddMM" from 0 it is 2. AFrom must
// lie inside the pattern.
qsizetype runLength(const QString &APattern, qsizetype AFrom)
{
    const QChar c = APattern.at(AFrom).toLower();
    qsizetype i = AFrom;
    while (i < APattern.size() && APattern.at(i).toLower() == c)
        ++i;
    return i - AFrom;
}

QString pick(const QStringList &ANames, int AIndex)
{
    return AIndex >= 0 && AIndex < ANames.size() ? ANames.at(AIndex) : QString();
}

} // namespace

TFormatLocale TFormatLocale::fromLocale(const QLocale &ALocale)
{
    TFormatLocale l;
    // Month names are stored January first and day names Monday first, so the formatter indexes
    // them with month() - 1 and dayOfWeek() - 1.
    for (int m = 1; m <= 12; ++m) {
        l.ShortMonthNames.append(ALocale.monthName(m, QLocale::ShortFormat));
        l.LongMonthNames.append(ALocale.monthName(m, QLocale::LongFormat));
    }
    for (int d = 1; d <= 7; ++d) {
        l.ShortDayNames.append(ALocale.dayName(d, QLocale::ShortFormat));
        l.LongDayNames.append(ALocale.dayName(d, QLocale::LongFormat));
    }
    l.AMText = ALocale.amText();
    l.PMText = ALocale.pmText();
    l.DateSeparator = separatorOf(ALocale.dateFormat(QLocale::ShortFormat), u"/"_s);
    l.TimeSeparator = separatorOf(ALocale.timeFormat(QLocale::ShortFormat), u":"_s);
    return l;
}

TFormatLocale TFormatLocale::current()
{
    return fromLocale(QLocale());
}

TFormatLocale TFormatLocale::english()
{
    TFormatLocale l = fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    l.AMText = u"AM"_s;
    l.PMText = u"PM"_s;
    l.DateSeparator = u"/"_s;
    l.TimeSeparator = u":"_s;
    return l;
}

QString FormatDateTimePattern(const QString &APattern, const QDateTime &ADateTime, const TFormatLocale &ALocale)
{
    const QDate date = ADateTime.date();
    const QTime time = ADateTime.time().isValid() ? ADateTime.time() : QTime(0, 0);
    // "ampm" anywhere in the pattern, in any case, switches every h to the 12-hour clock: hour 0
    // shows as 12 and hour 13 as 1.
    const bool twelveHour = APattern.contains(u"ampm"_s, Qt::CaseInsensitive);
    int hour = time.hour();
    if (twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }

    QString out;
    out.reserve(APattern.size() + 16);
    qsizetype i = 0;
    while (i < APattern.size()) {
        const QChar c = APattern.at(i);
        // Text between single or double quotes is copied without its quotes, and an unclosed quote
        // runs to the end of the pattern: "d 'of' mmmm" puts "of" between the day number and the
        // long month name.
        if (c == u'\'' || c == u'"') {
            const qsizetype close = APattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? APattern.size() : close;
            out += QStringView(APattern).mid(i + 1, end - i - 1);
            i = close < 0 ? APattern.size() : close + 1;
            continue;
        }
        switch (c.toLower().unicode()) {
        case u'd': {
            const qsizetype n = runLength(APattern, i);
            i += n;
            // d gives 5, dd gives 05, ddd the short day name, and four or more d the long one.
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += twoDigits(date.day());
            else if (n == 3)
                out += pick(ALocale.ShortDayNames, date.dayOfWeek() - 1);
            else
                out += pick(ALocale.LongDayNames, date.dayOfWeek() - 1);
            break;
        }
        case u'm': {
            const qsizetype n = runLength(APattern, i);
            i += n;
            if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += twoDigits(date.month());
            else if (n == 3)
                out += pick(ALocale.ShortMonthNames, date.month() - 1);
            else
                out += pick(ALocale.LongMonthNames, date.month() - 1);
            break;
        }
        case u'y': {
            const qsizetype n = runLength(APattern, i);
            i += n;
            // One or two y give the last two digits, kept in 0-99 for negative years too (year -5
            // gives 95); three or more give at least four digits.
            if (n <= 2)
                out += twoDigits(((date.year() % 100) + 100) % 100);
            else
                out += u"%1"_s.arg(date.year(), 4, 10, QLatin1Char('0'));
            break;
        }
        case u'h':
        case u'n':
        case u's': {
            // Pairs only: "hhh" is "hh" then "h", as the letters are read two at a time.
            const bool pair = i + 1 < APattern.size() && APattern.at(i + 1).toLower() == c.toLower();
            // n is the minute, unlike in Qt formats; the hour is the 12-hour value when the
            // pattern has ampm.
            const int value = c.toLower() == u'h' ? hour : c.toLower() == u'n' ? time.minute() : time.second();
            out += pair ? twoDigits(value) : QString::number(value);
            i += pair ? 2 : 1;
            break;
        }
        case u'z': {
            const qsizetype n = runLength(APattern, i);
            i += n;
            // z and zz give milliseconds without padding; zzz or more give three digits, so 7
            // becomes 007.
            out += n >= 3 ? u"%1"_s.arg(time.msec(), 3, 10, QLatin1Char('0')) : QString::number(time.msec());
            break;
        }
        case u'a':
            // The AM/PM choice uses the 24-hour hour, not the converted one; an a that does not
            // start "ampm" is copied as it is.
            if (QStringView(APattern).mid(i, 4).compare(u"ampm"_s, Qt::CaseInsensitive) == 0) {
                out += time.hour() < 12 ? ALocale.AMText : ALocale.PMText;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            break;
        // / and : are replaced by the locale's separators, so "dd/mm/yyyy" prints with dots when
        // DateSeparator is ".".
        case u'/':
            out += ALocale.DateSeparator;
            ++i;
            break;
        case u':':
            out += ALocale.TimeSeparator;
            ++i;
            break;
        default:
            out += c;
            ++i;
            break;
        }
    }
    return out;
}

QString FormatDateTimePattern(const QString &APattern, const QDateTime &ADateTime)
{
    return FormatDateTimePattern(APattern, ADateTime, TFormatLocale::current());
}

QString FormatDateTimePattern(const QString &APattern, double ADays, const TFormatLocale &ALocale)
{
    return FormatDateTimePattern(APattern, DaysToDateTime(ADays), ALocale);
}

QString FormatDateTimePattern(const QString &APattern, double ADays)
{
    return FormatDateTimePattern(APattern, DaysToDateTime(ADays), TFormatLocale::current());
}

QString QtFormatToPattern(const QString &AQtFormat)
{
    QString out;
    qsizetype i = 0;
    const qsizetype size = AQtFormat.size();
    // Qt letters are rewritten run by run: M becomes m, m becomes n, and h/H keep at most two;
    // "h:mm AP" gives "h:nn ampm".
    while (i < size) {
        const QChar c = AQtFormat.at(i);
        if (c == u'\'') {
            // '' is a literal quote; otherwise copy up to the closing quote.
            if (i + 1 < size && AQtFormat.at(i + 1) == u'\'') {
                // A literal quote becomes a double-quoted apostrophe, which FormatDateTimePattern
                // copies as a single '.
                out += u"\"'\""_s;
                i += 2;
                continue;
            }
            QString literal;
            qsizetype j = i + 1;
            while (j < size) {
                if (AQtFormat.at(j) == u'\'') {
                    if (j + 1 < size && AQtFormat.at(j + 1) == u'\'') {
                        literal += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += AQtFormat.at(j++);
            }
            // The literal is wrapped in double quotes, or in single ones when it holds a double
            // quote; an empty literal adds nothing.
            if (!literal.isEmpty())
                out += (literal.contains(u'"') ? u'\'' : u'"') + literal + (literal.contains(u'"') ? u'\'' : u'"');
            // Steps past the closing quote; for an unclosed quote j is already at the end and the
            // loop stops.
            i = j + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < size && AQtFormat.at(i + n) == c)
            ++n;
        switch (c.unicode()) {
        case u'd':
        case u'y':
        case u'z':
        case u's':
            out += QString(n, c);
            break;
        case u'M':
            out += QString(n, u'm');
            break;
        case u'm':
            out += QString(n, u'n');
            break;
        case u'h':
        case u'H':
            // In the target pattern only the ampm marker decides between 12 and 24 hours, so H and
            // h map alike.
            out += QString(qMin<qsizetype>(n, 2), u'h');
            break;
        case u'A':
        case u'a':
            // "AP"/"ap" or a lone "A"/"a": the AM/PM text.
            out += u"ampm"_s;
            if (i + n < size && AQtFormat.at(i + n).toLower() == u'p')
                ++n;
            break;
        case u't':
            // Time-zone names have no place here; drop the blank before them too.
            if (out.endsWith(u' '))
                out.chop(1);
            break;
        default:
            // Other letters are quoted so that the formatter does not read them as fields; other
            // characters pass unchanged.
            if (c.isLetter())
                out += u'"' + QString(n, c) + u'"';
            else
                out += QString(n, c);
            break;
        }
        i += n;
    }
    return out.trimmed();
}

// ---- Day-count date-times ------------------------------------------------------------------------

QDate DayZero()
{
    // Day 0 of the double day count; the day after it is 1.
    return QDate(1899, 12, 30);
}

double DateToDays(const QDate &ADate)
{
    return ADate.isValid() ? double(DayZero().daysTo(ADate)) : 0.0;
}

double TimeToDays(const QTime &ATime)
{
    // The time of day as the fraction ms / DAYS_MS of a day, so 06:00 gives 0.25.
    return ATime.isValid() ? ATime.msecsSinceStartOfDay() / DAYS_MS : 0.0;
}

double EncodeTimeDays(int AHour, int AMinute, int ASecond, int AMsec)
{
    return ((qint64(AHour) * 60 + AMinute) * 60 + ASecond) * 1000.0 / DAYS_MS + AMsec / DAYS_MS;
}

double DateTimeToDays(const QDateTime &ADateTime)
{
    if (!ADateTime.isValid())
        return 0.0;
    const double days = DateToDays(ADateTime.date());
    const double frac = TimeToDays(ADateTime.time());
    // Before day zero the fraction still counts forward from midnight: -1.25 is 29 Dec 06:00.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DaysToDateTime(double ADays)
{
    // Beyond a few hundred thousand years the double has no millisecond resolution left.
    if (!std::isfinite(ADays) || std::fabs(ADays) > 1.0e8)
        return {};
    double whole = 0;
    const double frac = std::fabs(std::modf(ADays, &whole));
    // modf keeps the sign on whole and frac is made positive, so -1.25 gives day -1 at 06:00,
    // matching DateTimeToDays.
    qint64 day = qint64(whole);
    qint64 ms = qint64(std::llround(frac * DAYS_MS));
    // A fraction that rounds to a whole day, as 0.9999999999 does, is carried to the next day with
    // the time 00:00.
    if (ms >= qint64(DAYS_MS)) {
        ms -= qint64(DAYS_MS);
        day += ADays < 0 ? -1 : 1;
    }
    return QDateTime(DayZero().addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double NowDays()
{
    return DateTimeToDays(QDateTime::currentDateTime());
}

// ---- Database time stamps ------------------------------------------------------------------------

namespace {

QDate stampZero()
{
    // Database stamps count from one day later than DayZero: a stamp of DAYS_MS is midnight of the
    // day after stampZero.
    return QDate(1899, 12, 31);
}

} // namespace

qint64 DateTimeToDbStamp(const QDateTime &ADateTime)
{
    if (!ADateTime.isValid())
        return 0;
    return stampZero().daysTo(ADateTime.date()) * qint64(DAYS_MS) + ADateTime.time().msecsSinceStartOfDay();
}

QDateTime DbStampToDateTime(qint64 AStamp)
{
    // Floor division, so negative stamps reach earlier days: -1 gives day -1 and ms DAYS_MS - 1,
    // the last millisecond of the day before stampZero.
    const qint64 day = AStamp >= 0 ? AStamp / qint64(DAYS_MS) : -((-AStamp + qint64(DAYS_MS) - 1) / qint64(DAYS_MS));
    const qint64 ms = AStamp - day * qint64(DAYS_MS);
    return QDateTime(stampZero().addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

qint64 DbStampNow()
{
    return DateTimeToDbStamp(QDateTime::currentDateTime());
}

// ---- 8-bit event texts ---------------------------------------------------------------------------

namespace {

// Bytes 0x80-0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for the C1 control itself.
constexpr char16_t kWin1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

} // namespace

QString Win1252ToString(const QByteArray &ABytes)
{
    QString out(ABytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    // Bytes below 0x80 and from 0xA0 up are their own code points; only 0x80-0x9F go through the
    // table.
    for (char ch : ABytes) {
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kWin1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray StringToWin1252(const QString &AText)
{
    QByteArray out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText.at(i).unicode();
        // Characters with a single-byte match are copied; the others are searched for in the table
        // and become "?" when absent.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k)
            if (kWin1252High[k] == c) {
                byte = char(0x80 + k);
                break;
            }
        // A surrogate pair is one character: one "?", not two.
        if (QChar::isHighSurrogate(c) && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate())
            ++i;
        out += byte;
    }
    return out;
}
