// What the station stores by itself: the settings the operator confirms (the database's part and the
// settings file, each said when refused, and not written a second time when they are applied), and
// the duplicates it disables at the automatic start.

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DBModuleFB.h"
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

// Two records of one encoder: the later one is disabled at the start, and stored so. Refused by
// the database, the refusal reaches the caller (the window says it as a command's, the service logs
// it) and nothing is disabled, in memory or in the file.
TEST(StationDuplicates, ARefusedStoreAtTheStartReachesTheCallerAndDisablesNothing)
{
    QTemporaryDir dir;
    {
        TStation station;
        ASSERT_EQ(station.Open(dir.path()), QString());
        TDBM *db = station.Repository();
        auto *group = new TGroupDescriptor{0, true, QStringLiteral("North")};
        db->AddGroup(group);
        for (int port : {4001, 4002}) {
            auto *d = new TDevicePhysicalDescriptor;
            d->GROUPID = group->ID;
            d->IP = QStringLiteral("10.0.0.1");
            d->Port = port;
            d->Enabled = true;
            db->Module()->AddDeviceRecord(d);
            d->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-DUP");
            db->StoreDevice(d);
        }
        db->Module()->Database().FailStep(1);
        EXPECT_THROW(station.DisableDuplicatesAtStart(), EDbError);
        EXPECT_TRUE(db->GetDevice(0)->Enabled);
        EXPECT_TRUE(db->GetDevice(1)->Enabled);
        TDBMFB file(dir.path());
        file.OpenDB();
        EXPECT_TRUE(file.GetDevice(1)->Enabled);

        // Not refused: the later record is disabled, in memory and in the file.
        EXPECT_EQ(station.DisableDuplicatesAtStart().size(), 1);
        EXPECT_FALSE(db->GetDevice(1)->Enabled);
        station.Close();
    }
    TDBMFB again(dir.path());
    again.OpenDB();
    EXPECT_TRUE(again.GetDevice(0)->Enabled);
    EXPECT_FALSE(again.GetDevice(1)->Enabled);
}

} // namespace
