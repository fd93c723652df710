// The program's side of the endpoint: turning it on and off, a port that is taken, and the tray
// balloons about slow retry, fed from another thread as the scheduler feeds them.

#include "../status/StatusClient.h"
#include "../status/StatusTestUtil.h"
#include "../ui/MainFormFixture.h"

#include "app/GuiBalloonTray.h"
#include "app/GuiDialogs.h"
#include "status/StatusMonitor.h"
#include "status/StatusServer.h"
#include "ui/Settings.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace statustest;

namespace {

// Turns UTF-8 literals into QString, so titles and texts below compare exactly as written.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Listens on port 0 to learn a free loopback port. The probe closes when it leaves scope, leaving
// the port for the test to bind. If listening fails, serverPort gives 0.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Stands in for the scheduler thread's side: a hub, and the callback it would run after each picture.
class TFakeScheduler
{
public:
    // The hub the monitor reads from. Publish puts each new picture here before calling back.
    TSchedulerSnapshotHub Hub;

    // The monitor subscribes through this. An empty function clears the subscription, which is
    // what the monitor leaves behind once destroyed, as the GoingAway test checks.
    void SetOnSnapshot(std::function<void()> AOnPublished)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FOnPublished = std::move(AOnPublished);
    }
    // As the scheduler does: publish, then run the callback in the publishing thread.
    void Publish(const TSchedulerSnapshot &ASnapshot)
    {
        Hub.Publish(std::make_shared<TSchedulerSnapshot>(ASnapshot));
        // The callback is copied under the lock and called outside it. A callback that subscribes
        // or unsubscribes cannot deadlock on FLock, and a concurrent change affects only later
        // publishes.
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> guard(FLock);
            f = FOnPublished;
        }
        if (f)
            f();
    }
    // True while a non-empty callback is set.
    bool Subscribed()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return bool(FOnPublished);
    }

private:
    // Guards FOnPublished between the publishing thread and the test thread.
    std::mutex FLock;
    std::function<void()> FOnPublished;
};

class StatusMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearShownBalloons(); }
    void TearDown() override
    {
        Monitor.reset();
        ClearShownBalloons();
    }
    void Create(TSlowRetryAlerts::TOptions AOptions = {})
    {
        Monitor = std::make_unique<TStatusMonitor>(
            Scheduler.Hub, [this](std::function<void()> F) { Scheduler.SetOnSnapshot(std::move(F)); }, S("9.9.9.9"),
            [this](const QString &ALine) { Log << ALine; },
            [](const QString &ATitle, const QString &AText, bool AWarning) {
                ShowTrayBalloon(nullptr, ATitle, AText, AWarning);
            },
            std::function<qint64()>(), AOptions);
    }
    static TSchedulerSnapshot Picture(int ACount, int ASlow)
    {
        QList<TDeviceSnapshot> devices;
        for (int i = 1; i <= ACount; ++i) {
            TDeviceSnapshot d = Device(quint32(i), S("G"), S("Enc") + QString::number(i), S("10.0.0.1"), 4000 + i);
            devices << (i <= ASlow ? InSlowRetry(d, 5, 0) : Confirmed(d, Noon));
        }
        // Taken is the real current time, so every picture is fresh.
        return Running(QDateTime::currentMSecsSinceEpoch(), devices);
    }

    TFakeScheduler Scheduler;
    QStringList Log;
    std::unique_ptr<TStatusMonitor> Monitor;
};

} // namespace

// Fifty devices enter slow retry one picture at a time, from a thread other than the test's. With
// these options the monitor must merge them into a single alert, a single log line and a single
// balloon.
TEST_F(StatusMonitorTest, FiftyDevicesIntoSlowRetryFromTheSchedulerThreadGiveOneBalloonAndOneLogLine)
{
    Create({100, 400, 3});
    EXPECT_TRUE(Scheduler.Subscribed());
    // Callbacks run on this thread, as they would on the scheduler's. Anything the monitor shows
    // must therefore be carried over to the GUI side.
    std::thread scheduler([this] {
        Scheduler.Publish(Picture(60, 0));
        // One device after the other, each its own picture, as the batch's links give up.
        for (int slow = 1; slow <= 50; ++slow)
            Scheduler.Publish(Picture(60, slow));
    });
    // All 51 pictures are published once join returns, but the balloon can still be pending, hence
    // the wait that follows.
    scheduler.join();
    ASSERT_TRUE(SpinUntil([] { return !ShownBalloons().isEmpty(); }, 5000));
    // Nothing more comes of it.
    SpinUntil([] { return false; }, 800);
    ASSERT_EQ(ShownBalloons().size(), 1);
    const TShownBalloon b = ShownBalloons().front();
    EXPECT_EQ(b.Title, S("Encoders in slow retry"));
    // The text opens with the count and then the first slow device as group / name (address:port).
    // Enc1 is slow in every picture.
    EXPECT_TRUE(b.Text.startsWith(S("50 encoders do not answer: G / Enc1 (10.0.0.1:4001)"))) << b.Text.toStdString();
    EXPECT_EQ(b.Target, S("TrayIcon"));
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log.front().startsWith(S("Encoders in slow retry: 50 encoders do not answer:")))
        << Log.front().toStdString();

    // They come back: one more balloon, after the gap.
    Scheduler.Publish(Picture(60, 0));
    ASSERT_TRUE(SpinUntil([] { return ShownBalloons().size() == 2; }, 5000));
    EXPECT_EQ(ShownBalloons().back().Title, S("Encoders back"));
    EXPECT_EQ(Log.size(), 2);
}

TEST_F(StatusMonitorTest, TurningTheEndpointOnMovingItAndOff)
{
    Create();
    Scheduler.Publish(Picture(2, 0));
    const quint16 port = FreePort();
    ASSERT_TRUE(Monitor->Apply(QString::number(port)));
    ASSERT_NE(Monitor->Server(), nullptr);
    EXPECT_EQ(Monitor->Server()->Bound().Text(), S("127.0.0.1:") + QString::number(port));
    // The running picture published above is fresh, so health answers 200.
    EXPECT_EQ(RawRequest(port, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n").Status(), 200);
    const TRawAnswer metrics = RawRequest(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    // The version passed to the monitor appears as the build label.
    EXPECT_TRUE(metrics.Bytes.contains("qs_build_info{version=\"9.9.9.9\"} 1\n"));
    ASSERT_EQ(Log.size(), 1);
    EXPECT_EQ(Log.back(), S("Status endpoint listening on http://127.0.0.1:") + QString::number(port) +
                              S(" (/metrics, /status, /healthz)"));

    // The same text again changes nothing; another one moves it.
    EXPECT_TRUE(Monitor->Apply(QString::number(port)));
    EXPECT_EQ(Log.size(), 1);
    const quint16 other = FreePort();
    // The host:port form moves the endpoint. The old listener is closed, so the old port gets no
    // answer.
    ASSERT_TRUE(Monitor->Apply(S("127.0.0.1:") + QString::number(other)));
    EXPECT_EQ(RawRequest(other, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n").Status(), 200);
    // Status 0 means no HTTP answer came within the shorter wait passed.
    EXPECT_EQ(RawRequest(port, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 1000).Status(), 0);

    // Empty text turns the endpoint off. There is no server, a stop line is logged and no balloon
    // appears, because nothing failed.
    EXPECT_TRUE(Monitor->Apply(QString()));
    EXPECT_EQ(Monitor->Server(), nullptr);
    EXPECT_EQ(Log.back(), S("Status endpoint stopped"));
    EXPECT_TRUE(ShownBalloons().isEmpty());
}

TEST_F(StatusMonitorTest, APortInUseIsOneLogLineAndABalloonAndTheProgramRunsOn)
{
    Create();
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const QString text = QString::number(occupant.serverPort());
    // Apply returns false when the bind fails and keeps no server.
    EXPECT_FALSE(Monitor->Apply(text));
    EXPECT_EQ(Monitor->Server(), nullptr);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log.front().startsWith(S("Status endpoint: cannot listen on 127.0.0.1:") + text + S(": ")))
        << Log.front().toStdString();
    EXPECT_TRUE(Log.front().endsWith(S("; the program runs without it."))) << Log.front().toStdString();
    ASSERT_EQ(ShownBalloons().size(), 1);
    EXPECT_EQ(ShownBalloons().front().Title, S("Status endpoint"));
    // The balloon repeats the log line word for word.
    EXPECT_EQ(ShownBalloons().front().Text, Log.front());

    // A value that was written into the settings file by hand is reported the same way.
    EXPECT_FALSE(Monitor->Apply(S("monitor:9100")));
    EXPECT_EQ(Log.size(), 2);
    EXPECT_TRUE(Log.back().startsWith(S("Status endpoint: cannot use \"monitor:9100\""))) << Log.back().toStdString();
    EXPECT_EQ(ShownBalloons().size(), 2);
}

// The monitor is destroyed while another thread keeps publishing. The unsubscribe must finish and
// later pictures must not reach the destroyed monitor.
TEST_F(StatusMonitorTest, GoingAwayWhileTheSchedulerKeepsPublishing)
{
    Create();
    std::atomic<bool> stop{false};
    // i % 5 cycles the slow count from 0 to 4, so the pictures keep changing.
    std::thread scheduler([&] {
        for (int i = 0; !stop.load(); ++i)
            Scheduler.Publish(Picture(5, i % 5));
    });
    // Lets pictures flow for 200 ms before the monitor goes.
    SpinUntil([] { return false; }, 200);
    Monitor.reset(); // unsubscribes while pictures keep coming
    EXPECT_FALSE(Scheduler.Subscribed());
    // Publishing goes on for 100 ms after the unsubscribe, which is when a stray callback into the
    // freed monitor would surface.
    SpinUntil([] { return false; }, 100);
    stop = true;
    scheduler.join();
}

// The main window on a data folder whose settings ask for a port that is taken.
class StatusMainFormTest : public MainFormFixture
{
protected:
    // Finds MAIN.log anywhere under the data folder. It gives an empty string when the file is
    // missing or unreadable.
    QString MainLog() const
    {
        QDirIterator it(FRoot.path(), {S("MAIN.log")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return {};
        QFile f(it.next());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(StatusMainFormTest, APortInUseAtStartIsLoggedAndShownAndTheWindowRunsOn)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const QString taken = S("127.0.0.1:") + QString::number(occupant.serverPort());
    // The settings name the occupied address before the window starts.
    WriteIni([&](TConfigData &c) { c.APP_StatusListen = taken; });
    ClearShownBalloons();
    Start();
    ASSERT_NE(FForm->StatusMonitor(), nullptr);
    EXPECT_EQ(FForm->StatusMonitor()->Server(), nullptr);
    // Only balloons titled "Status endpoint" count, because other balloons may appear at start.
    QStringList shown;
    for (const TShownBalloon &b : ShownBalloons())
        if (b.Title == S("Status endpoint"))
            shown << b.Text;
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith(S("Status endpoint: cannot listen on ") + taken))
        << shown.front().toStdString();
    const QString log = MainLog();
    // The failure is logged exactly once, and the lines that follow show the window went on to
    // start.
    EXPECT_EQ(log.count(S("Status endpoint: cannot listen on ") + taken), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(S("Started")));
    // The setting is kept as it was, for when the port is free again.
    EXPECT_EQ(ReadIni().APP_StatusListen, taken);
    // The window goes first, then the balloon record is cleared for later tests.
    FForm.reset();
    ClearShownBalloons();
}

TEST_F(StatusMainFormTest, TheCommandLineWinsOverTheSettingsAndTheEndpointEndsWithTheWindow)
{
    const quint16 fromSettings = FreePort();
    const quint16 fromArgument = FreePort();
    WriteIni([&](TConfigData &c) { c.APP_StatusListen = QString::number(fromSettings); });
    // Built step by step so the command-line value is set before Init and PostInit run.
    FForm = std::make_unique<TMainForm>(nullptr);
    FForm->SetViewClock(&FClock);
    FForm->SetStatusListenArgument(QString::number(fromArgument));
    FForm->Init();
    FForm->PostInit();
    FForm->hide();
    ASSERT_NE(FForm->StatusMonitor()->Server(), nullptr);
    // The argument's port is bound. The settings' port stays unused, as the next requests confirm.
    EXPECT_EQ(FForm->StatusMonitor()->Server()->Bound().Port, fromArgument);
    const TRawAnswer status = RawRequest(fromArgument, "GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status.Status(), 200);
    EXPECT_EQ(RawRequest(fromSettings, "GET /status HTTP/1.1\r\nHost: x\r\n\r\n", 1000).Status(), 0);
    // The settings keep their own value; the argument is not written into them.
    FForm->ApplySettings();
    EXPECT_EQ(ReadIni().APP_StatusListen, QString::number(fromSettings));
    FForm.reset();
    // With the window gone, nothing answers on the argument's port.
    EXPECT_EQ(RawRequest(fromArgument, "GET /status HTTP/1.1\r\nHost: x\r\n\r\n", 1000).Status(), 0);
}

TEST(StatusSettings, GeneralPageFieldChecksTheAddressOnOk)
{
    TConfigData in;
    in.APP_StatusListen = S("0.0.0.0:9473");
    const struct
    {
        const char *Typed;
        const char *Balloon; // null: the dialog closes and stores Stored
        const char *Stored;
    } cases[] = {
        {"9473", nullptr, "9473"},
        {"  [::1]:80 ", nullptr, "[::1]:80"},
        {"", nullptr, ""},
        {"monitor:9100", "Status endpoint: \"monitor\" is not an IP address", nullptr},
        {"70000", "Status endpoint: \"70000\" is not a port number (1-65535)", nullptr},
    };
    // Each case gets a fresh dialog and balloon record. Typed text is trimmed, so "  [::1]:80 "
    // stores "[::1]:80". Empty text is accepted. A host that is not an IP, or a port above 65535,
    // keeps the dialog open with a balloon on the field.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        ClearShownBalloons();
        TSettingsForm f;
        f.PopulateSettings(in);
        ASSERT_NE(f.edStatusListen, nullptr);
        EXPECT_EQ(f.findChild<QLineEdit *>(S("edStatusListen")), f.edStatusListen);
        EXPECT_EQ(f.edStatusListen->accessibleName(), S("Status endpoint"));
        EXPECT_EQ(f.edStatusListen->text(), in.APP_StatusListen);
        // Starting on page 3 lets a failed OK show its switch back to the field's page.
        f.SetPage(3);
        f.edStatusListen->setText(QString::fromUtf8(c.Typed));
        f.btnO->click();
        if (c.Balloon) {
            EXPECT_NE(f.result(), QDialog::Accepted);
            ASSERT_EQ(ShownBalloons().size(), 1);
            EXPECT_EQ(ShownBalloons().front().Text, QString::fromUtf8(c.Balloon));
            EXPECT_EQ(ShownBalloons().front().Target, S("edStatusListen"));
            EXPECT_EQ(f.PageList()->currentRow(), 0); // the page of the field
        } else {
            EXPECT_EQ(f.result(), QDialog::Accepted);
            TConfigData out = in;
            f.CollectSettings(out);
            EXPECT_EQ(out.APP_StatusListen, QString::fromUtf8(c.Stored));
        }
    }
    // "Default" on the General page turns it off.
    TSettingsForm f;
    f.PopulateSettings(in);
    f.SetPage(0);
    f.btnD->click();
    TConfigData out = in;
    f.CollectSettings(out);
    EXPECT_TRUE(out.APP_StatusListen.isEmpty());
    ClearShownBalloons();
}

TEST(StatusSettings, KeptInTheSettingsFileOnlyOnceSet)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(S("tavisk.ini"));
    const auto text = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TConfigData c;
    // A default config has an empty value, and the key is not written at all.
    ASSERT_TRUE(ConfigFile::WriteConfig(ini, c));
    EXPECT_FALSE(text().contains("StatusListen")); // a file that never used it keeps its keys
    c.APP_StatusListen = S("[::1]:9473");
    ASSERT_TRUE(ConfigFile::WriteConfig(ini, c));
    // The key follows M=0 with CRLF line ends, which fixes its place in the file.
    EXPECT_TRUE(text().contains("\r\nM=0\r\nStatusListen=[::1]:9473\r\n")) << text().toStdString();
    TConfigData back;
    ConfigFile::ReadConfig(ini, back);
    EXPECT_EQ(back.APP_StatusListen, S("[::1]:9473"));
    c.APP_StatusListen.clear(); // turned off: the key stays, empty
    ASSERT_TRUE(ConfigFile::WriteConfig(ini, c));
    EXPECT_TRUE(text().contains("\r\nStatusListen=\r\n"));
    ConfigFile::ReadConfig(ini, back);
    EXPECT_TRUE(back.APP_StatusListen.isEmpty());
}
