#include "common/AppPaths.h"
#include "common/AppPlatform.h"
#include "common/AppPlatformLinux.h"
#include "common/AppWindowPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Sets an environment variable for the lifetime of the object.
class TEnvGuard
{
public:
    TEnvGuard(const char *AName, const QByteArray &AValue)
        : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName))
    {
        qputenv(AName, AValue);
    }
    ~TEnvGuard()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

QString ReadText(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// ---- version text ----

struct TVersionCase
{
    const char *Format;
    const char *Expected;
};

TEST(VersionText, FormatsTheFourNumbersInOrder)
{
    const TVersionCase cases[] = {
        {"%d.%d.%d.%d", "1.20.3.456"},
        {"v%d.%d", "v1.20"},
        {"%d%%", "1%"},
        {"%s-%d", "%s-1"},                   // only %d is understood
        {"%d.%d.%d.%d.%d", "1.20.3.456.%d"}, // a fifth %d has no number
        {"end%", "end%"},
        {"", ""},
    };
    for (const TVersionCase &c : cases)
        EXPECT_EQ(FormatVersionText(QString::fromLatin1(c.Format), 1, 20, 3, 456), QString::fromLatin1(c.Expected))
            << c.Format;
}

TEST(VersionText, UsesTheCompiledInProjectVersion)
{
    const QString expected = QStringLiteral("%1.%2.%3.%4")
                                 .arg(QS_VERSION_MAJOR + 0)
                                 .arg(QS_VERSION_MINOR + 0)
                                 .arg(QS_VERSION_PATCH + 0)
                                 .arg(QS_VERSION_TWEAK + 0);
    EXPECT_EQ(GetFileVersionText(QStringLiteral("%d.%d.%d.%d")), expected);
    EXPECT_EQ(QStringLiteral("Ver: ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")),
              QStringLiteral("Ver: ") + expected);
}

// ---- autorun ----

class AutoRunTest : public ::testing::Test
{
protected:
    QTemporaryDir FConfig;
    TEnvGuard FEnv{"XDG_CONFIG_HOME", FConfig.path().toLocal8Bit()};
    const QString FName = QStringLiteral("Quintrel Scheduler");

    QString EntryPath() const { return FConfig.path() + QStringLiteral("/autostart/Quintrel Scheduler.desktop"); }
};

TEST_F(AutoRunTest, EnableWritesTheDesktopEntryAndDisableRemovesIt)
{
    ASSERT_EQ(AutostartEntryPath(FName), EntryPath());
    SetAutoRun(FName, true);
    ASSERT_TRUE(QFile::exists(EntryPath()));
    const QString text = ReadText(EntryPath());
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Quintrel Scheduler")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + DesktopExecArgument(QCoreApplication::applicationFilePath())))
        << text.toStdString();

    // Enabling again rewrites the same entry.
    SetAutoRun(FName, true);
    EXPECT_EQ(ReadText(EntryPath()), text);
    EXPECT_EQ(QDir(FConfig.path() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);

    SetAutoRun(FName, false);
    EXPECT_FALSE(QFile::exists(EntryPath()));
    SetAutoRun(FName, false); // nothing to remove: silent
    EXPECT_FALSE(QFile::exists(EntryPath()));
}

TEST_F(AutoRunTest, EmptyOrEscapingNamesDoNothing)
{
    SetAutoRun(QString(), true);
    SetAutoRun(QStringLiteral("../outside"), true);
    SetAutoRun(QStringLiteral(".."), true);
    EXPECT_FALSE(QFile::exists(FConfig.path() + QStringLiteral("/autostart")));
    EXPECT_FALSE(QFile::exists(FConfig.path() + QStringLiteral("/outside.desktop")));
}

TEST_F(AutoRunTest, UnwritableConfigFolderFailsSilently)
{
    // "autostart" is a file here, so the folder cannot be made.
    QFile blocker(FConfig.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetAutoRun(FName, true);
    EXPECT_FALSE(QFile::exists(EntryPath()));
}

TEST(AutoRunExec, ProgramPathIsQuotedAndEscapedForTheEntry)
{
    const struct
    {
        QString Path;
        QString Expected;
    } cases[] = {
        {QStringLiteral("/opt/qs/quintrel-scheduler"), QStringLiteral("\"/opt/qs/quintrel-scheduler\"")},
        {QStringLiteral("/opt/my apps/qs"), QStringLiteral("\"/opt/my apps/qs\"")},
        {QStringLiteral("/a$b`c"), QStringLiteral("\"/a\\\\$b\\\\`c\"")},
        {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/100%/qs"), QStringLiteral("\"/100%%/qs\"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopExecArgument(c.Path), c.Expected) << c.Path.toStdString();
}

// ---- data folder ----

class DataFolderTest : public ::testing::Test
{
protected:
    QTemporaryDir FUserData;
    TEnvGuard FEnv{"XDG_DATA_HOME", FUserData.path().toLocal8Bit()};
    void TearDown() override { SetAppDataRoot(QString()); }
};

TEST_F(DataFolderTest, WritableProgramFolderHoldsTheFiles)
{
    QTemporaryDir program;
    EXPECT_TRUE(IsFolderWritable(program.path()));
    EXPECT_EQ(ChooseAppDataRoot(program.path()), QDir::cleanPath(program.path()));
    // No probe file is left behind.
    EXPECT_TRUE(QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(DataFolderTest, ReadOnlyProgramFolderFallsBackToTheUserFolder)
{
    const QString userRoot = FUserData.path() + QStringLiteral("/NOLT Broadcast/Quintrel Scheduler");
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), userRoot);

    QStringList readOnly{QStringLiteral("/proc")}; // not writable even for root
    QTemporaryDir program;
    if (::geteuid() != 0) {
        QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner);
        readOnly << program.path();
    }
    readOnly << program.path() + QStringLiteral("/missing");
    for (const QString &dir : readOnly) {
        EXPECT_FALSE(IsFolderWritable(dir)) << dir.toStdString();
        EXPECT_EQ(ChooseAppDataRoot(dir), userRoot) << dir.toStdString();
    }
    QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// Makes ARel (and its parents) below ARoot; a trailing "*" makes a plain file instead of a folder.
void MakeEntry(const QString &ARoot, const QString &ARel)
{
    if (ARel.endsWith(u'*')) {
        const QString path = ARoot + u'/' + ARel.chopped(1);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return;
    }
    ASSERT_TRUE(QDir().mkpath(ARoot + u'/' + ARel));
}

} // namespace

TEST_F(DataFolderTest, InstalledProgramNeverKeepsDataBesideItself)
{
    const QString userRoot = FUserData.path() + QStringLiteral("/NOLT Broadcast/Quintrel Scheduler");
    // Each case is a fresh tree: the folders it makes, the program folder, whether that is an installed copy.
    const struct
    {
        QStringList Make;
        QString ProgramDir;
        bool Installed;
    } cases[] = {
        // "cmake --install --prefix" or a package: the prefix's share folder marks the copy as installed,
        // even though this (root's) process may write to its bin folder.
        {{QStringLiteral("usr/bin"), QStringLiteral("usr/share/quintrel-scheduler/help")},
         QStringLiteral("usr/bin"),
         true},
        {{QStringLiteral("opt/qs/bin/"), QStringLiteral("opt/qs/share/quintrel-scheduler")},
         QStringLiteral("opt/qs/bin/"),
         true},
        // The build tree and portable copies hold no such folder.
        {{QStringLiteral("build/bin/help")}, QStringLiteral("build/bin"), false},
        {{QStringLiteral("qs/bin"), QStringLiteral("qs/share/other-program")}, QStringLiteral("qs/bin"), false},
        {{QStringLiteral("qs/bin"), QStringLiteral("qs/share/quintrel-scheduler*")}, QStringLiteral("qs/bin"), false},
        // Only a folder named "bin" belongs to a prefix.
        {{QStringLiteral("qs/program"), QStringLiteral("qs/share/quintrel-scheduler")},
         QStringLiteral("qs/program"),
         false},
    };
    for (const auto &c : cases) {
        QTemporaryDir tree;
        for (const QString &rel : c.Make)
            MakeEntry(tree.path(), rel);
        const QString program = tree.path() + u'/' + c.ProgramDir;
        SCOPED_TRACE(c.ProgramDir.toStdString());
        ASSERT_TRUE(IsFolderWritable(program));
        EXPECT_EQ(IsInstalledProgramDir(program), c.Installed);
        EXPECT_EQ(ChooseAppDataRoot(program).toStdString(),
                  (c.Installed ? userRoot : QDir::cleanPath(program)).toStdString());
        // A link to the folder is judged as the folder itself.
        const QString link = tree.path() + QStringLiteral("/link");
        ASSERT_TRUE(QFile::link(program, link));
        EXPECT_EQ(IsInstalledProgramDir(link), c.Installed);
    }

    // System program folders never take data, whoever runs the program (root may write to them).
    for (const char *system : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin"}) {
        const QString dir = QLatin1String(system);
        SCOPED_TRACE(system);
        EXPECT_TRUE(IsInstalledProgramDir(dir));
        EXPECT_EQ(ChooseAppDataRoot(dir).toStdString(), userRoot.toStdString());
    }
    EXPECT_FALSE(IsInstalledProgramDir(QString()));
}

TEST(HelpFile, FoundBesideTheProgramOrInTheInstalledShareFolder)
{
    const QString beside = QStringLiteral("prefix/bin/help/index.html");
    const QString shared = QStringLiteral("prefix/share/quintrel-scheduler/help/index.html");
    const struct
    {
        QStringList Make;
        QString Program;
        QString Expected;
    } cases[] = {
        {{shared + u'*'}, QStringLiteral("prefix/bin/quintrel-scheduler"), shared},
        {{beside + u'*', shared + u'*'}, QStringLiteral("prefix/bin/quintrel-scheduler"), beside},
        // Nothing found: the path searched first, for the message and the log.
        {{QStringLiteral("prefix/bin")}, QStringLiteral("prefix/bin/quintrel-scheduler"), beside},
        {{QStringLiteral("prefix/share/quintrel-scheduler/help")},
         QStringLiteral("prefix/bin/quintrel-scheduler"),
         beside},
        {{QStringLiteral("prefix/program/x"), shared + u'*'},
         QStringLiteral("prefix/program/quintrel-scheduler"),
         QStringLiteral("prefix/program/help/index.html")},
    };
    for (const auto &c : cases) {
        QTemporaryDir tree;
        for (const QString &rel : c.Make)
            MakeEntry(tree.path(), rel);
        SCOPED_TRACE(c.Expected.toStdString());
        EXPECT_EQ(PlatformHelpFilePath(tree.path() + u'/' + c.Program).toStdString(),
                  (tree.path() + u'/' + c.Expected).toStdString());
    }
}

TEST_F(DataFolderTest, RootIsDecidedOnceAndCanBeFixedForTests)
{
    // The test program lives in the (writable) build tree.
    EXPECT_EQ(AppDataRoot(), QDir::cleanPath(QCoreApplication::applicationDirPath()));

    QTemporaryDir fixed;
    SetAppDataRoot(fixed.path());
    EXPECT_EQ(AppDataRoot(), QDir::cleanPath(fixed.path()));
    const struct
    {
        QString Dir;
        const char *Name;
    } subs[] = {{AppConfDir(), "conf"}, {AppLogsDir(), "logs"}, {AppBackupDir(), "backup"}};
    for (const auto &s : subs) {
        EXPECT_EQ(s.Dir, fixed.path() + u'/' + QLatin1String(s.Name) + u'/');
        EXPECT_TRUE(QFileInfo(s.Dir).isDir()) << s.Name;
    }
    SetAppDataRoot(QString());
    EXPECT_EQ(AppDataRoot(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

// ---- window placement ----

namespace {

const QSize MIN_SIZE(950, 600);
const QRect SCREEN(0, 0, 1920, 1080);

} // namespace

TEST(WindowPlacement, ApplyTable)
{
    const struct
    {
        const char *Name;
        TWindowPlacement Placement;
        QSize Current;
        bool MaximizedNow;
        QRect Screen;
        bool SetSize;
        QSize Size;
        bool SetPos;
        QPoint Pos;
        bool Maximized;
    } cases[] = {
        {"all -1: minimum size, centred",
         {-1, -1, -1, -1, false},
         {1000, 700},
         false,
         SCREEN,
         true,
         {950, 600},
         true,
         {485, 240},
         false},
        {"stored values",
         {10, 20, 1200, 800, false},
         {950, 600},
         false,
         SCREEN,
         true,
         {1200, 800},
         true,
         {10, 20},
         false},
        {"centred with the new size",
         {-1, -1, 1200, 800, false},
         {950, 600},
         false,
         SCREEN,
         true,
         {1200, 800},
         true,
         {360, 140},
         false},
        {"only X centred",
         {-1, 7, 1000, 700, false},
         {950, 600},
         false,
         SCREEN,
         true,
         {1000, 700},
         true,
         {460, 7},
         false},
        {"below the minimum",
         {5, 5, 800, 500, false},
         {950, 600},
         false,
         SCREEN,
         true,
         {950, 600},
         true,
         {5, 5},
         false},
        {"maximised: size untouched, centred with the current size",
         {-1, -1, -1, -1, true},
         {1000, 700},
         false,
         SCREEN,
         false,
         {},
         true,
         {460, 190},
         true},
        {"already maximised: position untouched",
         {10, 20, 1200, 800, false},
         {1920, 1080},
         true,
         SCREEN,
         true,
         {1200, 800},
         false,
         {},
         false},
        {"second screen",
         {-1, -1, -1, -1, false},
         {950, 600},
         false,
         QRect(1920, 0, 1280, 1024),
         true,
         {950, 600},
         true,
         {1920 + 165, 212},
         false},
        {"odd remainder rounds down",
         {-1, -1, -1, -1, false},
         {950, 600},
         false,
         QRect(0, 0, 1921, 1081),
         true,
         {950, 600},
         true,
         {485, 240},
         false},
    };
    for (const auto &c : cases) {
        const TPlacementPlan plan = PlanWindowPlacement(c.Placement, c.Current, c.MaximizedNow, MIN_SIZE, c.Screen);
        EXPECT_EQ(plan.SetSize, c.SetSize) << c.Name;
        if (c.SetSize) {
            EXPECT_EQ(plan.Size, c.Size) << c.Name;
        }
        EXPECT_EQ(plan.SetPos, c.SetPos) << c.Name;
        if (c.SetPos) {
            EXPECT_EQ(plan.Pos, c.Pos) << c.Name;
        }
        EXPECT_EQ(plan.Maximized, c.Maximized) << c.Name;
    }
}

TEST(WindowPlacement, CaptureAndRoundTrip)
{
    EXPECT_EQ(CaptureWindowPlacement(QPoint(3, 4), QSize(1920, 1080), true), (TWindowPlacement{-1, -1, -1, -1, true}));
    const TWindowPlacement normal = CaptureWindowPlacement(QPoint(30, 40), QSize(1000, 650), false);
    EXPECT_EQ(normal, (TWindowPlacement{30, 40, 1000, 650, false}));

    const TPlacementPlan plan = PlanWindowPlacement(normal, QSize(950, 600), false, MIN_SIZE, SCREEN);
    EXPECT_EQ(plan.Pos, QPoint(30, 40));
    EXPECT_EQ(plan.Size, QSize(1000, 650));
    EXPECT_FALSE(plan.Maximized);
}
