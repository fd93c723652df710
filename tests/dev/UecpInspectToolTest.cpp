// uecp-inspect end to end: the real executable against the simulated encoder.

#include "SimHarness.h"
#include "../support/RunProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using testrun::TRun;

// Runs the built executable from QS_BIN_DIR with the given arguments; the returned TRun holds the
// exit code and both output streams.
TRun RunTool(const QStringList &AArgs)
{
    return testrun::RunProgram(QStringLiteral(QS_BIN_DIR "/uecp-inspect"), AArgs);
}

// Host and port always come first, then any options.
QStringList Args(int APort, QStringList AMore = {})
{
    return QStringList{QStringLiteral("127.0.0.1"), QString::number(APort)} + AMore;
}

// Fixed identity and on-air values that the text and JSON checks compare against. With GroupSeq
// {0, 4}, both reports expect the groups "0A 2A", and both expect a warning that group 10A is
// missing.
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
    // One simulated encoder; Port(0) is its listening port.
    encsim::TSimHarness sim(1, Values);
    const TRun r = RunTool(Args(sim.Port(0)));
    ASSERT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    const QString &o = r.Out;
    // The labels are padded to a fixed column, so any change to the padding breaks these exact
    // substrings.
    EXPECT_TRUE(o.contains(QStringLiteral("Serial number:        SN-0042\n"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("Site name:            Ridge\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("PI:                   54A8 / WAAA\n"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("PS:                   \"RIDGE FM\"\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("PTY:                  10 (RDS: Pop Music, RBDS: Country)\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("Radio texts:          2\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("[1] BC 1: \"Traffic\"")));
    EXPECT_TRUE(o.contains(QStringLiteral("Port 2 TCP/IP (in use)\n")));
    EXPECT_TRUE(o.contains(QStringLiteral("0A 2A\n")));
    // Statuses appear in words, separated by commas, under their heading.
    EXPECT_TRUE(o.contains(QStringLiteral("  warning, group 10A missing, ready\n"))) << o.toStdString();
    EXPECT_FALSE(o.contains(QStringLiteral("dua"))) << "statuses in words, not enum names";
    // A clean inspection has no reason line.
    EXPECT_FALSE(o.contains(QStringLiteral("Reason:")));
    EXPECT_TRUE(o.contains(QStringLiteral("access allowed: PI (0x01), PS (0x02), TA/TP (0x03)"))) << o.toStdString();
    EXPECT_TRUE(o.contains(QStringLiteral("Warning: Missing Group 10A (PTYN) in Sequence\n")));
    EXPECT_TRUE(o.endsWith(QStringLiteral("Result: inspection finished\n")));
    // The simulator sees the close a moment after the tool has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls in 10 ms steps for up to 10 s and stops as soon as no connection is open; the check
    // after the loop reports a link that stayed open.
    while (sim.OpenConnections(0) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim.OpenConnections(0), 0) << "the tool leaves no link behind";
}

TEST(UecpInspectTool, JsonReport)
{
    encsim::TSimHarness sim(1, Values);
    // --serial matches the simulator's serial, so the run stays clean.
    const TRun r =
        RunTool(Args(sim.Port(0), {QStringLiteral("--json"), QStringLiteral("--serial"), QStringLiteral("SN-0042")}));
    ASSERT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << r.Out.toStdString();
    ASSERT_TRUE(doc.isObject());
    // The whole object is one line followed by one newline.
    EXPECT_EQ(r.Out.count(u'\n'), 1) << "one object on one line";
    const QJsonObject o = doc.object();
    EXPECT_TRUE(o[QStringLiteral("ready")].toBool());
    EXPECT_FALSE(o[QStringLiteral("fatal")].toBool());
    EXPECT_EQ(o[QStringLiteral("statuses")].toArray(),
              (QJsonArray{QStringLiteral("warning"), QStringLiteral("group 10A missing"), QStringLiteral("ready")}));
    // A clean run gives an empty reasons array, not a missing one.
    EXPECT_EQ(o[QStringLiteral("reasons")].toArray(), QJsonArray{});
    const QJsonObject id = o[QStringLiteral("identity")].toObject();
    EXPECT_EQ(id[QStringLiteral("serial")].toString(), QStringLiteral("SN-0042"));
    // encoder_type, mac and the RT capacity come from the simulator's defaults, not from Values.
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
    // The second port is the current one, matching "Port 2 TCP/IP (in use)" in the text report.
    EXPECT_TRUE(ports[1].toObject()[QStringLiteral("current")].toBool());
    const QJsonArray access = ports[1].toObject()[QStringLiteral("access")].toArray();
    // Sixteen entries; index 5 holds PTY (0x07), so entries follow a list order and are not
    // indexed by element code.
    ASSERT_EQ(access.size(), 16);
    // The same element notation as the text report.
    EXPECT_EQ(access[0].toObject()[QStringLiteral("element")].toString(), QStringLiteral("PI (0x01)"));
    EXPECT_EQ(access[5].toObject()[QStringLiteral("element")].toString(), QStringLiteral("PTY (0x07)"));
    EXPECT_EQ(o[QStringLiteral("group_sequence_names")].toArray(),
              (QJsonArray{QStringLiteral("0A"), QStringLiteral("2A")}));
}

TEST(UecpInspectTool, FatalEndingsGiveTheirTextsAndExitCodes)
{
    // Extra is appended after host and port; Text is a substring expected on stdout.
    struct TCase
    {
        const char *Name;
        std::function<void(encsim::TSimConfig &)> Configure;
        QStringList Extra;
        int Exit;
        const char *Text;
    };
    // A bad CRC ends under the status "Connection/Response Timed Out"; the reason line test below
    // shows it naming the CRC. The time limit exits with 3, apart from the 1 of the other
    // failures.
    const std::vector<TCase> cases{
        {"RDS off", [](encsim::TSimConfig &c) { c.Base.Faults.RDSOff = true; }, {}, 1, "Encoder RDS turned OFF"},
        {"serial mismatch",
         {},
         {QStringLiteral("--serial"), QStringLiteral("SOMEONE-ELSE")},
         1,
         "Error: Serial Mismatch"},
        {"refusal",
         [](encsim::TSimConfig &c) {
             // PTY is refused with code 5; the status text shows the element and code in decimal,
             // "MEC:7, ACK:5".
             c.Base.Faults.Refuse[{UECP_MEC_PTY, -1}] = 5;
         },
         {QStringLiteral("--json")},
         1,
         "Negative Ack - MEC:7, ACK:5"},
        {"bad CRC", [](encsim::TSimConfig &c) { c.Base.Faults.BadCRCAfter = 2; }, {}, 1,
         "Connection/Response Timed Out"},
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
        // Only text-mode runs that exit with 1 are checked for the FAILED result line; JSON output
        // and the time-limit ending are left out.
        if (tc.Exit == 1 && !tc.Extra.contains(QStringLiteral("--json"))) {
            EXPECT_TRUE(r.Out.contains(QStringLiteral("Result: inspection FAILED")));
        }
        // Every fatal ending writes something to stderr.
        EXPECT_FALSE(r.Err.isEmpty());
    }
}

// Every link fault the simulator can make ends in its own reason line under the unchanged status text.
TEST(UecpInspectTool, ReasonLineNamesEachLinkFault)
{
    struct TCase
    {
        const char *Name;
        std::function<void(encsim::TSimConfig &)> Configure;
        const char *Status;
        QString Reason; // %1 stands for the simulator's host:port
    };
    // CloseAfter = 0 closes before any answer: the status says "Unable to Connect" while the
    // reason says "after 0 answers". The no-answer case uses the singular "1 answer".
    const std::vector<TCase> cases{
        {"refused", [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; }, "Unable to Connect",
         QStringLiteral("Reason: connection refused by %1 (Connection refused)\n")},
        {"closed at once", [](encsim::TSimConfig &c) { c.Base.Faults.CloseAfter = 0; }, "Unable to Connect",
         QStringLiteral("Reason: connection closed by the encoder %1 after 0 answers\n")},
        {"bad CRC", [](encsim::TSimConfig &c) { c.Base.Faults.BadCRCAfter = 2; }, "Connection/Response Timed Out",
         QStringLiteral("Reason: an answer from %1 failed its CRC check (after 2 answers)\n")},
        {"short frame", [](encsim::TSimConfig &c) { c.Base.Faults.ShortAfter = 4; }, "Connection/Response Timed Out",
         QStringLiteral("Reason: a short frame from %1: an answer too short to be valid (after 4 answers)\n")},
        {"no answer", [](encsim::TSimConfig &c) { c.Base.Faults.TimeoutAfter = 1; }, "Connection/Response Timed Out",
         QStringLiteral("Reason: no answer from %1 within 5000 ms (after 1 answer)\n")},
    };
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        encsim::TSimHarness sim(1, tc.Configure);
        const TRun r = RunTool(Args(sim.Port(0)));
        EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
        // Two spaces of indent and a closing newline pin the status as a line of its own.
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  ") + QLatin1String(tc.Status) + u'\n')) << r.Out.toStdString();
        const QString reason = tc.Reason.arg(QStringLiteral("127.0.0.1:%1").arg(sim.Port(0)));
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  ") + reason)) << r.Out.toStdString();
        // mid(8) drops the eight characters of "Reason: ", so stderr must carry the same words
        // after its own "uecp-inspect: reason: " prefix.
        EXPECT_TRUE(r.Err.contains(QStringLiteral("uecp-inspect: reason: ") + reason.mid(8))) << r.Err.toStdString();
    }
}

// The count is of the answers the device handled. The encoder's last answer and its close can arrive
// together, and the device does not always handle that answer before it sees the close, so the
// count may be one short of what the encoder sent.
TEST(UecpInspectTool, ReasonLineCountsTheAnswersBeforeTheClose)
{
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.CloseAfter = 3; });
    const TRun r = RunTool(Args(sim.Port(0)));
    EXPECT_EQ(r.Exit, 1);
    const QString prefix = QStringLiteral("  Reason: connection closed by the encoder 127.0.0.1:%1 after ").arg(sim.Port(0));
    // Either count passes, for the reason given above the test.
    EXPECT_TRUE(r.Out.contains(prefix + QStringLiteral("3 answers\n")) ||
                r.Out.contains(prefix + QStringLiteral("2 answers\n")))
        << r.Out.toStdString();
}

TEST(UecpInspectTool, ReasonLineForAHostThatDoesNotResolve)
{
    // The .invalid domain is reserved and never resolves, so the lookup fails without relying on
    // any network host.
    const TRun r = RunTool({QStringLiteral("no-such-encoder.invalid"), QStringLiteral("7000"), QStringLiteral("--json")});
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    const QJsonArray reasons = o[QStringLiteral("reasons")].toArray();
    ASSERT_EQ(reasons.size(), 1) << r.Out.toStdString();
    // The resolver's own words follow in brackets; they differ between systems.
    EXPECT_TRUE(reasons[0].toString().startsWith(QStringLiteral("name lookup failed for no-such-encoder.invalid (")))
        << reasons[0].toString().toStdString();
    // The only status text is the connect failure.
    EXPECT_EQ(o[QStringLiteral("status_texts")].toArray(), QJsonArray{QStringLiteral("Unable to Connect")});
}

// Findings of the encoder itself: what was refused, which serial, which elements.
TEST(UecpInspectTool, ReasonLinesForTheEncodersFindings)
{
    {
        SCOPED_TRACE("refused PI");
        encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.Refuse[{UECP_MEC_PI, -1}] = 5; });
        const TRun r = RunTool(Args(sim.Port(0)));
        EXPECT_EQ(r.Exit, 1);
        // The older Negative Ack status line is still printed, with the reason line added under
        // it.
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  Negative Ack - MEC:1, ACK:5\n"))) << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  Reason: PI (0x01) refused: code 5 (PSN error)\n")))
            << r.Out.toStdString();
        // A refusal is not a value.
        EXPECT_TRUE(r.Out.contains(QStringLiteral("PI:                   refused\n"))) << r.Out.toStdString();
        // A refused PI shows as "refused", never as a zero PI with a placeholder call sign.
        EXPECT_FALSE(r.Out.contains(QStringLiteral("0000 / ----")));
    }
    {
        SCOPED_TRACE("refused PTY, JSON");
        encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.Refuse[{UECP_MEC_PTY, -1}] = 9; });
        const TRun r = RunTool(Args(sim.Port(0), {QStringLiteral("--json")}));
        const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
        EXPECT_EQ(o[QStringLiteral("nack")].toObject()[QStringLiteral("element")].toString(), QStringLiteral("PTY (0x07)"));
        // Code 9 maps to "message not acceptable" in both the nack meaning and the reason text.
        EXPECT_EQ(o[QStringLiteral("nack")].toObject()[QStringLiteral("meaning")].toString(),
                  QStringLiteral("message not acceptable"));
        EXPECT_EQ(o[QStringLiteral("refused")].toString(), QStringLiteral("PTY (0x07)"));
        // A refused element is left out of on_air rather than given a value.
        EXPECT_FALSE(o[QStringLiteral("on_air")].toObject().contains(QStringLiteral("pty"))) << r.Out.toStdString();
        EXPECT_EQ(o[QStringLiteral("reasons")].toArray(),
                  QJsonArray{QStringLiteral("PTY (0x07) refused: code 9 (message not acceptable)")});
    }
    {
        SCOPED_TRACE("serial");
        encsim::TSimHarness sim(1, Values);
        // The expected serial differs from SN-0042 in Values, so the reason names both.
        const TRun r = RunTool(Args(sim.Port(0), {QStringLiteral("--serial"), QStringLiteral("SN-0007")}));
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  Error: Serial Mismatch\n")));
        EXPECT_TRUE(r.Out.contains(
            QStringLiteral("  Reason: serial number expected SN-0007, the encoder reports SN-0042\n")))
            << r.Out.toStdString();
    }
    {
        SCOPED_TRACE("access");
        encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) {
            // PS and RT are denied on the port in use, port 2.
            c.Base.Faults.DenyAccess = {UECP_MEC_PS, UECP_MEC_RT};
        });
        const TRun r = RunTool(Args(sim.Port(0)));
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  Encoder Access Rights Restriction Detected\n")));
        EXPECT_TRUE(r.Out.contains(QStringLiteral("  Reason: access rights of port 2 block PS (0x02), RT (0x0A)\n")))
            << r.Out.toStdString();
        // The blocked list sits four spaces deep, under its port entry.
        EXPECT_TRUE(r.Out.contains(QStringLiteral("    access blocked: PS (0x02), RT (0x0A)\n"))) << r.Out.toStdString();
    }
}

TEST(UecpInspectTool, BadArgumentsExitWithTwo)
{
    // Each bad command line: no arguments, host alone, port 70000 above 65535, an unknown option,
    // and --serial with no value. All must exit with 2 and print nothing on stdout.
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
