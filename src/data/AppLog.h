#pragma once

// Daily log files: "logs/dd_mm_yy/MAIN.log" and "SCH.log" below the program's data folder.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

enum TLogSection
{
    lsMAIN,
    lsScheduler
};

class TAppLog
{
public:
    using TClock = std::function<QDateTime()>;

    explicit TAppLog(const QString &ARoot, TClock AClock = {});

    // Appends "[dd-mmm-yyyy hh:nn:ss.zzz] " + AMsg + CR LF, UTF-8 without byte order mark. An empty
    // message writes nothing. Main thread only: one buffer is reused for every line.
    void DoLog(const QString &AMsg, TLogSection ASection);
    // The same, stamped AAt: a line worded in another thread keeps the time it was worded.
    void DoLog(const QString &AMsg, TLogSection ASection, const QDateTime &AAt);
    // The log's time now (any thread).
    QDateTime Now() const { return FClock(); }

    // The day folder for ATime, with a trailing slash; the data folder itself when the day folder
    // cannot be created.
    QString LogFolder(const QDateTime &ATime) const;
    static QString FileName(TLogSection ASection);

private:
    QString FRoot;
    TClock FClock;
    QByteArray FStrStream;
};
