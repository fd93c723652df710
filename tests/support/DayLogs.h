#pragma once

// What a data folder's logs say: one log file of every day's folder, in the order of the days.

#include <QDir>
#include <QFile>
#include <QString>

namespace testrun {

// AFile: "MAIN.log" or "SCH.log".
inline QString DayLogs(const QString &ARoot, const QString &AFile)
{
    QString log;
    const QDir logs(QDir(ARoot).filePath(QStringLiteral("logs")));
    for (const QString &day : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile f(logs.filePath(day + u'/' + AFile));
        if (f.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(f.readAll());
    }
    return log;
}

} // namespace testrun
