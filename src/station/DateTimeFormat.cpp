/*
 * Turns the display settings into a date/time pattern, or into a value formatted with that
 * pattern. BuildDateTimeFormat either uses the locale's long formats or builds date and time
 * patterns from the numbered selectors of TCustomDateTimeFormat. When the selectors yield nothing,
 * it falls back to the locale's short format. It then joins date and time in the order DT_ORDER
 * gives. The two shorter overloads only supply the current system formats and locale, or read the
 * choice from a settings record.
 */
#include "station/DateTimeFormat.h"

#include <QLocale>

using namespace Qt::StringLiterals;

// Each locale format goes through QtFormatToPattern, so all four fields hold patterns in the
// formatter's own language rather than Qt's.
TSystemDateTimeFormats TSystemDateTimeFormats::current()
{
    // A default-constructed QLocale is the process's default locale.
    const QLocale locale;
    TSystemDateTimeFormats formats;
    formats.LongTime = QtFormatToPattern(locale.timeFormat(QLocale::LongFormat));
    formats.LongDate = QtFormatToPattern(locale.dateFormat(QLocale::LongFormat));
    formats.ShortTime = QtFormatToPattern(locale.timeFormat(QLocale::ShortFormat));
    formats.ShortDate = QtFormatToPattern(locale.dateFormat(QLocale::ShortFormat));
    return formats;
}

namespace {

// Selector 1 and any unlisted value give the colon; for example, 2 gives ".", so the parts h, nn
// and ss join as "h.nn.ss".
QString TimeSeparator(int ASep)
{
    switch (ASep) {
    case 0:
        return u" "_s;
    case 2:
        return u"."_s;
    case 3:
        return u"-"_s;
    case 4:
        return u"/"_s;
    default:
        return u":"_s;
    }
}

// Selector 1 and any unlisted value give the dash.
QString DateSeparator(int ASep)
{
    switch (ASep) {
    case 0:
        return u" "_s;
    case 2:
        return u"/"_s;
    case 3:
        return u"."_s;
    default:
        return u"-"_s;
    }
}

// The part of a value in 1..count, or nothing when the value is outside.
QString Pick(int AValue, std::initializer_list<const char16_t *> AParts)
{
    // Selectors count from 1: Pick(3, {h, hh, H, HH}) gives "H", while 0 or 5 give an empty string
    // that JoinParts then drops.
    if (AValue < 1 || AValue > int(AParts.size()))
        return {};
    return QString::fromUtf16(*(AParts.begin() + (AValue - 1)));
}

// Empty parts are dropped so that a missing part leaves no doubled separator: {"hh", "", "ss"}
// joined with ":" gives "hh:ss".
QString JoinParts(const QStringList &AParts, const QString &ASep)
{
    QStringList present;
    for (const QString &part : AParts)
        if (!part.isEmpty())
            present << part;
    return present.join(ASep);
}

QString TimePattern(const TCustomDateTimeFormat &F, const TSystemDateTimeFormats &ASystem)
{
    QString pattern = JoinParts({Pick(F.TH, {u"h", u"hh", u"H", u"HH"}), Pick(F.TM, {u"n", u"nn"}),
                                 Pick(F.TS, {u"s", u"ss"})},
                                TimeSeparator(F.TSEP));
    // The am/pm marker is added after joining; with no hour, minute or second chosen, the trimmed
    // pattern is "ampm" and the system short time is not used.
    if (F.TAMPM == 1)
        pattern += u" ampm"_s;
    pattern = pattern.trimmed();
    return pattern.isEmpty() ? ASystem.ShortTime : pattern;
}

QString DatePattern(const TCustomDateTimeFormat &F, const TSystemDateTimeFormats &ASystem)
{
    const QString day = Pick(F.DD, {u"d", u"dd"});
    const QString month = Pick(F.DM, {u"m", u"mm", u"mmm", u"mmmm"});
    const QString year = Pick(F.DY, {u"yy", u"yyyy"});
    // DO1..DO3 place the parts, with 1 for day, 2 for month and 3 for year. For example, DO1=3,
    // DO2=2, DO3=1 with DY=2, DM=2, DD=2 and DSEP=3 give "yyyy.mm.dd". Any other order value
    // leaves its slot empty.
    const auto part = [&](int AOrder) { return AOrder == 1 ? day : AOrder == 2 ? month : AOrder == 3 ? year : QString(); };
    const QString pattern = JoinParts({part(F.DO1), part(F.DO2), part(F.DO3)}, DateSeparator(F.DSEP));
    return pattern.isEmpty() ? ASystem.ShortDate : pattern;
}

} // namespace

QString BuildDateTimeFormat(bool AUseSystem, const TCustomDateTimeFormat &AFormat, bool AWantDate, bool AWantTime,
                            bool AReturnPattern, double AValue, const TSystemDateTimeFormats &ASystem,
                            const TFormatLocale &ALocale)
{
    // With AUseSystem, the custom selectors are ignored; only DT_ORDER and DT_ORDER_SEP still come
    // from AFormat.
    const QString timePattern = AUseSystem ? ASystem.LongTime : TimePattern(AFormat, ASystem);
    const QString datePattern = AUseSystem ? ASystem.LongDate : DatePattern(AFormat, ASystem);
    const auto apply = [&](const QString &APattern) {
        return AReturnPattern ? APattern : FormatDateTimePattern(APattern, AValue, ALocale);
    };
    if (AWantDate && AWantTime) {
        // DT_ORDER 0 puts the date first and 1 puts the time first; any other value gives an empty
        // string when both are wanted. The separator is inserted between the two halves as literal
        // text.
        switch (AFormat.DT_ORDER) {
        case 0:
            return apply(datePattern) + AFormat.DT_ORDER_SEP + apply(timePattern);
        case 1:
            return apply(timePattern) + AFormat.DT_ORDER_SEP + apply(datePattern);
        default:
            return {};
        }
    }
    if (AWantDate)
        return apply(datePattern);
    if (AWantTime)
        return apply(timePattern);
    // Neither part wanted gives an empty string.
    return {};
}

QString BuildDateTimeFormat(bool AUseSystem, const TCustomDateTimeFormat &AFormat, bool AWantDate, bool AWantTime,
                            bool AReturnPattern, double AValue)
{
    return BuildDateTimeFormat(AUseSystem, AFormat, AWantDate, AWantTime, AReturnPattern, AValue,
                               TSystemDateTimeFormats::current(), TFormatLocale::current());
}

QString BuildDateTimeFormat(const TConfigData &AConfig, bool AWantDate, bool AWantTime, bool AReturnPattern,
                            double AValue)
{
    return BuildDateTimeFormat(AConfig.DT_USEDEF == 1, AConfig.DT_FMT, AWantDate, AWantTime, AReturnPattern, AValue);
}
