#include "data/AppLog.h"

#include "common/Common.h"

#include <QDir>
#include <QFile>

TAppLog::TAppLog(const QString &ARoot, TClock AClock) : FRoot(ARoot), FClock(std::move(AClock))
{
    if (!FClock)
        FClock = [] { return QDateTime::currentDateTime(); };
}

QString TAppLog::FileName(TLogSection ASection)
{
    return ASection == lsScheduler ? QStringLiteral("SCH.log") : QStringLiteral("MAIN.log");
}

QString TAppLog::LogFolder(const QDateTime &ATime) const
{
    const QString day = FormatDateTimePattern(QStringLiteral("dd_mm_yy"), ATime, TFormatLocale::english());
    const QString folder = QDir(FRoot).filePath(QStringLiteral("logs/") + day);
    if (QDir().mkpath(folder))
        return folder + QLatin1Char('/');
    return FRoot + QLatin1Char('/');
}

void TAppLog::DoLog(const QString &AMsg, TLogSection ASection)
{
    DoLog(AMsg, ASection, FClock());
}

void TAppLog::DoLog(const QString &AMsg, TLogSection ASection, const QDateTime &AAt)
{
    if (AMsg.isEmpty())
        return;
    const QDateTime &now = AAt;
    const QString folder = LogFolder(now);
    for (TLogSection s : {lsMAIN, lsScheduler}) {
        QFile f(folder + FileName(s));
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.close();
    }
    QFile f(folder + FileName(ASection));
    if (!f.open(QIODevice::ReadWrite))
        return;
    f.seek(f.size());
    FStrStream =
        FormatDateTimePattern(QStringLiteral("[dd-mmm-yyyy hh:nn:ss.zzz] "), now, TFormatLocale::current()).toUtf8();
    FStrStream += AMsg.toUtf8();
    FStrStream += "\r\n";
    f.write(FStrStream);
}
