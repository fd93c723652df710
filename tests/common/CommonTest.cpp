#include "common/Common.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TFormatLocale testLocale()
{
    TFormatLocale l;
    l.ShortMonthNames = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                         u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    l.LongMonthNames = {u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
                        u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
    l.ShortDayNames = {u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s};
    l.LongDayNames = {u"Monday"_s, u"Tuesday"_s,  u"Wednesday"_s, u"Thursday"_s,
                      u"Friday"_s, u"Saturday"_s, u"Sunday"_s};
    l.AMText = u"am"_s;
    l.PMText = u"pm"_s;
    l.DateSeparator = u"."_s;
    l.TimeSeparator = u"h"_s; // unusual on purpose: proves ":" is the locale's, not copied
    return l;
}

const QDateTime kMorning(QDate(2026, 3, 7), QTime(9, 5, 3, 42));
const QDateTime kEvening(QDate(2026, 12, 24), QTime(21, 45, 59, 999));

TEST(DateTimePattern, PatternsInUse)
{
    const TFormatLocale en = TFormatLocale::english();
    struct Case
    {
        QString pattern;
        QDateTime value;
        QString expected;
    };
    const Case cases[] = {
        {u"yyyymmddhhnnss"_s, kMorning, u"20260307090503"_s},
        {u"yyyymmddhhnnss"_s, kEvening, u"20261224214559"_s},
        {u"dd_mm_yy"_s, kMorning, u"07_03_26"_s},
        {u"[dd-mmm-yyyy hh:nn:ss.zzz] "_s, kMorning, u"[07-Mar-2026 09:05:03.042] "_s},
        {u"[dd-mmm-yyyy hh:nn:ss.zzz] "_s, kEvening, u"[24-Dec-2026 21:45:59.999] "_s},
        {u"dd_mmm_yyyy_hh_nn"_s, kMorning, u"07_Mar_2026_09_05"_s},
        // display patterns built from the settings
        {u"hh:nn:ss"_s, kMorning, u"09:05:03"_s},
        {u"h:n:s"_s, kMorning, u"9:5:3"_s},
        {u"HH:nn:ss"_s, kEvening, u"21:45:59"_s},
        {u"hh:nn:ss ampm"_s, kEvening, u"09:45:59 PM"_s},
        {u"h:nn ampm"_s, kMorning, u"9:05 AM"_s},
        {u"h:nn ampm"_s, QDateTime(QDate(2026, 1, 1), QTime(0, 10)), u"12:10 AM"_s},
        {u"h:nn ampm"_s, QDateTime(QDate(2026, 1, 1), QTime(12, 10)), u"12:10 PM"_s},
        {u"dd-mm-yyyy"_s, kMorning, u"07-03-2026"_s},
        {u"d/m/yy"_s, kMorning, u"7/3/26"_s},
        {u"mmmm d, yyyy"_s, kMorning, u"March 7, 2026"_s},
        {u"dddd dd mmm"_s, kMorning, u"Saturday 07 Mar"_s},
        {u"hh:nn:ss, dd-mm-yyyy"_s, kMorning, u"09:05:03, 07-03-2026"_s},
        {u"'hh' \"mm\" hh"_s, kMorning, u"hh mm 09"_s},
        {u"x#_!"_s, kMorning, u"x#_!"_s},
        {u"z"_s, kMorning, u"42"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTimePattern(c.pattern, c.value, en), c.expected) << c.pattern.toStdString();
}

TEST(DateTimePattern, LocaleIsInjected)
{
    const TFormatLocale l = testLocale();
    EXPECT_EQ(FormatDateTimePattern(u"dd/mm/yyyy hh:nn"_s, kMorning, l), u"07.03.2026 09h05"_s);
    EXPECT_EQ(FormatDateTimePattern(u"[dd-mmm-yyyy hh:nn:ss.zzz] "_s, kMorning, l), u"[07-Mar-2026 09h05h03.042] "_s);
    EXPECT_EQ(FormatDateTimePattern(u"h ampm"_s, kEvening, l), u"9 pm"_s);

    const TFormatLocale de = TFormatLocale::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatDateTimePattern(u"mmmm"_s, kMorning, de), u"März"_s);
    EXPECT_EQ(FormatDateTimePattern(u"dd/mm"_s, kMorning, de), u"07.03"_s);
}

TEST(DateTimePattern, DayCountOverload)
{
    // 2026-03-07 is day 46088: 36526 to 2000-01-01, 9497 to 2026-01-01, 65 more.
    const double v = 46088 + EncodeTimeDays(9, 5, 3, 42);
    EXPECT_EQ(FormatDateTimePattern(u"yyyymmddhhnnss.zzz"_s, v, TFormatLocale::english()), u"20260307090503.042"_s);
}

TEST(DateTimePattern, QtFormatsConvert)
{
    EXPECT_EQ(QtFormatToPattern(u"HH:mm:ss"_s), u"hh:nn:ss"_s);
    EXPECT_EQ(QtFormatToPattern(u"h:mm:ss AP"_s), u"h:nn:ss ampm"_s);
    EXPECT_EQ(QtFormatToPattern(u"h:mm ap t"_s), u"h:nn ampm"_s);
    EXPECT_EQ(QtFormatToPattern(u"dd.MM.yyyy"_s), u"dd.mm.yyyy"_s);
    EXPECT_EQ(QtFormatToPattern(u"dddd, d MMMM yyyy"_s), u"dddd, d mmmm yyyy"_s);
    EXPECT_EQ(QtFormatToPattern(u"d 'de' MMMM 'de' yyyy"_s), u"d \"de\" mmmm \"de\" yyyy"_s);
    EXPECT_EQ(QtFormatToPattern(u"HH'h'mm"_s), u"hh\"h\"nn"_s);
    const QString pattern = QtFormatToPattern(u"d 'de' MMMM 'de' yyyy HH:mm"_s);
    EXPECT_EQ(FormatDateTimePattern(pattern, kMorning, TFormatLocale::english()), u"7 de March de 2026 09:05"_s);
}

TEST(DayCount, KnownDates)
{
    struct Case
    {
        QDateTime value;
        double days;
    };
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), 1.0},
        {QDateTime(QDate(1900, 1, 1), QTime(18, 0)), 2.75},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 36526.0},
        {QDateTime(QDate(2026, 1, 1), QTime(12, 0)), 46023.5},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25}, // fraction counts forward before day zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_DOUBLE_EQ(DateTimeToDays(c.value), c.days);
        EXPECT_EQ(DaysToDateTime(c.days), c.value);
    }
    EXPECT_DOUBLE_EQ(EncodeTimeDays(23, 59, 30), (23 * 3600 + 59 * 60 + 30) / 86400.0);
    EXPECT_DOUBLE_EQ(TimeToDays(QTime(12, 0)), 0.5);
    EXPECT_DOUBLE_EQ(DateToDays(QDate(1900, 1, 1)), 2.0);
}

TEST(DayCount, MillisecondsSurviveTheDouble)
{
    for (const QDateTime &dt : {kMorning, kEvening, QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59, 999)),
                                QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 1))})
        EXPECT_EQ(DaysToDateTime(DateTimeToDays(dt)), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
    // A value a hair below midnight rounds to the next day, not to 24:00.
    EXPECT_EQ(DaysToDateTime(46023.0 - 1e-12), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(DaysToDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(DaysToDateTime(std::numeric_limits<double>::infinity()).isValid());
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDateTime()), 0.0);
    EXPECT_NEAR(NowDays(), DateTimeToDays(QDateTime::currentDateTime()), 1.0 / 86400);
}

TEST(DbStamp, MillisecondsSince31December1899)
{
    struct Case
    {
        QDateTime value;
        qint64 stamp;
    };
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), 0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 1)), 86400001},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 36525LL * 86400000},
        {QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3, 42)), 46087LL * 86400000 + 32703042},
        {QDateTime(QDate(1899, 12, 30), QTime(12, 0)), -43200000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(DateTimeToDbStamp(c.value), c.stamp);
        EXPECT_EQ(DbStampToDateTime(c.stamp), c.value);
    }
    // Wall-clock arithmetic: a daylight-saving change inside the span does not show.
    const qint64 a = DateTimeToDbStamp(QDateTime(QDate(2026, 3, 29), QTime(1, 30)));
    const qint64 b = DateTimeToDbStamp(QDateTime(QDate(2026, 3, 29), QTime(3, 30)));
    EXPECT_EQ(b - a, 2 * 3600 * 1000);
    EXPECT_GT(DbStampNow(), 46000LL * 86400000);
}

TEST(Win1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = Win1252ToString(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(StringToWin1252(text), all);
}

TEST(Win1252, Mapping)
{
    struct Case
    {
        unsigned byte;
        char16_t ch;
    };
    const Case cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026}, {0x8A, 0x0160},
                          {0x8E, 0x017D}, {0x92, 0x2019}, {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0},
                          {0xA4, 0x00A4}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000}};
    for (const Case &c : cases) {
        const QByteArray byte(1, char(c.byte));
        EXPECT_EQ(Win1252ToString(byte), QString(QChar(c.ch))) << c.byte;
        EXPECT_EQ(StringToWin1252(QString(QChar(c.ch))), byte) << c.byte;
    }
    EXPECT_EQ(Win1252ToString("Caf\xE9 \x80 5"), u"Café € 5"_s);
    EXPECT_EQ(StringToWin1252(u"Café € 5"_s), QByteArray("Caf\xE9 \x80 5"));
}

TEST(Win1252, UnmappableBecomesQuestionMark)
{
    EXPECT_EQ(StringToWin1252(u"\u0100\u05D0\u20AD"_s), QByteArray("???"));
    EXPECT_EQ(StringToWin1252(u"a\U0001F600b"_s), QByteArray("a?b")); // one character, one "?"
    EXPECT_EQ(StringToWin1252(QString(QChar(0xD800))), QByteArray("?"));
    EXPECT_EQ(StringToWin1252(QString()), QByteArray());
}

} // namespace
