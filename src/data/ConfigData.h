#pragma once

// The application settings record and its ini file ("conf/tavisk.ini").

#include "config/DeviceConfig.h" // TFormParameters

#include <QString>

#include <array>

struct TCustomDateTimeFormat
{
    qint32 TH = 2;    // none, h, hh, H, HH
    qint32 TM = 2;    // none, n, nn
    qint32 TS = 2;    // none, s, ss
    qint32 TAMPM = 0; // none, ampm
    qint32 TSEP = 1;  // space, ":", ".", "-", "/"
    qint32 DD = 2;    // none, d, dd
    qint32 DM = 2;    // none, m, mm, mmm, mmmm
    qint32 DY = 2;    // none, yy, yyyy
    qint32 DSEP = 1;  // space, "-", "/", "."
    qint32 DO1 = 1;   // none, Day, Month, Year
    qint32 DO2 = 2;
    qint32 DO3 = 3;
    qint32 DT_ORDER = 1; // 0 date then time, 1 time then date
    QString DT_ORDER_SEP = QStringLiteral(", ");

    bool operator==(const TCustomDateTimeFormat &) const = default;
};

struct TConfigDataInner
{
    bool SEC_ENABLE = false; // kept in the database item "COMMON", not in the ini file
    bool operator==(const TConfigDataInner &) const = default;
};

struct TConfigData
{
    static constexpr int TimeLineColCount = 16;

    QString APP_lang = QStringLiteral("en");
    bool APP_AutoStart = true;
    bool APP_StartMinimized = false;
    bool APP_MinimizeToTray = true;
    TFormParameters FRM_MAIN;
    std::array<qint32, TimeLineColCount> FRM_TIMELINE_COLS = {70, 65, 65, 50, 75, 50, 50, 65,
                                                              75, 50, 60, 70, 40, 40, 70, 50};
    qint32 FRM_TIMELINE_VIEW = 0;
    bool MAINT_DoBackup = true;
    bool MAINT_DoClean = true;
    qint32 MAINT_CleanDays = 1;
    double MAINT_LastClean = 0.0; // days since 30 December 1899
    bool MAINT_ArchLogs = true;
    qint32 MAINT_ArchDays = 30;
    qint32 DT_USEDEF = 0;
    TCustomDateTimeFormat DT_FMT;
    bool PASS_SKIP = false;
    qint32 SCH_Max_Retries = 5;
    qint32 SCH_SpreadGap = 30;
    bool SCH_AutoStart = true;
    // "[ADDR:]PORT" of the HTTP status endpoint; empty: off.
    QString APP_StatusListen;
    TConfigDataInner INNER_CFG;

    bool operator==(const TConfigData &) const = default;
};

namespace ConfigFile {
// The built-in defaults (also the defaults of missing or unreadable keys).
void DefaultConfig(TConfigData &AConfig);
// Every field but INNER_CFG; a missing file gives the defaults.
void ReadConfig(const QString &AFileName, TConfigData &AConfig);
// Writes every key, in a fixed order, keeping any other content of the file. False when the file
// could not be written.
bool WriteConfig(const QString &AFileName, const TConfigData &AConfig);

// "LastClean" text: local date and time to the millisecond, "yyyy-mm-dd hh:nn:ss.zzz".
QString LastCleanText(double ADays);
bool ParseLastClean(const QString &AText, double &ADays);

// "COMMON" database item: one byte, 1 when security is on; empty means off.
QByteArray InnerToItem(const TConfigDataInner &AInner);
TConfigDataInner InnerFromItem(const QByteArray &AItem);
} // namespace ConfigFile
