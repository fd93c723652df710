// The endpoint over the real scheduler thread: two simulated encoders that answer and one address
// where nobody listens, over real sockets, on loopback and over the slow link.

#include "../schedthread/SchedTestUtil.h"
#include "../support/RefusingPort.h"
#include "StatusClient.h"
#include "StatusTestUtil.h"

#include "status/StatusServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

using namespace schedtest;

namespace {

// Fixture run once per network profile. SetUp only copies the parameter into the fixture's Net,
// before any test body builds the simulator or the scheduler.
class StatusEndToEnd : public SchedFixture, public ::testing::WithParamInterface<nettest::TNetProfile>
{
protected:
    void SetUp() override { Net = GetParam(); }
    void TearDown() override
    {
        // The endpoint reads the scheduler's pictures: it stops before the scheduler goes.
        Endpoint.reset();
        // The base TearDown runs only after the endpoint is gone, so no request can be served from
        // the scheduler's pictures while it is torn down.
        SchedFixture::TearDown();
    }
    // The endpoint on a free local port over the scheduler's pictures, then the schedule started and
    // through its start.
    void StartEndpointAndSchedule()
    {
        // The server reads the scheduler's snapshot hub. Each request is answered from the picture
        // published last, not from a copy taken here.
        Endpoint = std::make_unique<TStatusServer>(Sched->Snapshots(), QStringLiteral("e2e"));
        QString error;
        // Port 0 lets the system choose a free loopback port, so no test needs a fixed one. The
        // bound port is read back from Bound() right after.
        ASSERT_TRUE(Endpoint->Start({QHostAddress(QHostAddress::LocalHost), 0}, &error)) << error.toStdString();
        Port = Endpoint->Bound().Port;
        // The scheduler starts only once the endpoint listens. The wait for essWaitTime means the
        // start phase is over before the test sets clocks or reads pages.
        Sched->Start();
        ASSERT_TRUE(Pump([&] { return Seen(essWaitTime); })) << Trail();
    }
    // A page's answer: its status and its body.
    statustest::TRawAnswer Get(const char *APath, QByteArray *ABody) const
    {
        // One raw HTTP/1.1 request per call. ABody gets everything after the first CRLF CRLF, so
        // it holds the page without its headers, while the returned answer still carries the
        // status line.
        const statustest::TRawAnswer a =
            statustest::RawRequest(Port, QByteArray("GET ") + APath + " HTTP/1.1\r\nHost: x\r\n\r\n");
        *ABody = a.Bytes.mid(a.Bytes.indexOf("\r\n\r\n") + 4);
        return a;
    }
    // Owned by the fixture and reset in TearDown before the scheduler.
    std::unique_ptr<TStatusServer> Endpoint;
    // Zero until StartEndpointAndSchedule has read the bound port.
    quint16 Port = 0;
};

} // namespace

// Two devices reach simulated encoders and one is aimed at a port that refuses every connection.
// The test then checks that /metrics, /status and /healthz agree on which are up.
TEST_P(StatusEndToEnd, TwoEncodersUpOneUnreachable)
{
    // Devices 11 and 12 use simulator indexes 0 and 1. Their metric addresses are later built from
    // Sim->Port(0) and Sim->Port(1).
    StartSim(2);
    AddGroup(1);
    SetDefaultPS(AddDevice(11, 1, 0), "ON AIR 1");
    SetDefaultPS(AddDevice(12, 1, 1), "ON AIR 2");
    const testrun::TRefusingPort refusing; // held until the test ends: nobody else answers there
    const int closed = refusing.Port();
    // Index -1 with an explicit port aims device 13 at the refusing port rather than at a
    // simulator, so its tasks can only fail.
    AddDevice(13, 1, -1, true, closed);
    CreateScheduler();
    // An ASSERT inside the helper only returns from the helper. Wrapping the call stops this test
    // as well.
    ASSERT_NO_FATAL_FAILURE(StartEndpointAndSchedule());
    // The defaults at start have settled for all three once the picture says so.
    const auto settled = [&] {
        // Settled means the current picture lists all three devices and none still has LastResult
        // None. Each has finished a task, whether it was confirmed or failed.
        const auto snap = Sched->Snapshots().Current();
        if (snap->Devices.size() != 3)
            return false;
        for (const TDeviceSnapshot &d : snap->Devices)
            if (d.LastResult == TSnapTaskResult::None)
                return false;
        return true;
    };
    // A scheduler that publishes no picture is a fault, not a reason to skip.
    ASSERT_TRUE(Pump([&] { return Sched->Snapshots().Current()->Taken != 0; }, 3000))
        << "the scheduler published no picture";
    // The longer limit leaves room for the refusing device to reach a result over the slower
    // profile.
    ASSERT_TRUE(Pump(settled, 15000));

    QByteArray body;
    const statustest::TRawAnswer metrics = Get("/metrics", &body);
    ASSERT_EQ(metrics.Status(), 200) << metrics.Bytes.toStdString();
    const auto samples = statustest::ParseExposition(body);
    ASSERT_TRUE(samples) << body.toStdString();
    // Keyed by the address label, so series order does not matter. Values stay text, so "1" and
    // "0" are compared exactly as rendered.
    QMap<QString, QString> up;
    for (const statustest::TSample &s : statustest::SamplesOf(*samples, QStringLiteral("qs_device_up")))
        up.insert(s.Labels.value(QStringLiteral("address")), s.Value);
    const QString a = QStringLiteral("127.0.0.1:%1");
    EXPECT_EQ(up, (QMap<QString, QString>{{a.arg(Sim->Port(0)), QStringLiteral("1")},
                                          {a.arg(Sim->Port(1)), QStringLiteral("1")},
                                          {a.arg(closed), QStringLiteral("0")}}))
        << body.toStdString();
    // The line feeds on both sides make only a whole sample line match, not a longer name or value
    // that starts the same.
    EXPECT_TRUE(body.contains("\nqs_schedule_running 1\n"));

    QByteArray json;
    ASSERT_EQ(Get("/status", &json).Status(), 200);
    const QJsonObject doc = QJsonDocument::fromJson(json).object();
    EXPECT_TRUE(doc[QStringLiteral("schedule")].toObject()[QStringLiteral("running")].toBool());
    const QJsonArray devices = doc[QStringLiteral("devices")].toArray();
    ASSERT_EQ(devices.size(), 3);
    QMap<int, QString> states;
    for (const QJsonValue &v : devices) {
        const QJsonObject d = v.toObject();
        // Each device is reduced to "result/up" or "result/down" under its id. For example, device
        // 13, which only met refusals, gives failed/down.
        states.insert(d[QStringLiteral("id")].toInt(),
                      d[QStringLiteral("last_result")].toString() + u'/' +
                          (d[QStringLiteral("up")].toBool() ? QStringLiteral("up") : QStringLiteral("down")));
        // All three devices were added to group 1, which the JSON names Group1.
        EXPECT_EQ(d[QStringLiteral("group")].toString(), QStringLiteral("Group1"));
    }
    EXPECT_EQ(states, (QMap<int, QString>{{11, QStringLiteral("confirmed/up")},
                                          {12, QStringLiteral("confirmed/up")},
                                          {13, QStringLiteral("failed/down")}}));

    QByteArray health;
    // With the schedule running and its cycle fresh, the health page answers 200. The body is
    // printed if it does not.
    EXPECT_EQ(Get("/healthz", &health).Status(), 200) << health.toStdString();
}

TEST_P(StatusEndToEnd, ThePictureSaysWhatRunsWhatIsNextWhatEachCarriesAndWhenTheNextAttemptIs)
{
    StartSim(1);
    AddGroup(1);
    SetDefaultPS(AddDevice(11, 1, 0), "DEFAULTS");
    const testrun::TRefusingPort refusing;
    AddDevice(13, 1, -1, true, refusing.Port());
    TEventEntry *now = AddEvent(1, 0, 10, 0, 10, 5, "NOW");
    TEventEntry *next = AddEvent(1, 0, 11, 0, 11, 5, "LATER");
    CreateScheduler();
    // A single retry lets device 13 reach slow retry quickly.
    Sched->SetMaxRetries(1);
    Sched->SetSlowRetryPause(60000, 60000); // the next attempt stays ahead while the test reads it
    ASSERT_NO_FATAL_FAILURE(StartEndpointAndSchedule());
    // The clock is set to the first event's start, so NOW is the running event and LATER the next
    // one, as the JSON checks below expect.
    Clock.Set(0, 10, 0, 0);
    // Looks a device up by id in the latest picture. It gives nullopt while the picture does not
    // list that device yet.
    const auto device = [&](quint32 AID) -> std::optional<TDeviceSnapshot> {
        for (const TDeviceSnapshot &d : Sched->Snapshots().Current()->Devices)
            if (d.ID == AID)
                return d;
        return std::nullopt;
    };
    // Waits until device 11 carries NOW and device 13 is in slow retry. With the minute-long
    // pause, neither state moves before the pages are read.
    ASSERT_TRUE(Pump(
        [&] {
            const auto on = device(11);
            const auto off = device(13);
            return on && on->CarriedEventID == quint32(now->ID()) && off && off->SlowRetry;
        },
        30000))
        << Trail();

    QByteArray json;
    ASSERT_EQ(Get("/status", &json).Status(), 200);
    const QJsonObject doc = QJsonDocument::fromJson(json).object();
    const QJsonObject schedule = doc[QStringLiteral("schedule")].toObject();
    EXPECT_TRUE(schedule[QStringLiteral("running")].toBool());
    EXPECT_FALSE(schedule[QStringLiteral("idle")].toBool());
    // first() is enough because there is only one group here.
    const QJsonObject group = doc[QStringLiteral("groups")].toArray().first().toObject();
    EXPECT_EQ(group[QStringLiteral("running_event")].toObject()[QStringLiteral("id")].toInt(), now->ID());
    EXPECT_EQ(group[QStringLiteral("next_event")].toObject()[QStringLiteral("id")].toInt(), next->ID());
    QMap<int, QJsonObject> byID;
    for (const QJsonValue &v : doc[QStringLiteral("devices")].toArray())
        byID.insert(v.toObject()[QStringLiteral("id")].toInt(), v.toObject());
    const QJsonObject on = byID.value(11), off = byID.value(13);
    EXPECT_EQ(on[QStringLiteral("carried_event")].toObject()[QStringLiteral("id")].toInt(), now->ID());
    EXPECT_EQ(on[QStringLiteral("last_task")].toString(), QStringLiteral("event"));
    EXPECT_EQ(on[QStringLiteral("last_result")].toString(), QStringLiteral("confirmed"));
    EXPECT_FALSE(on[QStringLiteral("slow_retry")].toBool());
    // A device outside slow retry has no planned attempt, which renders as JSON null.
    EXPECT_TRUE(on[QStringLiteral("next_attempt")].isNull());
    EXPECT_TRUE(off[QStringLiteral("slow_retry")].toBool());
    EXPECT_EQ(off[QStringLiteral("last_result")].toString(), QStringLiteral("failed"));
    // Parsed with milliseconds as rendered. An unparsable string gives an invalid QDateTime, which
    // the next assert reports with the raw text.
    const QDateTime attempt =
        QDateTime::fromString(off[QStringLiteral("next_attempt")].toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(attempt.isValid()) << off[QStringLiteral("next_attempt")].toString().toStdString();
    // About the pause ahead of when the picture was taken, not a stale or a far time.
    const QDateTime taken = QDateTime::fromString(doc[QStringLiteral("taken")].toString(), Qt::ISODateWithMs);
    // The pause is 60 s from the failure, and the picture is taken after it. More than 30 s ahead
    // of taken allows for the time in between, and at most 61 s allows rounding.
    EXPECT_GT(attempt, taken.addSecs(30));
    EXPECT_LE(attempt, taken.addSecs(61));

    // The batch counters count what went out: the start's defaults and the event, confirmed.
    QByteArray exposition;
    ASSERT_EQ(Get("/metrics", &exposition).Status(), 200);
    const auto samples = statustest::ParseExposition(exposition);
    ASSERT_TRUE(samples);
    // Any qs_batches_total series whose result label is not "confirmed" is added to failed.
    double confirmed = 0, failed = 0;
    for (const statustest::TSample &smp : statustest::SamplesOf(*samples, QStringLiteral("qs_batches_total")))
        (smp.Labels.value(QStringLiteral("result")) == QStringLiteral("confirmed") ? confirmed : failed) +=
            smp.Value.toDouble();
    // At least two confirmed batches, from device 11's defaults at start and the NOW event. At
    // least two failed, from device 13 doing the same. "At least" lets further batches pass.
    EXPECT_GE(confirmed, 2);
    EXPECT_GE(failed, 2);
}

// Each test runs once on loopback and once over the WAN profile. The profile's Name becomes the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Net, StatusEndToEnd, ::testing::Values(nettest::LoopbackProfile(), nettest::WanProfile()),
                         [](const ::testing::TestParamInfo<nettest::TNetProfile> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });
