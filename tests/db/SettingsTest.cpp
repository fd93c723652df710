// The settings file "tavisk.ini".

#include "common/Common.h"
#include "data/ConfigData.h"
#include "data/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString Ini() const { return FTemp.filePath(QStringLiteral("conf/tavisk.ini")); }
    void WriteFile(const QByteArray &AText)
    {
        QDir().mkpath(FTemp.filePath(QStringLiteral("conf")));
        QFile f(Ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }
    QByteArray ReadFile() const
    {
        QFile f(Ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TConfigData Read()
    {
        TConfigData c;
        c.SCH_Max_Retries = 77; // every field must be overwritten
        c.INNER_CFG.SEC_ENABLE = true;
        ConfigFile::ReadConfig(Ini(), c);
        return c;
    }
    QTemporaryDir FTemp;
};

} // namespace

TEST_F(SettingsTest, MissingFileAndSingleKeyGiveTheDefaults)
{
    TConfigData d;
    ConfigFile::DefaultConfig(d);
    TConfigData c = Read();
    EXPECT_TRUE(c.INNER_CFG.SEC_ENABLE); // not an ini field
    c.INNER_CFG = d.INNER_CFG;
    EXPECT_EQ(c, d);

    WriteFile("[Schedule]\r\nMaxRetries=3\r\n");
    c = Read();
    EXPECT_EQ(c.SCH_Max_Retries, 3);
    c.SCH_Max_Retries = d.SCH_Max_Retries;
    c.INNER_CFG = d.INNER_CFG;
    EXPECT_EQ(c, d);
}

TEST_F(SettingsTest, TimeLineColsTakesTheItemsGivenAndKeepsTheRest)
{
    const TConfigData d;
    struct Case
    {
        const char *Text;
        std::array<qint32, 16> Expected;
    };
    const Case cases[] = {
        {"1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 60, 70, 40, 40, 70, 50}},
        {" 11 , x,13,,15", {11, 65, 13, 50, 15, 50, 50, 65, 75, 50, 60, 70, 40, 40, 70, 50}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"", d.FRM_TIMELINE_COLS},
    };
    for (const Case &c : cases) {
        WriteFile(QByteArray("[Application]\r\nTimeLineCols=") + c.Text + "\r\n");
        EXPECT_EQ(Read().FRM_TIMELINE_COLS, c.Expected) << c.Text;
    }
}

TEST_F(SettingsTest, ValuesRoundTripIncludingBlanksAndQuotes)
{
    TConfigData c;
    c.DT_FMT.DM = 4;
    c.DT_FMT.DD = 1;
    c.APP_lang = QStringLiteral("english"); // cut to 5
    c.FRM_MAIN = TFormParameters{10, -20, 800, 600, true};
    c.MAINT_LastClean = DateTimeToDays(QDateTime(QDate(2024, 5, 13), QTime(23, 59, 58, 250)));
    c.SCH_AutoStart = false;
    c.FRM_TIMELINE_COLS[15] = 123;
    for (const QString &sep :
         {QStringLiteral(", "), QStringLiteral(" "), QStringLiteral("a\"b"), QStringLiteral("\"")}) {
        c.DT_FMT.DT_ORDER_SEP = sep;
        ASSERT_TRUE(ConfigFile::WriteConfig(Ini(), c));
        TConfigData back = Read();
        back.INNER_CFG = c.INNER_CFG;
        TConfigData expected = c;
        expected.APP_lang = QStringLiteral("engli");
        EXPECT_EQ(back.DT_FMT.DT_ORDER_SEP, sep);
        EXPECT_EQ(back.DT_FMT.DM, 4);
        EXPECT_EQ(back.DT_FMT.DD, 1);
        EXPECT_EQ(back, expected) << sep.toStdString();
    }
    EXPECT_TRUE(ReadFile().contains("DateTimeOrderSeparator=\"\"\"\"\r\n"));
}

TEST_F(SettingsTest, DefaultFileMatchesTheFixtureByteForByte)
{
    TConfigData d;
    ConfigFile::DefaultConfig(d);
    ASSERT_TRUE(ConfigFile::WriteConfig(Ini(), d));
    QFile fixture(QStringLiteral(QS_TEST_DATA_DIR "/db/tavisk_default.ini"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadFile(), fixture.readAll());
}

TEST_F(SettingsTest, WritingKeepsOtherSectionsAndKeyPositions)
{
    WriteFile("; kept\r\n[MainForm]\r\nX=5\r\n\r\n[schedule]\r\nSpreadGap=9\r\nOther=x\r\n");
    TConfigData c;
    c.SCH_SpreadGap = 15;
    ASSERT_TRUE(ConfigFile::WriteConfig(Ini(), c));
    const QByteArray text = ReadFile();
    EXPECT_TRUE(text.startsWith("; kept\r\n[MainForm]\r\nX=5\r\n\r\n[schedule]\r\nSpreadGap=15\r\nOther=x\r\n"
                                "MaxRetries=5\r\nSchAutoStart=1\r\n"))
        << text.toStdString();
    EXPECT_EQ(text.count("[Application]"), 1);
    EXPECT_EQ(Read().SCH_SpreadGap, 15);
}

TEST_F(SettingsTest, ReaderFollowsTheWindowsRules)
{
    WriteFile("[application]\r\n  appautostart =  0 \r\nLang='de'\r\nTimeLineView=$10\r\nX=abc\r\n"
              "[Maintenance]\r\nLastClean=not a date\r\nCleanDays=0x1F\r\nDoBackup=2\r\n");
    const TConfigData c = Read();
    EXPECT_FALSE(c.APP_AutoStart);
    EXPECT_EQ(c.APP_lang, QStringLiteral("de"));
    EXPECT_EQ(c.FRM_TIMELINE_VIEW, 16);
    EXPECT_EQ(c.FRM_MAIN.X, -1);
    EXPECT_EQ(c.MAINT_LastClean, 0.0);
    EXPECT_EQ(c.MAINT_CleanDays, 31);
    EXPECT_TRUE(c.MAINT_DoBackup);
}

TEST(ConfigItemTest, SecurityFlagIsOneByte)
{
    EXPECT_EQ(ConfigFile::InnerToItem(TConfigDataInner{true}), QByteArray(1, '\1'));
    EXPECT_EQ(ConfigFile::InnerToItem(TConfigDataInner{false}), QByteArray(1, '\0'));
    EXPECT_TRUE(ConfigFile::InnerFromItem(QByteArray(1, '\1')).SEC_ENABLE);
    EXPECT_FALSE(ConfigFile::InnerFromItem(QByteArray()).SEC_ENABLE);
}
