// The settings the operator confirms: the database's part and the settings file, each said when
// refused, and not written a second time when they are applied.

#include "data/ConfigData.h"
#include "data/PassFinger.h"
#include "station/Station.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString IniOf(const QTemporaryDir &ADir)
{
    return QDir(ADir.path()).filePath(QStringLiteral("conf/tavisk.ini"));
}

TEST(StationSettings, StoredOnceThenAFileThatCannotBeWrittenKeepsTheDatabasePartAlone)
{
    QTemporaryDir dir;
    TStation station;
    ASSERT_EQ(station.Open(dir.path()), QString());
    const QString ini = IniOf(dir);

    TConfigData next = station.Config;
    next.SCH_Max_Retries = 4;
    next.INNER_CFG.SEC_ENABLE = true;
    EXPECT_TRUE(station.StoreSettings(next, PassFinger::User(QStringLiteral("fresh"))));
    EXPECT_EQ(station.Config, next);
    TConfigData read;
    ConfigFile::ReadConfig(ini, read);
    EXPECT_EQ(read.SCH_Max_Retries, 4);
    // Applied after the store: nothing is written again, so a file changed meanwhile stays.
    const QDateTime written = QFileInfo(ini).lastModified();
    ASSERT_TRUE(QFile::remove(ini));
    station.ApplySettings(true);
    EXPECT_FALSE(QFileInfo::exists(ini)) << "the stored settings were written a second time";
    // Applied without a store (the dialog cancelled): written as before.
    station.ApplySettings(true);
    EXPECT_TRUE(QFileInfo::exists(ini));
    EXPECT_GE(QFileInfo(ini).lastModified(), written);

    // The file cannot be written: the database's part is stored, the rest stays as it was.
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));
    TConfigData refused = station.Config;
    refused.SCH_Max_Retries = 6;
    refused.INNER_CFG.SEC_ENABLE = false;
    EXPECT_FALSE(station.StoreSettings(refused, std::nullopt));
    EXPECT_EQ(station.Config.SCH_Max_Retries, 4);
    EXPECT_FALSE(station.Config.INNER_CFG.SEC_ENABLE);
    station.Close();
    ASSERT_TRUE(QDir(ini).removeRecursively());

    // What a restart reads: the database's part as stored.
    TStation again;
    ASSERT_EQ(again.Open(dir.path()), QString());
    EXPECT_FALSE(again.Config.INNER_CFG.SEC_ENABLE);
}

} // namespace
