// Option handling of every executable: help, version, unknown options and bad values, with the
// exit codes a script relies on.

#include "SimHarness.h"
#include "../support/RunProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testrun::RunProgram;
using testrun::TRun;

QString Bin(const char *AName)
{
    return QStringLiteral(QS_BIN_DIR "/") + QLatin1String(AName);
}

// No window system at all: what a server shell or a CI job without xvfb has.
QProcessEnvironment NoDisplayEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

struct TOptionCase
{
    const char *Program;
    QStringList Args;
    int Exit;
    const char *Out; // must appear on stdout ("" = stdout empty)
    const char *Err; // must appear on stderr ("" = no expectation)
};

void RunCases(const std::vector<TOptionCase> &ACases, const QProcessEnvironment &AEnv = NoDisplayEnv())
{
    for (const TOptionCase &c : ACases) {
        SCOPED_TRACE(std::string(c.Program) + " " + c.Args.join(u' ').toStdString());
        QTemporaryDir work;
        const TRun r = RunProgram(Bin(c.Program), c.Args, AEnv, work.path());
        EXPECT_EQ(r.Exit, c.Exit) << r.Out.toStdString() << r.Err.toStdString();
        if (*c.Out) {
            EXPECT_TRUE(r.Out.contains(QString::fromUtf8(c.Out))) << r.Out.toStdString();
        } else {
            EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        }
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Err))) << r.Err.toStdString();
        // No option ever turns into a file name.
        EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

const QString VERSION_LINE = QStringLiteral("Software Version: %1.%2.%3.%4\n")
                                 .arg(QS_VERSION_MAJOR)
                                 .arg(QS_VERSION_MINOR)
                                 .arg(QS_VERSION_PATCH)
                                 .arg(QS_VERSION_TWEAK);

TEST(ProgramOptions, Table)
{
    const std::string version = VERSION_LINE.toStdString();
    RunCases({
        {"quintrel-scheduler", {QStringLiteral("--help")}, 0, "Usage: quintrel-scheduler [--data-dir DIR]", ""},
        {"quintrel-scheduler", {QStringLiteral("-h")}, 0, "--version", ""},
        {"quintrel-scheduler", {QStringLiteral("--version")}, 0, version.c_str(), ""},
        {"quintrel-scheduler", {QStringLiteral("--data-dir"), QStringLiteral("x"), QStringLiteral("--version")}, 0,
         "Quintrel Scheduler\n", ""},
        {"quintrel-scheduler", {QStringLiteral("--verbose")}, 2, "", "quintrel-scheduler: unknown option --verbose\nUsage:"},
        {"quintrel-scheduler", {QStringLiteral("-x")}, 2, "", "unknown option -x"},
        {"quintrel-scheduler", {QStringLiteral("file.fdb")}, 2, "", "unexpected argument file.fdb"},
        {"quintrel-scheduler", {QStringLiteral("--data-dir")}, 2, "", "--data-dir needs a value"},
        {"quintrel-scheduler", {QStringLiteral("--data-dir=")}, 2, "", "--data-dir needs a value"},
        {"quintrel-scheduler", {QStringLiteral("-platform")}, 2, "", "-platform needs a value"},
        // A display is needed only to run: checked before the toolkit starts and fails in its own words.
        {"quintrel-scheduler", {}, 2, "", "no display: set DISPLAY or run under xvfb-run\n"},
        {"quintrel-scheduler", {QStringLiteral("-platform"), QStringLiteral("xcb")}, 2, "", "no display:"},
        {"quintrel-scheduler", {QStringLiteral("-platform"), QStringLiteral("wayland")}, 2, "", "no display:"},
    });
}

TEST(ProgramOptions, MissingDisplayIsOneLine)
{
    QTemporaryDir work;
    const TRun r = RunProgram(Bin("quintrel-scheduler"), {}, NoDisplayEnv(), work.path());
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Err, QStringLiteral("no display: set DISPLAY or run under xvfb-run\n"));
    QProcessEnvironment xcbOnly = NoDisplayEnv();
    xcbOnly.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    EXPECT_EQ(RunProgram(Bin("quintrel-scheduler"), {}, xcbOnly, work.path()).Err, r.Err);
}

TEST(MkdbOptions, Table)
{
    RunCases({
        {"qs_mkdb", {QStringLiteral("--help")}, 0, "usage: qs_mkdb OUTPUT.fdb", ""},
        {"qs_mkdb", {QStringLiteral("-h")}, 0, "usage: qs_mkdb", ""},
        {"qs_mkdb", {}, 2, "", "qs_mkdb: no output file\nusage:"},
        {"qs_mkdb", {QStringLiteral("--verbose")}, 2, "", "qs_mkdb: unknown option --verbose\nusage:"},
        {"qs_mkdb", {QStringLiteral("out.fdb"), QStringLiteral("--force")}, 2, "", "unknown option --force"},
        {"qs_mkdb", {QStringLiteral("a.fdb"), QStringLiteral("00"), QStringLiteral("c")}, 2, "", "too many arguments"},
        {"qs_mkdb", {QStringLiteral("a.fdb"), QStringLiteral("xyz")}, 2, "", "32 hexadecimal digits"},
    });
}

TEST(EncoderSimOptions, Table)
{
    RunCases({
        {"encoder-sim", {QStringLiteral("--help")}, 0, "Usage: encoder-sim [options]", ""},
        {"encoder-sim", {QStringLiteral("--verbose")}, 2, "", "encoder-sim: unknown option \"--verbose\" (see --help)"},
        {"encoder-sim", {QStringLiteral("--verbose=1")}, 2, "", "unknown option \"--verbose\""},
        {"encoder-sim", {QStringLiteral("-v")}, 2, "", "unknown option \"-v\""},
        {"encoder-sim", {QStringLiteral("7000")}, 2, "", "unexpected argument \"7000\""},
        {"encoder-sim", {QStringLiteral("--port")}, 2, "", "--port needs a value"},
        {"encoder-sim", {QStringLiteral("--port"), QStringLiteral("70000")}, 2, "", "--port: expects a TCP port"},
        {"encoder-sim", {QStringLiteral("--count"), QStringLiteral("0")}, 2, "", "--count: expects 1..60000"},
        {"encoder-sim", {QStringLiteral("--close-after"), QStringLiteral("0:x")}, 2, "", "expects a frame count"},
        {"encoder-sim", {QStringLiteral("--rds-off"), QStringLiteral("one")}, 2, "", "must be \"all\", N or N-M"},
        // Faults aimed past the last encoder, whichever side of --count they stand on.
        {"encoder-sim", {QStringLiteral("--close-after"), QStringLiteral("1:3")}, 2, "",
         "--close-after: there is no encoder 1 (--count 1 makes encoders 0..0)"},
        {"encoder-sim", {QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--rds-off"), QStringLiteral("1-3")},
         2, "", "--rds-off: there is no encoder 3"},
        {"encoder-sim", {QStringLiteral("--delay"), QStringLiteral("5:10"), QStringLiteral("--count"), QStringLiteral("5")},
         2, "", "there is no encoder 5"},
    });
}

TEST(UecpInspectOptions, Table)
{
    RunCases({
        {"uecp-inspect", {QStringLiteral("--help")}, 0, "usage: uecp-inspect HOST PORT", ""},
        {"uecp-inspect", {}, 2, "", "usage:"},
        {"uecp-inspect", {QStringLiteral("--verbose")}, 2, "", "unknown option --verbose"},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("--timeout")}, 2, "", "needs a value"},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("0")}, 2,
         "", "bad time limit \"0\""},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("2,5")},
         2, "", "bad time limit"},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("nan")},
         2, "", "bad time limit"},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("0")}, 2, "", "bad port \"0\""},
        {"uecp-inspect", {QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("x")}, 2, "", "unexpected argument x"},
    });
}

TEST(UecpInspectOptions, FractionalTimeLimit)
{
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.TimeoutAfter = 0; });
    const TRun r = RunProgram(Bin("uecp-inspect"), {QStringLiteral("127.0.0.1"), QString::number(sim.Port(0)),
                                                    QStringLiteral("--timeout"), QStringLiteral("0.5")});
    EXPECT_EQ(r.Exit, 3) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Time limit of 0.5 s reached"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("no outcome within 0.5 s"))) << r.Err.toStdString();
}

// The simulator started as a program: its start-up line names the faults in force, and its state
// dump tells the same RDS output state as its answers over UECP.
TEST(EncoderSimProgram, StartUpLineAndStateAgreeWithTheWire)
{
    QTemporaryDir dir;
    const QString portsFile = dir.filePath(QStringLiteral("ports"));
    QProcess sim;
    sim.start(Bin("encoder-sim"), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--count"),
                                   QStringLiteral("2"), QStringLiteral("--ports-file"), portsFile,
                                   QStringLiteral("--rds-off"), QStringLiteral("all"), QStringLiteral("--close-after"),
                                   QStringLiteral("1:40"), QStringLiteral("--state-at-exit")});
    ASSERT_TRUE(sim.waitForStarted(10000));
    sim.setReadChannel(QProcess::StandardError);
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains('\n'); ++i) {
        sim.waitForReadyRead(100);
        err += sim.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("; faults: rds-off all, close-after 1:40\n")) << err.toStdString();

    QFile ports(portsFile);
    ASSERT_TRUE(ports.open(QIODevice::ReadOnly));
    const QList<QByteArray> list = ports.readAll().split('\n');
    ASSERT_GE(list.size(), 1);
    const TRun r = RunProgram(Bin("uecp-inspect"), {QStringLiteral("127.0.0.1"), QString::fromLatin1(list[0]),
                                                    QStringLiteral("--json")});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Out.contains(QStringLiteral("\"rds_on\":false"))) << r.Out.toStdString();

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(30000));
    err += sim.readAllStandardError();
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(err.count("\"rds_on\":false"), 2) << err.toStdString();
    EXPECT_EQ(err.count("\"rds_on\":true"), 0) << err.toStdString();

}

} // namespace
