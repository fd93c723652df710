#include "common/AppCommandLine.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

QString L(const char *AText)
{
    return QString::fromLatin1(AText);
}

} // namespace

TEST(AppCommandLine, ParseTable)
{
    const struct
    {
        QStringList Args;
        TAppCommand Command;
        const char *DataDir;
        const char *Platform;
        const char *Error;
    } cases[] = {
        {{}, acRun, "", "", ""},
        {{L("--data-dir"), L("/srv/qs")}, acRun, "/srv/qs", "", ""},
        {{L("--data-dir=/srv/qs")}, acRun, "/srv/qs", "", ""},
        {{L("-platform"), L("offscreen"), L("--data-dir"), L("d")}, acRun, "d", "offscreen", ""},
        {{L("--platform=xcb")}, acRun, "", "xcb", ""},
        {{L("--help")}, acHelp, "", "", ""},
        {{L("--data-dir"), L("d"), L("-h")}, acHelp, "d", "", ""},
        {{L("--version")}, acVersion, "", "", ""},
        {{L("-v")}, acVersion, "", "", ""},
        {{L("--data-dir")}, acBadUsage, "", "", "--data-dir needs a value"},
        {{L("--data-dir=")}, acBadUsage, "", "", "--data-dir needs a value"},
        {{L("--verbose")}, acBadUsage, "", "", "unknown option --verbose"},
        {{L("--verbose"), L("--help")}, acBadUsage, "", "", "unknown option --verbose"},
        {{L("-")}, acBadUsage, "", "", "unknown option -"},
        {{L("tavisk.fdb")}, acBadUsage, "", "", "unexpected argument tavisk.fdb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        const TAppCommandLine cl = ParseAppCommandLine(c.Args);
        EXPECT_EQ(cl.Command, c.Command);
        EXPECT_EQ(cl.DataDir, L(c.DataDir));
        EXPECT_EQ(cl.Platform, L(c.Platform));
        EXPECT_EQ(cl.Error, L(c.Error));
    }
}

TEST(AppCommandLine, MissingDisplayTable)
{
    const struct
    {
        const char *Display;
        const char *Wayland;
        const char *QpaEnv;
        const char *PlatformArg;
        bool Missing;
    } cases[] = {
        {"", "", "", "", true},
        {":0", "", "", "", false},
        {"", "wayland-0", "", "", false},
        {"", "", "offscreen", "", false},
        {"", "", "minimal", "", false},
        {"", "", "vnc:size=800x600", "", false},
        {"", "", "xcb", "", true},
        {"", "", "wayland", "", true},
        {"", "", "wayland;xcb", "", true},
        {":1", "", "wayland;xcb", "", false},
        {"", "w", "xcb", "", true},
        {"", "", "", "offscreen", false},
        {"", "", "offscreen", "xcb", true}, // the argument wins over the environment
        {":0", "", "", "xcb", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Display) + "|" + c.Wayland + "|" + c.QpaEnv + "|" + c.PlatformArg);
        const QHash<QString, QString> env{{L("DISPLAY"), L(c.Display)},
                                          {L("WAYLAND_DISPLAY"), L(c.Wayland)},
                                          {L("QT_QPA_PLATFORM"), L(c.QpaEnv)}};
        const QString reason = MissingDisplayReason([&env](const char *AName) { return env.value(L(AName)); },
                                                    L(c.PlatformArg));
        EXPECT_EQ(reason, c.Missing ? L(NO_DISPLAY_TEXT) : QString());
    }
}

TEST(AppCommandLine, VersionTextIsTheAboutBoxLine)
{
    EXPECT_EQ(AppVersionText(), QStringLiteral("Quintrel Scheduler\nSoftware Version: %1.%2.%3.%4\n")
                                    .arg(QS_VERSION_MAJOR)
                                    .arg(QS_VERSION_MINOR)
                                    .arg(QS_VERSION_PATCH)
                                    .arg(QS_VERSION_TWEAK));
}
