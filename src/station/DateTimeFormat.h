#pragma once

#include "common/Common.h"
#include "data/ConfigData.h"

#include <QString>

// The formats the operator's system offers, as patterns of the date/time formatter.
struct TSystemDateTimeFormats
{
    QString LongTime;
    QString LongDate;
    QString ShortTime;
    QString ShortDate;

    // The formats of the process's default locale (normally the system's).
    static TSystemDateTimeFormats current();
};

// The date/time pattern of the display settings, or AValue (days since 30 December 1899) formatted
// with it. AUseSystem is the settings' "system formats" choice (DT_USEDEF = 1).
QString BuildDateTimeFormat(bool AUseSystem, const TCustomDateTimeFormat &AFormat, bool AWantDate, bool AWantTime,
                            bool AReturnPattern, double AValue, const TSystemDateTimeFormats &ASystem,
                            const TFormatLocale &ALocale);
// The same with the process's default locale.
QString BuildDateTimeFormat(bool AUseSystem, const TCustomDateTimeFormat &AFormat, bool AWantDate, bool AWantTime,
                            bool AReturnPattern, double AValue = 0.0);
// The pattern of the settings record as a whole (DT_USEDEF and DT_FMT).
QString BuildDateTimeFormat(const TConfigData &AConfig, bool AWantDate, bool AWantTime, bool AReturnPattern,
                            double AValue = 0.0);
