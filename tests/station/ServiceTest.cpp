// The headless service as a station runs it: the real program on a data folder with simulated
// encoders, without a display, ended by a signal.

#include "../status/StatusClient.h"
#include "../support/DayLogs.h"
#include "../support/RunProgram.h"
#include "../support/SimRecords.h"

#include "SimHarness.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DBModule.h"
#include "scheduler/EventEntry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString ServiceProgram()
{
    return QStringLiteral(QS_BIN_DIR "/quintrel-schedulerd");
}

// Nothing that could lead the program to a window system.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

TEST(ServiceProgram, LinksNoWindowSystemLibrary)
{
    const testrun::TRun ldd = testrun::RunProgram(u"ldd"_s, {ServiceProgram()});
    ASSERT_EQ(ldd.Exit, 0) << ldd.Err.toStdString();
    // The list is the program's own: it links the core of Qt and nothing that draws.
    EXPECT_TRUE(ldd.Out.contains(u"libQt6Core.so"_s)) << ldd.Out.toStdString();
    EXPECT_FALSE(ldd.Out.contains(u"libQt6Widgets"_s)) << ldd.Out.toStdString();
    EXPECT_FALSE(ldd.Out.contains(u"libQt6Gui"_s)) << ldd.Out.toStdString();
}

TEST(ServiceProgram, HelpVersionAndBadArguments)
{
    const testrun::TRun help = testrun::RunProgram(ServiceProgram(), {u"--help"_s}, NoDisplay());
    EXPECT_EQ(help.Exit, 0);
    EXPECT_TRUE(help.Out.startsWith(u"Usage: quintrel-schedulerd"_s)) << help.Out.toStdString();
    const testrun::TRun version = testrun::RunProgram(ServiceProgram(), {u"--version"_s}, NoDisplay());
    EXPECT_EQ(version.Exit, 0);
    EXPECT_TRUE(version.Out.contains(u"Software Version: "_s)) << version.Out.toStdString();
    // The desktop program's window system option means nothing here.
    for (const QStringList &args : {QStringList{u"-platform"_s, u"offscreen"_s},
                                    QStringList{u"--status-listen"_s, u"x"_s}, QStringList{u"--data-dir"_s}}) {
        const testrun::TRun bad = testrun::RunProgram(ServiceProgram(), args, NoDisplay());
        EXPECT_EQ(bad.Exit, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(bad.Err.contains(u"Usage: quintrel-schedulerd"_s)) << bad.Err.toStdString();
    }
}

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FRoot.isValid()); }
    void TearDown() override
    {
        if (FService.state() != QProcess::NotRunning) {
            FService.kill();
            FService.waitForFinished();
        }
    }

    // One enabled group with a device per simulated encoder, whose defaults say "DEFAULTS", and one
    // event of the group that starts at the first whole minute at least AStartIn seconds from now
    // (events start on the minute) and lasts ten minutes.
    void Seed(int AStartIn)
    {
        FSim = std::make_unique<encsim::TSimHarness>(2);
        TDBM db(FRoot.path());
        ASSERT_TRUE(db.Compatible());
        auto *rack = new TGroupDescriptor{0, true, u"Rack"_s};
        db.AddGroup(rack);
        testrun::AddSimRecords(db, *rack, *FSim);
        // Wall-clock time, as the service keeps it: an event that begins after midnight belongs to
        // the next day.
        QDateTime start = QDateTime::currentDateTime().addSecs(AStartIn + 59);
        start.setTime(QTime(start.time().hour(), start.time().minute()));
        const int minute = start.time().msecsSinceStartOfDay() / 60000;
        const int stopMinute = std::min(minute + 10, 24 * 60 - 1);
        FEvent = std::make_unique<TEventEntry>(nullptr, -1);
        FEvent->SetGID(qint32(rack->ID));
        FEvent->SetDay(quint8(start.date().dayOfWeek() - 1));
        FEvent->SetStopTime(EventTime::Encode(stopMinute / 60, stopMinute % 60, 30));
        FEvent->SetStartTime(EventTime::Encode(minute / 60, minute % 60, 0));
        FEvent->SetEnabled(true);
        const QByteArray ps("EVENT 01");
        std::copy(ps.begin(), ps.end(), FEvent->FPS.begin());
        db.InsertEvent(FEvent.get(), {});
        FStart = start;
    }
    void StartService(const QStringList &AExtra = {})
    {
        FService.setProcessEnvironment(NoDisplay());
        FService.start(ServiceProgram(), QStringList{u"--data-dir"_s, FRoot.path()} + AExtra);
        ASSERT_TRUE(FService.waitForStarted(10000));
    }
    std::string OnAirPS(int AIndex) const { return FSim->OnAir(AIndex).PS; }
    bool Both(const std::string &APS) const { return OnAirPS(0) == APS && OnAirPS(1) == APS; }
    QString MainLog() const { return testrun::DayLogs(FRoot.path(), u"MAIN.log"_s); }
    std::string Said()
    {
        return (u"stderr: "_s + QString::fromLocal8Bit(FService.readAllStandardError()) + u"\nMAIN.log:\n"_s +
                MainLog())
            .toStdString();
    }

    QTemporaryDir FRoot;
    std::unique_ptr<encsim::TSimHarness> FSim;
    std::unique_ptr<TEventEntry> FEvent; // the repository writes its events back and leaves them to us
    QDateTime FStart;                    // when the event begins
    QProcess FService;
};

TEST_F(ServiceTest, PutsADueEventOnAirServesMetricsAndSendsTheDefaultsOnSigterm)
{
    Seed(5);
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    StartService({u"--status-listen"_s, u"127.0.0.1:"_s + QString::number(port)});

    // The start sends the defaults; the event follows at its minute, not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Both("DEFAULTS"); }, 30000)) << Said();
    ASSERT_LT(QDateTime::currentDateTime(), FStart) << "the defaults took the whole lead";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Both("EVENT 01"); }, 90000)) << Said();
    EXPECT_GE(QDateTime::currentDateTime(), FStart);

    QNetworkAccessManager nam;
    const statustest::THttpAnswer metrics = statustest::HttpRequest(nam, "GET", port, u"/metrics"_s);
    EXPECT_EQ(metrics.Status, 200);
    EXPECT_TRUE(metrics.Body.contains("127.0.0.1")) << metrics.Body.toStdString();
    const statustest::THttpAnswer health = statustest::HttpRequest(nam, "GET", port, u"/healthz"_s);
    EXPECT_EQ(health.Status, 200) << health.Body.toStdString();

    // A second copy on the same folder is refused, and leaves the first alone.
    const testrun::TRun second = testrun::RunProgram(ServiceProgram(), {u"--data-dir"_s, FRoot.path()}, NoDisplay());
    EXPECT_EQ(second.Exit, 1);
    EXPECT_TRUE(second.Err.contains(u"in use by another running copy"_s)) << second.Err.toStdString();
    EXPECT_EQ(FService.state(), QProcess::Running);

    ::kill(pid_t(FService.processId()), SIGTERM);
    ASSERT_TRUE(FService.waitForFinished(60000)) << Said();
    EXPECT_EQ(FService.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FService.exitCode(), 0) << Said();
    EXPECT_TRUE(Both("DEFAULTS")) << OnAirPS(0) << " " << OnAirPS(1);
    const QString log = MainLog();
    EXPECT_TRUE(log.contains(u"Status endpoint listening on http://127.0.0.1:"_s + QString::number(port)))
        << log.toStdString();
    EXPECT_LT(log.indexOf(u"Started"_s), log.indexOf(u"Stopped"_s)) << log.toStdString();
}

TEST_F(ServiceTest, SighupWritesALineAndKeepsRunning)
{
    Seed(3600);
    StartService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainLog().contains(u"Started"_s); }, 30000)) << Said();
    ::kill(pid_t(FService.processId()), SIGHUP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MainLog().contains(u"SIGHUP: log files reopened"_s); }, 10000)) << Said();
    EXPECT_EQ(FService.state(), QProcess::Running);
    ::kill(pid_t(FService.processId()), SIGINT);
    ASSERT_TRUE(FService.waitForFinished(60000)) << Said();
    EXPECT_EQ(FService.exitCode(), 0) << Said();
}

} // namespace
