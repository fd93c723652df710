#include "data/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LogTest, LinesGoToTheDayFolderWithTheTimePrefix)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDateTime now(QDate(2024, 5, 13), QTime(9, 5, 7, 45));
    TAppLog log(temp.path(), [&] { return now; });

    log.DoLog(QString(), lsMAIN);
    EXPECT_FALSE(QDir(temp.path()).exists(QStringLiteral("logs")));

    log.DoLog(QStringLiteral("first"), lsMAIN);
    const QString folder = temp.filePath(QStringLiteral("logs/13_05_24"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/MAIN.log")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/SCH.log")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/SCH.log")).size(), 0);

    now = now.addSecs(3600);
    log.DoLog(QStringLiteral("zweite Zeile \u00e4"), lsMAIN);
    log.DoLog(QStringLiteral("sched"), lsScheduler);

    QFile main(folder + QStringLiteral("/MAIN.log"));
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    EXPECT_EQ(main.readAll(), QByteArray("[13-May-2024 09:05:07.045] first\r\n"
                                         "[13-May-2024 10:05:07.045] zweite Zeile \xc3\xa4\r\n"));
    QFile sch(folder + QStringLiteral("/SCH.log"));
    ASSERT_TRUE(sch.open(QIODevice::ReadOnly));
    EXPECT_EQ(sch.readAll(), QByteArray("[13-May-2024 10:05:07.045] sched\r\n"));

    now = QDateTime(QDate(2024, 5, 14), QTime(0, 0));
    log.DoLog(QStringLiteral("next day"), lsScheduler);
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("logs/14_05_24/SCH.log"))));
}

TEST(LogTest, UnusableDayFolderFallsBackToTheDataFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A file where the "logs" folder should be.
    QFile blocker(temp.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TAppLog log(temp.path(), [] { return QDateTime(QDate(2024, 5, 13), QTime(12, 0)); });
    log.DoLog(QStringLiteral("x"), lsMAIN);
    QFile f(temp.filePath(QStringLiteral("MAIN.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[13-May-2024 12:00:00.000] x\r\n"));
}
