// "[ADDR:]PORT" as the command line and the settings take it.

#include "common/AppCommandLine.h"
#include "common/ListenAddress.h"

#include <gtest/gtest.h>

TEST(ListenAddress, ParseTable)
{
    const struct
    {
        const char *Text;
        bool Ok;
        const char *Shown; // TListenAddress::Text(), or a piece of the error
    } cases[] = {
        {"9100", true, "127.0.0.1:9100"},
        {" 9100 ", true, "127.0.0.1:9100"},
        {"0.0.0.0:9100", true, "0.0.0.0:9100"},
        {"*:9100", true, "*:9100"},
        {"192.168.1.20:80", true, "192.168.1.20:80"},
        {"[::1]:9100", true, "[::1]:9100"},
        {"[::]:1", true, "[::]:1"},
        {"65535", true, "127.0.0.1:65535"},
        {"", false, "at least a port"},
        {"0", false, "not a port number"},
        {"65536", false, "not a port number"},
        {"-1", false, "not a port number"},
        {"+9100", false, "not a port number"},
        {"91 00", false, "not a port number"},
        {"9100:", false, "not a port number"},
        {":9100", false, "empty address"},
        {"localhost:9100", false, "not an IP address"},
        {"monitor.example:9100", false, "not an IP address"},
        {"300.1.1.1:9100", false, "not an IP address"},
        {"::1:9100", false, "in brackets"},
        {"[::1]9100", false, "is not [IPv6]:PORT"},
        {"[10.0.0.1]:9100", true, "10.0.0.1:9100"},
        {"http://127.0.0.1:9100", false, ""},
    };
    for (const auto &c : cases) {
        TListenAddress a;
        QString why;
        const bool ok = ParseListenAddress(QString::fromLatin1(c.Text), a, &why);
        EXPECT_EQ(ok, c.Ok) << c.Text << " -> " << why.toStdString();
        if (ok && c.Ok) {
            EXPECT_EQ(a.Text(), QString::fromLatin1(c.Shown)) << c.Text;
        } else if (!ok) {
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.Shown))) << c.Text << " -> " << why.toStdString();
        }
    }
}

TEST(ListenAddress, CommandLineTakesItOrCallsItBadUsage)
{
    const auto parse = [](std::initializer_list<const char *> AArgs) {
        QStringList args;
        for (const char *a : AArgs)
            args << QString::fromLatin1(a);
        return ParseAppCommandLine(args);
    };
    EXPECT_EQ(parse({"--status-listen", "9100"}).StatusListen, QStringLiteral("9100"));
    EXPECT_EQ(parse({"--status-listen=0.0.0.0:9100"}).StatusListen, QStringLiteral("0.0.0.0:9100"));
    EXPECT_EQ(parse({"--data-dir", "d", "--status-listen", "[::1]:80"}).Command, acRun);
    EXPECT_TRUE(parse({"--data-dir", "d"}).StatusListen.isEmpty());
    for (const auto &bad : {parse({"--status-listen"}), parse({"--status-listen="}), parse({"--status-listen", "x"}),
                            parse({"--status-listen", "70000"}), parse({"--status-listen=host:1"})}) {
        EXPECT_EQ(bad.Command, acBadUsage);
        EXPECT_TRUE(bad.Error.startsWith(QStringLiteral("--status-listen"))) << bad.Error.toStdString();
    }
    EXPECT_TRUE(AppUsageText().contains(QStringLiteral("--status-listen [ADDR:]PORT")));
}
