// The endpoint running on its own thread, against real clients on 127.0.0.1: the three pages, and
// everything else a client might send.

#include "StatusClient.h"
#include "StatusTestUtil.h"

#include "status/StatusRender.h"
#include "status/StatusServer.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace statustest;

namespace {

const QString Version = QStringLiteral("1.2.3.4");

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

TSchedulerSnapshot Sample()
{
    TDeviceSnapshot a = Confirmed(Device(1, S("North"), S("Hill \"A\"\nx"), S("10.0.0.1"), 4001), Noon - 5000);
    TDeviceSnapshot b = InSlowRetry(Device(2, S("North"), S("Lake"), S("10.0.0.2"), 4001), 6, Noon + 60000);
    TSchedulerSnapshot s = Running(Noon - 400, {a, b});
    s.Batches.Total[0][0] = 3;
    s.Batches.AddDuration(0.2);
    return s;
}

// A picture of ADevices devices, for answers of some size.
TSchedulerSnapshot Large(int ADevices)
{
    QList<TDeviceSnapshot> devices;
    for (int i = 0; i < ADevices; ++i)
        devices << Confirmed(Device(quint32(i + 1), S("Group"), S("Encoder ") + QString::number(i),
                                    S("10.1.%1.%2").arg(i / 250).arg(i % 250), 4001),
                             Noon);
    return Running(Noon, devices);
}

class StatusServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Hub.Publish(std::make_shared<TSchedulerSnapshot>(Sample()));
        Limits.MaxConnections = 8;
        Limits.MaxClosing = 64;
        Limits.RequestTimeoutMs = 800;
        Limits.LingerMs = 500;
    }
    void TearDown() override
    {
        if (Server)
            Server->Stop();
    }

    void StartServer()
    {
        Server = std::make_unique<TStatusServer>(
            Hub, Version, [this] { return Now.load(); }, Limits);
        QString error;
        ASSERT_TRUE(Server->Start({QHostAddress(QHostAddress::LocalHost), 0}, &error)) << error.toStdString();
        Port = Server->Bound().Port;
        ASSERT_NE(Port, 0);
    }
    // The endpoint still answers, and has let go of every connection of the case before.
    void ExpectServingAndNothingOpen()
    {
        EXPECT_TRUE(SpinUntil([&] {
            return Server->Counters().Open.load() == 0 && Server->Counters().Closing.load() == 0;
        })) << "open "
            << Server->Counters().Open.load() << " closing " << Server->Counters().Closing.load();
        EXPECT_EQ(RawRequest(Port, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n").Status(), 200);
    }

    TSchedulerSnapshotHub Hub;
    TStatusLimits Limits;
    std::atomic<TEpochMs> Now{Noon};
    std::unique_ptr<TStatusServer> Server;
    quint16 Port = 0;
    QNetworkAccessManager Nam;
};

} // namespace

TEST_F(StatusServerTest, ServesTheThreePagesFromTheNewestPicture)
{
    StartServer();
    const TSchedulerSnapshot snap = Sample();

    const THttpAnswer metrics = HttpGet(Nam, Port, S("/metrics"));
    EXPECT_EQ(metrics.Status, 200);
    EXPECT_EQ(metrics.ContentType, QByteArray(MetricsContentType));
    EXPECT_EQ(metrics.Body, RenderMetrics(snap, Version));
    EXPECT_TRUE(ParseExposition(metrics.Body));

    const THttpAnswer status = HttpGet(Nam, Port, S("/status"));
    EXPECT_EQ(status.Status, 200);
    EXPECT_EQ(status.ContentType, QByteArray("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(status.Body), RenderStatus(snap, Version));

    const THttpAnswer health = HttpGet(Nam, Port, S("/healthz"));
    EXPECT_EQ(health.Status, 200);
    EXPECT_TRUE(health.Body.startsWith("ok: the schedule runs")) << health.Body.toStdString();

    // The scheduler's clock stands still for longer than the limit: a watchdog sees 503 and why.
    Now = Noon + HealthFreshMs + 1000;
    const THttpAnswer stuck = HttpGet(Nam, Port, S("/healthz"));
    EXPECT_EQ(stuck.Status, 503);
    EXPECT_TRUE(stuck.Body.startsWith("scheduler stuck: last cycle 11.4 s ago")) << stuck.Body.toStdString();

    // A new picture is what the next scrape sees.
    TSchedulerSnapshot next = Sample();
    next.Running = false;
    next.Idle = true;
    Hub.Publish(std::make_shared<TSchedulerSnapshot>(next));
    EXPECT_TRUE(HttpGet(Nam, Port, S("/metrics")).Body.contains("\nqs_schedule_running 0\n"));
    EXPECT_EQ(HttpGet(Nam, Port, S("/healthz")).Status, 200);
}

TEST_F(StatusServerTest, OnlyGetOfTheThreePathsIsServed)
{
    StartServer();
    const struct
    {
        const char *Request;
        int Status;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"GET /metrics?name[]=qs_device_up HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"GET /status HTTP/1.0\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"GET /metrics/ HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"GET /Metrics HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"GET /%2e%2e/conf/tavisk.ini HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 405},
        {"PUT /status HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 405},
        {"DELETE /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"PATCH /status HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        {"OPTIONS /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"TRACE /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 404},
    };
    for (const auto &c : cases) {
        const TRawAnswer a = RawRequest(Port, c.Request);
        EXPECT_EQ(a.Status(), c.Status) << c.Request << "\n-> " << a.Bytes.left(200).toStdString();
        if (c.Status == 405) {
            EXPECT_TRUE(a.Bytes.contains("\r\nAllow: GET\r\n")) << c.Request;
        }
    }
    // And through Qt's client, with the verbs it sends by itself.
    EXPECT_EQ(HttpRequest(Nam, "POST", Port, S("/metrics"), "x=1").Status, 405);
    EXPECT_EQ(HttpRequest(Nam, "PUT", Port, S("/healthz"), "x").Status, 405);
    EXPECT_EQ(HttpRequest(Nam, "DELETE", Port, S("/status")).Status, 405);
    EXPECT_EQ(HttpGet(Nam, Port, S("/nothing/here")).Status, 404);
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, OversizedRequestsAreRefusedWithoutBeingKept)
{
    StartServer();
    const QByteArray longLine = "GET /" + QByteArray(64 * 1024, 'a'); // no line end ever
    QByteArray manyHeaders = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(500, 'b') + "\r\n";
    manyHeaders += "\r\n";
    const QByteArray bigBody =
        "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n" + QByteArray(1024 * 1024, 'c');
    const QByteArray endlessChunks = "POST /status HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                     QByteArray("1000\r\n" + QByteArray(0x1000, 'd') + "\r\n").repeated(64);
    const struct
    {
        const char *Case;
        QByteArray Request;
        int Status;
    } cases[] = {
        {"request line of 64 KiB", longLine, 414},
        {"100 KiB of headers", manyHeaders, 431},
        {"body of 50 MB announced", bigBody, 431},
        {"chunked body without end", endlessChunks, 431},
    };
    for (const auto &c : cases) {
        const TRawAnswer a = RawRequest(Port, c.Request, 5000);
        std::printf("%s: %d bytes%s: %s\n", c.Case, int(a.Bytes.size()), a.Closed ? ", closed" : "",
                    a.Bytes.left(a.Bytes.indexOf('\r')).constData());
        // The server reads on after its answer until the client is done, so the answer arrives
        // whole; it says "Connection: close", and the close follows once the client is done.
        EXPECT_EQ(a.Status(), c.Status) << c.Case;
        EXPECT_TRUE(AnswerComplete(a.Bytes)) << c.Case;
        EXPECT_TRUE(a.Bytes.contains("\r\nConnection: close\r\n")) << c.Case;
    }
    ExpectServingAndNothingOpen();
    EXPECT_GE(Server->Counters().Refused.load(), 4u);
}

TEST_F(StatusServerTest, GarbageGetsAnAnswerOrAClose)
{
    StartServer();
    const QByteArray cases[] = {
        "HELLO\r\n\r\n",
        "GET\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", // a TLS client hello
        QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n\0\0\0\r\n\r\n", 38),
        "GET /metrics HTTP/9.9\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
    };
    for (const QByteArray &c : cases) {
        const TRawAnswer a = RawRequest(Port, c, 3000);
        std::printf("%s: %d bytes%s: %s\n", c.toHex().constData(), int(a.Bytes.size()), a.Closed ? ", closed" : "",
                    a.Bytes.left(a.Bytes.indexOf('\r')).constData());
        // No server fault: a client's error, or the version it asked for refused.
        EXPECT_TRUE(a.Closed || (a.Status() >= 200 && a.Status() < 500) || a.Status() == 505)
            << c.toHex().toStdString();
    }
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, AVersionItDoesNotSpeakAndABodyLengthThatIsNoLengthAreRefused)
{
    StartServer();
    const struct
    {
        const char *Request;
        int Status;
    } rows[] = {
        {"GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n", 505},
        {"GET /metrics HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\ncontent-length: five\r\n\r\n", 400},
        {"GET /healthz HTTP/1.0\r\nHost: x\r\n\r\n", 200},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 200},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Request);
        EXPECT_EQ(RawRequest(Port, r.Request, 3000).Status(), r.Status);
    }
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, SlowAndIdleClientsAreCutAtTheDeadline)
{
    StartServer();
    // Half a request, then nothing: 408 once the deadline passes.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(slow.waitForConnected(3000));
    const TRawAnswer partial = RawExchange(slow, "GET /metrics HTTP/1.1\r\nHost: x\r\n", 5000, {});
    EXPECT_TRUE(partial.Closed);
    EXPECT_EQ(partial.Status(), 408);

    // A kept-alive connection that asks nothing more is closed without a word.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(idle.waitForConnected(3000));
    const TRawAnswer first = RawExchange(idle, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 3000);
    EXPECT_EQ(first.Status(), 200);
    const TRawAnswer after = RawExchange(idle, {}, 5000, {});
    EXPECT_TRUE(after.Closed);
    EXPECT_TRUE(after.Bytes.isEmpty());

    // A client dribbling one byte at a time does not keep its place past the deadline either.
    QTcpSocket dribble;
    dribble.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(dribble.waitForConnected(3000));
    QElapsedTimer t;
    t.start();
    const QByteArray req = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 's');
    qsizetype sent = 0;
    while (dribble.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000 && sent < req.size()) {
        dribble.write(req.mid(sent++, 1));
        dribble.waitForBytesWritten(50);
        dribble.waitForReadyRead(50);
    }
    EXPECT_NE(dribble.state(), QAbstractSocket::ConnectedState);
    EXPECT_LT(t.elapsed(), 4000);
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, ManyParallelConnectionsAreBounded)
{
    Limits.RequestTimeoutMs = 30000; // the kept ones must outlast the test's own pace
    StartServer();
    constexpr int Clients = 40;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < Clients; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, Port);
        ASSERT_TRUE(sockets.back()->waitForConnected(3000)) << i;
    }
    ASSERT_TRUE(
        SpinUntil([&] { return Server->Counters().Refused.load() >= quint64(Clients - Limits.MaxConnections); }));
    // Beyond the limit each one is told and closed; the first ones keep their place.
    std::vector<QTcpSocket *> kept;
    int refused = 0;
    for (auto &s : sockets) {
        const TRawAnswer a = RawExchange(*s, {}, 100, {});
        if (a.Closed || !a.Bytes.isEmpty()) {
            ++refused;
            // Told, not only closed: fewer than the closing limit are refused at once. Not 503,
            // which a watchdog reads from /healthz as "unhealthy".
            EXPECT_EQ(a.Status(), 429) << a.Bytes.toStdString();
        } else {
            kept.push_back(s.get());
        }
    }
    EXPECT_EQ(int(kept.size()), Limits.MaxConnections);
    EXPECT_EQ(refused, Clients - Limits.MaxConnections);
    EXPECT_EQ(Server->Counters().Open.load(), Limits.MaxConnections);
    // A watchdog that asks while every place is taken hears "too many", not "unhealthy".
    QTcpSocket watchdog;
    watchdog.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(watchdog.waitForConnected(3000));
    EXPECT_EQ(RawExchange(watchdog, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 3000).Status(), 429);
    for (QTcpSocket *s : kept)
        EXPECT_EQ(RawExchange(*s, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 3000).Status(), 200);
    sockets.clear();
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, AClientThatDoesNotReadItsAnswersIsDropped)
{
    Hub.Publish(std::make_shared<TSchedulerSnapshot>(Large(500)));
    Limits.MaxPendingWriteBytes = 256 * 1024;
    // The idle deadline far away: only the unread answers can drop this client within the test.
    Limits.RequestTimeoutMs = 60000;
    StartServer();
    // Small requests, each asking for a page of some 100 KiB, never read.
    QTcpSocket greedy;
    greedy.setReadBufferSize(4096);
    greedy.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(greedy.waitForConnected(3000));
    const QByteArray one = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int round = 0; round < 40 && greedy.state() == QAbstractSocket::ConnectedState; ++round) {
        greedy.write(one.repeated(4));
        greedy.waitForBytesWritten(100);
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(SpinUntil([&] { return Server->Counters().Refused.load() >= 1; }))
        << "answered " << Server->Counters().Answered.load();
    greedy.abort();
    ExpectServingAndNothingOpen();
}

// The limits as shipped, where the cases above shorten them: 32 connections at once, a request
// within 10 s, and 1 MiB of answers that the client has not taken.
TEST_F(StatusServerTest, TheShippedLimitsHold)
{
    using TSteady = std::chrono::steady_clock;
    Limits = TStatusLimits();
    Hub.Publish(std::make_shared<TSchedulerSnapshot>(Large(500)));
    StartServer();

    // A client that asks and never reads is dropped by the unread answers, long before the idle
    // deadline: its requests keep coming.
    const TSteady::time_point greedyFrom = TSteady::now();
    {
        QTcpSocket greedy;
        greedy.setReadBufferSize(4096);
        greedy.connectToHost(QHostAddress::LocalHost, Port);
        ASSERT_TRUE(greedy.waitForConnected(3000));
        const QByteArray one = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
        while (Server->Counters().Refused.load() == 0 && TSteady::now() - greedyFrom < std::chrono::seconds(8) &&
               greedy.state() == QAbstractSocket::ConnectedState) {
            greedy.write(one.repeated(4));
            greedy.waitForBytesWritten(100);
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(SpinUntil([&] { return Server->Counters().Refused.load() >= 1; }, 1000))
            << "still served after 8 s; answered " << Server->Counters().Answered.load();
        greedy.abort();
    }
    const double greedySeconds = std::chrono::duration<double>(TSteady::now() - greedyFrom).count();
    EXPECT_LT(greedySeconds, Limits.RequestTimeoutMs / 1000.0) << "dropped by the idle deadline, not by the answers";
    ASSERT_TRUE(SpinUntil([&] { return Server->Counters().Open.load() == 0; }, 15000));

    // 32 connections are served at once; the 33rd is told "too many".
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    const TSteady::time_point crowdFrom = TSteady::now();
    for (int i = 0; i < Limits.MaxConnections; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, Port);
        ASSERT_TRUE(crowd.back()->waitForConnected(3000)) << i;
    }
    ASSERT_TRUE(SpinUntil([&] { return Server->Counters().Open.load() == Limits.MaxConnections; }));
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(extra.waitForConnected(3000));
    EXPECT_EQ(RawExchange(extra, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 3000).Status(), 429);

    // Idle, they are let go once their 10 s are over, and not before.
    ASSERT_TRUE(SpinUntil([&] { return Server->Counters().Open.load() == 0; }, 30000));
    const double idleSeconds = std::chrono::duration<double>(TSteady::now() - crowdFrom).count();
    EXPECT_GE(idleSeconds, Limits.RequestTimeoutMs / 1000.0 - 0.5);
    std::printf("shipped limits: greedy client dropped after %.2f s, idle connections closed after %.2f s\n",
                greedySeconds, idleSeconds);
    crowd.clear();
    ExpectServingAndNothingOpen();
}

TEST_F(StatusServerTest, ScrapesDoNotWaitForThePublisherAndSeeWholePictures)
{
    StartServer();
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    // The scheduler's side: a new picture as fast as it can, of changing size.
    std::thread publisher([&] {
        for (int i = 0; !stop.load(); ++i) {
            Hub.Publish(std::make_shared<TSchedulerSnapshot>(Large(1 + i % 50)));
            ++published;
        }
    });
    int good = 0;
    for (int i = 0; i < 60; ++i) {
        const THttpAnswer a = HttpGet(Nam, Port, i % 2 ? S("/status") : S("/metrics"));
        if (i % 2) {
            const QJsonDocument doc = QJsonDocument::fromJson(a.Body);
            good += a.Status == 200 && doc.isObject() ? 1 : 0;
        } else {
            const auto samples = ParseExposition(a.Body);
            // Every device family has the same number of samples: one picture, not a mix.
            good += a.Status == 200 && samples &&
                            SamplesOf(*samples, S("qs_device_up")).size() ==
                                SamplesOf(*samples, S("qs_device_slow_retry")).size()
                        ? 1
                        : 0;
        }
    }
    stop = true;
    publisher.join();
    EXPECT_EQ(good, 60);
    EXPECT_GT(published.load(), 60);
}

TEST_F(StatusServerTest, AnAddressThatCannotBeBoundIsAnErrorAndNothingRuns)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    TStatusServer server(Hub, Version);
    QString error;
    EXPECT_FALSE(server.Start({QHostAddress(QHostAddress::LocalHost), occupant.serverPort()}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(server.Listening());
    // An address of no interface of this machine (TEST-NET-1).
    error.clear();
    EXPECT_FALSE(server.Start({QHostAddress(S("192.0.2.1")), 9100}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A later start on a free port works.
    EXPECT_TRUE(server.Start({QHostAddress(QHostAddress::LocalHost), 0}, &error));
    EXPECT_EQ(RawRequest(server.Bound().Port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n").Status(), 200);
}

TEST_F(StatusServerTest, StopWithClientsInTheMiddleOfARequest)
{
    StartServer();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 5; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, Port);
        ASSERT_TRUE(sockets.back()->waitForConnected(3000));
        sockets.back()->write("GET /metrics HTTP/1.1\r\nHo");
        sockets.back()->waitForBytesWritten(1000);
    }
    ASSERT_TRUE(SpinUntil([&] { return Server->Counters().Open.load() == 5; }));
    Server->Stop();
    EXPECT_FALSE(Server->Listening());
    EXPECT_EQ(Server->Counters().Open.load(), 0);
    for (auto &s : sockets)
        EXPECT_TRUE(RawExchange(*s, {}, 3000, {}).Closed);
    // Nobody listens there any more.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, Port);
    EXPECT_FALSE(late.waitForConnected(1000) &&
                 RawExchange(late, "GET /healthz HTTP/1.1\r\n\r\n", 1000).Status() == 200);
}
