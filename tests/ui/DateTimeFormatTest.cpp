/*
 * Checks BuildDateTimeFormat against a table of custom format choices, each giving either the
 * pattern or the text it produces for one fixed moment. The table uses fixed system formats and a
 * locale with its own separators, so its results do not depend on the host. The last test passes a
 * settings record instead, and for its system choice compares against the host's current long
 * time.
 */
#include "station/DateTimeFormat.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Order as the cases use it: long time and long date are what useSystem gives, while short time
// and short date replace a time or date whose parts are all turned off.
TSystemDateTimeFormats systemFormats()
{
    return {u"hh:nn:ss ampm"_s, u"dddd, d mmmm yyyy"_s, u"h:nn"_s, u"d/m/yy"_s};
}

TFormatLocale locale()
{
    TFormatLocale l = TFormatLocale::english();
    l.TimeSeparator = u"."_s; // ":" in a pattern must come out as the locale's separator
    // The date separator also comes from the locale, as the DSEP 2 case shows.
    l.DateSeparator = u"/"_s;
    return l;
}

TCustomDateTimeFormat format(std::initializer_list<std::pair<const char *, int>> AChanges)
{
    // Starts from the default record, so each case names only the fields it changes; a misspelt
    // name fails the test instead of silently keeping a default.
    TCustomDateTimeFormat f;
    for (const auto &[name, value] : AChanges) {
        const std::string n = name;
        if (n == "TH") f.TH = value;
        else if (n == "TM") f.TM = value;
        else if (n == "TS") f.TS = value;
        else if (n == "TAMPM") f.TAMPM = value;
        else if (n == "TSEP") f.TSEP = value;
        else if (n == "DD") f.DD = value;
        else if (n == "DM") f.DM = value;
        else if (n == "DY") f.DY = value;
        else if (n == "DSEP") f.DSEP = value;
        else if (n == "DO1") f.DO1 = value;
        else if (n == "DO2") f.DO2 = value;
        else if (n == "DO3") f.DO3 = value;
        else if (n == "DT_ORDER") f.DT_ORDER = value;
        else ADD_FAILURE() << "unknown field " << n;
    }
    return f;
}

// 2026-03-07 (a Saturday) 21:05:03.
const double kValue = DateTimeToDays(QDateTime(QDate(2026, 3, 7), QTime(21, 5, 3)));

struct Case
{
    const char *name;
    bool useSystem;
    TCustomDateTimeFormat fmt;
    // With returnPattern false, expected is kValue formatted with the pattern, not the pattern
    // itself.
    bool wantDate, wantTime, returnPattern;
    QString expected;
};

TEST(BuildDateTimeFormat, Table)
{
    // Worked readings: order values 1, 2 and 3 place day, month and year, 0 leaves a place out and
    // a repeat is kept; TSEP 0, 2, 3 and 4 give space, dot, dash and slash; separators out of
    // range fall back to ":" and "-"; DT_ORDER 0 puts the date first and 7 gives nothing. The
    // evening hour of kValue makes the 12-hour case read PM.
    const Case cases[] = {
        {"defaults: time pattern", false, {}, false, true, true, u"hh:nn:ss"_s},
        {"defaults: date pattern", false, {}, true, false, true, u"dd-mm-yyyy"_s},
        {"defaults: both, time first", false, {}, true, true, true, u"hh:nn:ss, dd-mm-yyyy"_s},
        {"defaults: both formatted", false, {}, true, true, false, u"21.05.03, 07-03-2026"_s},
        {"date first", false, format({{"DT_ORDER", 0}}), true, true, true, u"dd-mm-yyyy, hh:nn:ss"_s},
        {"unknown order gives nothing", false, format({{"DT_ORDER", 7}}), true, true, true, u""_s},
        {"12-hour with ampm", false, format({{"TH", 1}, {"TS", 0}, {"TAMPM", 1}}), false, true, false,
         u"9.05 PM"_s},
        {"24-hour H", false, format({{"TH", 3}, {"TM", 1}, {"TS", 0}}), false, true, true, u"H:n"_s},
        {"separator space", false, format({{"TSEP", 0}}), false, true, true, u"hh nn ss"_s},
        {"separator dot", false, format({{"TSEP", 2}}), false, true, true, u"hh.nn.ss"_s},
        {"separator dash", false, format({{"TSEP", 3}}), false, true, true, u"hh-nn-ss"_s},
        {"separator slash", false, format({{"TSEP", 4}}), false, true, true, u"hh/nn/ss"_s},
        {"separator out of range", false, format({{"TSEP", 9}}), false, true, true, u"hh:nn:ss"_s},
        {"hour left out", false, format({{"TH", 0}}), false, true, true, u"nn:ss"_s},
        {"only ampm is trimmed", false, format({{"TH", 0}, {"TM", 0}, {"TS", 0}, {"TAMPM", 1}}), false, true,
         true, u"ampm"_s},
        {"empty time: system short", false, format({{"TH", 0}, {"TM", 0}, {"TS", 0}}), false, true, true,
         u"h:nn"_s},
        {"month names", false, format({{"DM", 4}, {"DSEP", 0}}), true, false, false, u"07 March 2026"_s},
        {"short month, year first", false, format({{"DM", 3}, {"DO1", 3}, {"DO2", 2}, {"DO3", 1}, {"DSEP", 3}}),
         true, false, true, u"yyyy.mmm.dd"_s},
        {"slash is the locale's", false, format({{"DSEP", 2}, {"DY", 1}}), true, false, false, u"07/03/26"_s},
        {"repeated and missing order", false, format({{"DO1", 1}, {"DO2", 1}, {"DO3", 0}}), true, false, true,
         u"dd-dd"_s},
        {"empty date: system short", false, format({{"DD", 0}, {"DM", 0}, {"DY", 0}}), true, false, true,
         u"d/m/yy"_s},
        {"separator out of range", false, format({{"DSEP", 8}}), true, false, true, u"dd-mm-yyyy"_s},
        {"system formats", true, format({{"TH", 0}}), true, true, true, u"hh:nn:ss ampm, dddd, d mmmm yyyy"_s},
        {"neither wanted", false, {}, false, false, true, u""_s},
    };
    for (const Case &c : cases) {
        // The case name goes with any failure, so the failing row of the table can be found.
        EXPECT_EQ(BuildDateTimeFormat(c.useSystem, c.fmt, c.wantDate, c.wantTime, c.returnPattern, kValue,
                                      systemFormats(), locale()),
                  c.expected)
            << c.name;
    }
}

TEST(BuildDateTimeFormat, SettingsRecordUsesItsOwnChoice)
{
    TConfigData config;
    // DT_USEDEF 0 takes DT_FMT; 1 switches to the host's formats, which is why the second check
    // reads them at run time.
    config.DT_USEDEF = 0;
    config.DT_FMT.TSEP = 3;
    EXPECT_EQ(BuildDateTimeFormat(config, false, true, true), u"hh-nn-ss"_s);
    config.DT_USEDEF = 1;
    EXPECT_EQ(BuildDateTimeFormat(config, false, true, true), TSystemDateTimeFormats::current().LongTime);
}

} // namespace
