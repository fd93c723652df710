#include "data/ConfigData.h"

#include "common/Common.h"
#include "data/IniFile.h"

#include <QStringList>

namespace ConfigFile {

namespace {
const QString SecApp = QStringLiteral("Application");
const QString SecMaint = QStringLiteral("Maintenance");
const QString SecDT = QStringLiteral("DateTime");
const QString SecSch = QStringLiteral("Schedule");
constexpr int MaxShortText = 5;

// Quotes keep leading and trailing blanks: the reader strips surrounding blanks and one level of
// enclosing quotes.
QString Quote(const QString &AText)
{
    QString inner = AText;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString Unquote(const QString &AText)
{
    // The reader already removed the enclosing quotes; undo the doubling of inner ones.
    QString t = AText;
    t.replace(QLatin1String("\"\""), QLatin1String("\""));
    return t;
}
} // namespace

void DefaultConfig(TConfigData &AConfig)
{
    AConfig = TConfigData();
}

QString LastCleanText(double ADays)
{
    return FormatDateTimePattern(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), ADays, TFormatLocale::english());
}

bool ParseLastClean(const QString &AText, double &ADays)
{
    const QString t = AText.trimmed();
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return false;
    ADays = DateTimeToDays(dt);
    return true;
}

void ReadConfig(const QString &AFileName, TConfigData &AConfig)
{
    const TConfigData d;
    const TIniFile ini(AFileName);
    const TConfigDataInner inner = AConfig.INNER_CFG;
    AConfig = d;
    AConfig.INNER_CFG = inner;

    AConfig.APP_lang = ini.ReadString(SecApp, QStringLiteral("Lang"), d.APP_lang).left(MaxShortText);
    AConfig.APP_AutoStart = ini.ReadBool(SecApp, QStringLiteral("AppAutoStart"), d.APP_AutoStart);
    AConfig.APP_StartMinimized = ini.ReadBool(SecApp, QStringLiteral("AppStartMinimized"), d.APP_StartMinimized);
    AConfig.APP_MinimizeToTray = ini.ReadBool(SecApp, QStringLiteral("AppMinimizeToTray"), d.APP_MinimizeToTray);
    AConfig.PASS_SKIP = ini.ReadBool(SecApp, QStringLiteral("PassSkip"), d.PASS_SKIP);
    // Items that are missing or not whole numbers keep their column's default.
    const QStringList cols = ini.ReadString(SecApp, QStringLiteral("TimeLineCols"), QString()).split(QLatin1Char(','));
    for (int i = 0; i < cols.size() && i < TConfigData::TimeLineColCount; ++i) {
        int v = 0;
        if (TIniFile::ParseInteger(cols.at(i), v))
            AConfig.FRM_TIMELINE_COLS[size_t(i)] = v;
    }
    AConfig.FRM_TIMELINE_VIEW = ini.ReadInteger(SecApp, QStringLiteral("TimeLineView"), d.FRM_TIMELINE_VIEW);
    AConfig.FRM_MAIN.X = ini.ReadInteger(SecApp, QStringLiteral("X"), d.FRM_MAIN.X);
    AConfig.FRM_MAIN.Y = ini.ReadInteger(SecApp, QStringLiteral("Y"), d.FRM_MAIN.Y);
    AConfig.FRM_MAIN.Width = ini.ReadInteger(SecApp, QStringLiteral("W"), d.FRM_MAIN.Width);
    AConfig.FRM_MAIN.Height = ini.ReadInteger(SecApp, QStringLiteral("H"), d.FRM_MAIN.Height);
    AConfig.FRM_MAIN.Maximized = ini.ReadBool(SecApp, QStringLiteral("M"), d.FRM_MAIN.Maximized);
    AConfig.APP_StatusListen = ini.ReadString(SecApp, QStringLiteral("StatusListen"), d.APP_StatusListen);

    AConfig.MAINT_DoBackup = ini.ReadBool(SecMaint, QStringLiteral("DoBackup"), d.MAINT_DoBackup);
    AConfig.MAINT_DoClean = ini.ReadBool(SecMaint, QStringLiteral("DoClean"), d.MAINT_DoClean);
    AConfig.MAINT_CleanDays = ini.ReadInteger(SecMaint, QStringLiteral("CleanDays"), d.MAINT_CleanDays);
    double last = d.MAINT_LastClean;
    if (ParseLastClean(ini.ReadString(SecMaint, QStringLiteral("LastClean"), QString()), last))
        AConfig.MAINT_LastClean = last;
    AConfig.MAINT_ArchLogs = ini.ReadBool(SecMaint, QStringLiteral("ArchLogs"), d.MAINT_ArchLogs);
    AConfig.MAINT_ArchDays = ini.ReadInteger(SecMaint, QStringLiteral("ArchDays"), d.MAINT_ArchDays);

    TCustomDateTimeFormat &f = AConfig.DT_FMT;
    const TCustomDateTimeFormat &df = d.DT_FMT;
    AConfig.DT_USEDEF = ini.ReadInteger(SecDT, QStringLiteral("UseSystemDefault"), d.DT_USEDEF);
    f.TH = ini.ReadInteger(SecDT, QStringLiteral("Hours"), df.TH);
    f.TM = ini.ReadInteger(SecDT, QStringLiteral("Minutes"), df.TM);
    f.TS = ini.ReadInteger(SecDT, QStringLiteral("Seconds"), df.TS);
    f.TAMPM = ini.ReadInteger(SecDT, QStringLiteral("AMPM"), df.TAMPM);
    f.TSEP = ini.ReadInteger(SecDT, QStringLiteral("TimeSeparator"), df.TSEP);
    f.DD = ini.ReadInteger(SecDT, QStringLiteral("Day"), df.DD);
    f.DM = ini.ReadInteger(SecDT, QStringLiteral("Month"), df.DM);
    f.DY = ini.ReadInteger(SecDT, QStringLiteral("Year"), df.DY);
    f.DSEP = ini.ReadInteger(SecDT, QStringLiteral("DateSeparator"), df.DSEP);
    f.DO1 = ini.ReadInteger(SecDT, QStringLiteral("DateOrder1"), df.DO1);
    f.DO2 = ini.ReadInteger(SecDT, QStringLiteral("DateOrder2"), df.DO2);
    f.DO3 = ini.ReadInteger(SecDT, QStringLiteral("DateOrder3"), df.DO3);
    f.DT_ORDER = ini.ReadInteger(SecDT, QStringLiteral("DateTimeOrder"), df.DT_ORDER);
    if (ini.ValueExists(SecDT, QStringLiteral("DateTimeOrderSeparator")))
        f.DT_ORDER_SEP =
            Unquote(ini.ReadString(SecDT, QStringLiteral("DateTimeOrderSeparator"), QString())).left(MaxShortText);

    AConfig.SCH_Max_Retries = ini.ReadInteger(SecSch, QStringLiteral("MaxRetries"), d.SCH_Max_Retries);
    AConfig.SCH_SpreadGap = ini.ReadInteger(SecSch, QStringLiteral("SpreadGap"), d.SCH_SpreadGap);
    AConfig.SCH_AutoStart = ini.ReadBool(SecSch, QStringLiteral("SchAutoStart"), d.SCH_AutoStart);
}

bool WriteConfig(const QString &AFileName, const TConfigData &AConfig)
{
    TIniFile ini(AFileName);
    ini.WriteString(SecApp, QStringLiteral("Lang"), AConfig.APP_lang.left(MaxShortText));
    ini.WriteBool(SecApp, QStringLiteral("AppAutoStart"), AConfig.APP_AutoStart);
    ini.WriteBool(SecApp, QStringLiteral("AppStartMinimized"), AConfig.APP_StartMinimized);
    ini.WriteBool(SecApp, QStringLiteral("AppMinimizeToTray"), AConfig.APP_MinimizeToTray);
    ini.WriteBool(SecApp, QStringLiteral("PassSkip"), AConfig.PASS_SKIP);
    QStringList cols;
    for (qint32 w : AConfig.FRM_TIMELINE_COLS)
        cols << QString::number(w);
    ini.WriteString(SecApp, QStringLiteral("TimeLineCols"), cols.join(QLatin1Char(',')));
    ini.WriteInteger(SecApp, QStringLiteral("TimeLineView"), AConfig.FRM_TIMELINE_VIEW);
    ini.WriteInteger(SecApp, QStringLiteral("X"), AConfig.FRM_MAIN.X);
    ini.WriteInteger(SecApp, QStringLiteral("Y"), AConfig.FRM_MAIN.Y);
    ini.WriteInteger(SecApp, QStringLiteral("W"), AConfig.FRM_MAIN.Width);
    ini.WriteInteger(SecApp, QStringLiteral("H"), AConfig.FRM_MAIN.Height);
    ini.WriteBool(SecApp, QStringLiteral("M"), AConfig.FRM_MAIN.Maximized);
    // Only once it has been set: a file with the status endpoint never used keeps the keys it had.
    if (!AConfig.APP_StatusListen.isEmpty() || ini.ValueExists(SecApp, QStringLiteral("StatusListen")))
        ini.WriteString(SecApp, QStringLiteral("StatusListen"), AConfig.APP_StatusListen);

    ini.WriteBool(SecMaint, QStringLiteral("DoBackup"), AConfig.MAINT_DoBackup);
    ini.WriteBool(SecMaint, QStringLiteral("DoClean"), AConfig.MAINT_DoClean);
    ini.WriteInteger(SecMaint, QStringLiteral("CleanDays"), AConfig.MAINT_CleanDays);
    ini.WriteString(SecMaint, QStringLiteral("LastClean"), LastCleanText(AConfig.MAINT_LastClean));
    ini.WriteBool(SecMaint, QStringLiteral("ArchLogs"), AConfig.MAINT_ArchLogs);
    ini.WriteInteger(SecMaint, QStringLiteral("ArchDays"), AConfig.MAINT_ArchDays);

    const TCustomDateTimeFormat &f = AConfig.DT_FMT;
    ini.WriteInteger(SecDT, QStringLiteral("UseSystemDefault"), AConfig.DT_USEDEF);
    ini.WriteInteger(SecDT, QStringLiteral("Hours"), f.TH);
    ini.WriteInteger(SecDT, QStringLiteral("Minutes"), f.TM);
    ini.WriteInteger(SecDT, QStringLiteral("Seconds"), f.TS);
    ini.WriteInteger(SecDT, QStringLiteral("AMPM"), f.TAMPM);
    ini.WriteInteger(SecDT, QStringLiteral("TimeSeparator"), f.TSEP);
    ini.WriteInteger(SecDT, QStringLiteral("Day"), f.DD);
    ini.WriteInteger(SecDT, QStringLiteral("Month"), f.DM);
    ini.WriteInteger(SecDT, QStringLiteral("Year"), f.DY);
    ini.WriteInteger(SecDT, QStringLiteral("DateSeparator"), f.DSEP);
    ini.WriteInteger(SecDT, QStringLiteral("DateOrder1"), f.DO1);
    ini.WriteInteger(SecDT, QStringLiteral("DateOrder2"), f.DO2);
    ini.WriteInteger(SecDT, QStringLiteral("DateOrder3"), f.DO3);
    ini.WriteInteger(SecDT, QStringLiteral("DateTimeOrder"), f.DT_ORDER);
    ini.WriteString(SecDT, QStringLiteral("DateTimeOrderSeparator"), Quote(f.DT_ORDER_SEP.left(MaxShortText)));

    ini.WriteInteger(SecSch, QStringLiteral("MaxRetries"), AConfig.SCH_Max_Retries);
    ini.WriteInteger(SecSch, QStringLiteral("SpreadGap"), AConfig.SCH_SpreadGap);
    ini.WriteBool(SecSch, QStringLiteral("SchAutoStart"), AConfig.SCH_AutoStart);
    return ini.Save();
}

QByteArray InnerToItem(const TConfigDataInner &AInner)
{
    return QByteArray(1, AInner.SEC_ENABLE ? char(1) : char(0));
}

TConfigDataInner InnerFromItem(const QByteArray &AItem)
{
    TConfigDataInner inner;
    inner.SEC_ENABLE = !AItem.isEmpty() && AItem.at(0) != 0;
    return inner;
}

} // namespace ConfigFile
