// uecp-inspect end to end: the real executable against the simulated encoder.

#include "SimHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct TRun
{
    int Exit = -1;
    QString Out;
    QString Err;
};

TRun RunTool(const QStringList &AArgs)
{
    QProcess p;
    p.start(QStringLiteral(QS_BIN_DIR "/uecp-inspect"), AArgs);
    TRun r;
    if (!p.waitForStarted(10000)) {
        r.Err = QStringLiteral("did not start");
        return r;
    }
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList Args(int APort, QStringList AMore = {})
{
    return QStringList{QStringLiteral("127.0.0.1"), QString::number(APort)} + AMore;
}

void Values(encsim::TSimConfig &c)
{
    c.Base.Identity.Serial = "SN-0042";
    c.Base.Identity.SiteName = "Ridge";
    c.Base.OnAir.PI = 0x54A8;
    c.Base.OnAir.PS = "RIDGE FM";
    c.Base.OnAir.PTY = 10;
    c.Base.OnAir.RT = {{0, "Now playing"}, {1, "Traffic"}};
    c.Base.OnAir.GroupSeq = {0, 4};
}

TEST(UecpInspectTool, TextReportOfACleanInspection)
{
    encsim::TSimHarness sim(1, Values);
    const TRun r = RunTool(Args(sim.Port(0)));
    ASSERT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    const QString &o = r.Out;
    EXPECT_TRUE(o.contains(QStringLiteral("Serial number:        SN-0042\n"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("Site name:            Ridge\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("PI:                   54A8 / WAAA\n"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("PS:                   \"RIDGE FM\"\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("PTY:                  10 (RDS: Pop Music, RBDS: Country)\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("Radio texts:          2\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("[1] BC 1: \"Traffic\"")));
    EXPECT_TRUE(o.contains(QStringLiteral("Port 2 TCP/IP (in use)\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("0A 2A\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("  duaWarning, duaSeq10A, duaReady\n"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("Warning: Missing Group 10A (PTYN) in Sequence\n")));
    EXPECT_TRUE(o.endsWith(QStringLiteral("Result: inspection finished\n")));
    // The simulator sees the close a moment after the tool has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim.OpenConnections(0) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim.OpenConnections(0), 0) << "the tool leaves no link behind";
}

TEST(UecpInspectTool, JsonReport)
{
    encsim::TSimHarness sim(1, Values);
    const TRun r =
        RunTool(Args(sim.Port(0), {QStringLiteral("--json"), QStringLiteral("--serial"), QStringLiteral("SN-0042")}));
    ASSERT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << r.Out.toStdString();
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(r.Out.count(u'\n'), 1) << "one object on one line";
    const QJsonObject o = doc.object();
    EXPECT_TRUE(o[QStringLiteral("ready")].toBool());
    EXPECT_FALSE(o[QStringLiteral("fatal")].toBool());
    EXPECT_EQ(o[QStringLiteral("statuses")].toArray(),
              (QJsonArray{QStringLiteral("duaWarning"), QStringLiteral("duaSeq10A"), QStringLiteral("duaReady")}));
    const QJsonObject id = o[QStringLiteral("identity")].toObject();
    EXPECT_EQ(id[QStringLiteral("serial")].toString(), QStringLiteral("SN-0042"));
    EXPECT_EQ(id[QStringLiteral("encoder_type")].toString(), QStringLiteral("QS-SIM"));
    EXPECT_EQ(id[QStringLiteral("mac")].toString(), QStringLiteral("02:51:53:00:00:01"));
    EXPECT_EQ(id[QStringLiteral("capabilities")].toObject()[QStringLiteral("rt")].toInt(), 8);
    const QJsonObject air = o[QStringLiteral("on_air")].toObject();
    EXPECT_EQ(air[QStringLiteral("pi")].toString(), QStringLiteral("54A8"));
    EXPECT_EQ(air[QStringLiteral("call_sign")].toString(), QStringLiteral("WAAA"));
    EXPECT_EQ(air[QStringLiteral("ps")].toString(), QStringLiteral("RIDGE FM"));
    EXPECT_EQ(air[QStringLiteral("pty_rds")].toString(), QStringLiteral("Pop Music"));
    EXPECT_EQ(air[QStringLiteral("pty_rbds")].toString(), QStringLiteral("Country"));
    EXPECT_EQ(air[QStringLiteral("tp")].toInt(), 1);
    EXPECT_TRUE(air[QStringLiteral("rds_on")].toBool());
    const QJsonArray rts = air[QStringLiteral("radio_texts")].toArray();
    ASSERT_EQ(rts.size(), 2);
    EXPECT_EQ(rts[0].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Now playing"));
    const QJsonArray ports = o[QStringLiteral("ports")].toArray();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_TRUE(ports[1].toObject()[QStringLiteral("current")].toBool());
    EXPECT_EQ(ports[1].toObject()[QStringLiteral("access")].toArray().size(), 16);
    EXPECT_EQ(o[QStringLiteral("group_sequence_names")].toArray(),
              (QJsonArray{QStringLiteral("0A"), QStringLiteral("2A")}));
}

TEST(UecpInspectTool, FatalEndingsGiveTheirTextsAndExitCodes)
{
    struct TCase
    {
        const char *Name;
        std::function<void(encsim::TSimConfig &)> Configure;
        QStringList Extra;
        int Exit;
        const char *Text;
    };
    const std::vector<TCase> cases{
        {"RDS off", [](encsim::TSimConfig &c) { c.Base.Faults.RDSOff = true; }, {}, 1, "Encoder RDS turned OFF"},
        {"serial mismatch",
         {},
         {QStringLiteral("--serial"), QStringLiteral("SOMEONE-ELSE")},
         1,
         "Error: Serial Mismatch"},
        {"refusal",
         [](encsim::TSimConfig &c) {
             c.Base.Faults.Refuse[{UECP_MEC_PTY, -1}] = 5;
         },
         {QStringLiteral("--json")},
         1,
         "Negative Ack - MEC:7, ACK:5"},
        {"bad CRC", [](encsim::TSimConfig &c) { c.Base.Faults.BadCRCAfter = 2; }, {}, 1, "failed its CRC check"},
        {"refused connection",
         [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; },
         {},
         1,
         "Unable to Connect"},
        // Frames are never answered and the time limit is shorter than the answer time-out.
        {"time limit",
         [](encsim::TSimConfig &c) { c.Base.Faults.TimeoutAfter = 0; },
         {QStringLiteral("--timeout"), QStringLiteral("1")},
         3,
         "Time limit of 1 s reached"},
    };
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        encsim::TSimHarness sim(1, tc.Configure);
        const TRun r = RunTool(Args(sim.Port(0), tc.Extra));
        EXPECT_EQ(r.Exit, tc.Exit) << r.Out.toStdString() << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(QString::fromLatin1(tc.Text))) << r.Out.toStdString();
        if (tc.Exit == 1 && !tc.Extra.contains(QStringLiteral("--json"))) {
            EXPECT_TRUE(r.Out.contains(QStringLiteral("Result: inspection FAILED")));
        }
        EXPECT_FALSE(r.Err.isEmpty());
    }
}

TEST(UecpInspectTool, BadArgumentsExitWithTwo)
{
    for (const QStringList &args :
         {QStringList{}, QStringList{QStringLiteral("127.0.0.1")},
          QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("70000")},
          QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("7000"), QStringLiteral("--bogus")},
          QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("7000"), QStringLiteral("--serial")}}) {
        const TRun r = RunTool(args);
        EXPECT_EQ(r.Exit, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
}

} // namespace
