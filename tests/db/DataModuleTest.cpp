// The application data module: database, settings and log behind one object.

#include "DbTestUtil.h"

#include "config/DeviceRecord.h"
#include "data/DBModule.h"

#include <QFileInfo>

TEST_F(DbTest, DataModuleOpensOnCreationAndSavesOnDestruction)
{
    {
        TDBM dm(Root(), FixedClock());
        ASSERT_TRUE(dm.Compatible());
        dm.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("One")});
        dm.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("Two")});
        dm.ExchangeGroup(dm.GetGroup(0), dm.GetGroup(1)); // written only when the module goes

        TConfigData c;
        TDBM::DefaultConfig(c);
        c.SCH_Max_Retries = 9;
        ASSERT_TRUE(dm.WriteConfig(c));
        EXPECT_EQ(dm.ConfigFileName(), QDir(Root()).filePath(QStringLiteral("conf/tavisk.ini")));
        dm.SaveConfigItem(QStringLiteral("COMMON"), ConfigFile::InnerToItem(TConfigDataInner{true}));
        dm.DoLog(QStringLiteral("started"), lsMAIN);
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(Root()).filePath(QStringLiteral("logs/13_05_24/MAIN.log"))));
    TDBM dm(Root());
    ASSERT_EQ(dm.GetGroupCount(), 2);
    EXPECT_EQ(dm.GetGroup(0)->Name, QStringLiteral("Two"));
    TConfigData c;
    dm.ReadConfig(c);
    EXPECT_EQ(c.SCH_Max_Retries, 9);
    EXPECT_TRUE(ConfigFile::InnerFromItem(dm.LoadConfigItem(QStringLiteral("COMMON"))).SEC_ENABLE);
}
