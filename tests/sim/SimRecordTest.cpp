// What the simulator records, its options, and the program itself (signals, files, exit).

#include "SimClient.h"
#include "SimHarness.h"
#include "SimTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

using namespace encsim;
using namespace simtest;
using namespace std::chrono_literals;

namespace {

QJsonObject ParseLine(const std::string &ALine)
{
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ALine), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << ALine;
    return doc.object();
}

std::string Str(const QJsonValue &AValue)
{
    return AValue.toString().toStdString();
}

std::vector<std::string> ReadLines(const std::filesystem::path &APath)
{
    std::ifstream in(APath);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

TEST(SimRecord, EveryReceivedFrameIsRecordedWithItsElements)
{
    TSimHarness sim(1);
    TSimClient client;
    ASSERT_TRUE(client.Connect(sim.Port(0)));
    TUECPFrame answer;
    ASSERT_EQ(client.Exchange(Elements("01 00 00 12 34 17 01 2f"), 5, answer), TUECPFrame::LOAD_OK);
    // A frame with a wrong CRC is recorded too.
    ASSERT_TRUE(client.SendRaw(Unhex("fe 00 41 06 02 2c 02 00 00 ff")));
    ASSERT_TRUE(sim.WaitForFrames(2));

    const auto frames = sim.Frames(0);
    ASSERT_EQ(frames.size(), 2u);
    const TSimFrameRecord &r = frames[0];
    EXPECT_EQ(r.Port, sim.Port(0));
    EXPECT_EQ(r.SQC, 5);
    EXPECT_TRUE(r.CRCOk);
    EXPECT_EQ(r.FrameNo, 1);
    ASSERT_EQ(r.Elements.size(), 2u);
    EXPECT_EQ(r.Elements[0].MEC, 0x01);
    EXPECT_EQ(Hex(r.Elements[0].Data), "12 34");
    EXPECT_EQ(r.Elements[1].MEC, 0x17);
    EXPECT_FALSE(r.Elements[1].HasDSN);

    const QJsonObject j = ParseLine(r.ToJson());
    EXPECT_EQ(j[u"port"].toInt(), sim.Port(0));
    EXPECT_EQ(j[u"sqc"].toInt(), 5);
    EXPECT_EQ(j[u"addr"].toInt(), 0);
    EXPECT_TRUE(j[u"crc_ok"].toBool());
    EXPECT_EQ(j[u"ack"].toInt(), 0);
    const QJsonArray el = j[u"elements"].toArray();
    ASSERT_EQ(el.size(), 2);
    EXPECT_EQ(Str(el[0].toObject()[u"mec"]), "01");
    EXPECT_EQ(el[0].toObject()[u"dsn"].toInt(), 0);
    EXPECT_EQ(Str(el[0].toObject()[u"data"]), "1234");
    EXPECT_EQ(Str(el[1].toObject()[u"mec"]), "17");
    EXPECT_TRUE(el[1].toObject()[u"dsn"].isNull());
    EXPECT_EQ(Str(el[1].toObject()[u"data"]), "2f");
    // The answer on the wire: the CCT value, then the acknowledgement of the PI.
    EXPECT_EQ(Hex(SimMessageBytes(answer)), "2f 00 18 00 05");
    EXPECT_EQ(Str(j[u"answer"]), HexBytes(r.Answer.data(), r.Answer.size()));
    EXPECT_EQ(Str(j[u"answer"]).substr(0, 2), "fe");
    EXPECT_EQ(Str(j[u"raw"]), HexBytes(r.Raw.data(), r.Raw.size()));

    const QJsonObject bad = ParseLine(frames[1].ToJson());
    EXPECT_FALSE(bad[u"crc_ok"].toBool());
    EXPECT_EQ(bad[u"addr"].toInt(), 0x41);
    EXPECT_EQ(bad[u"enc_addr"].toInt(), 1);
    EXPECT_EQ(bad[u"site"].toInt(), 1);
    EXPECT_EQ(bad[u"ack"].toInt(), 1);
}

TEST(SimRecord, TextsWithAnyByteStayValidJson)
{
    TSimFrameRecord r;
    TSimElementRecord e;
    e.Name = "ODA \"Burst Mode\" Control";
    e.MEC = 0x44;
    r.Elements.push_back(e);
    const QJsonObject j = ParseLine(r.ToJson());
    EXPECT_EQ(Str(j[u"elements"].toArray()[0].toObject()[u"name"]), e.Name);

    TSimEncoderConfig cfg;
    cfg.OnAir.PS = std::string("A\"\\\x01\xE9xyz", 8);
    TSimEncoder enc(0, 1, cfg);
    const QJsonObject s = ParseLine(enc.StateJson());
    EXPECT_EQ(s[u"ps"].toString(), QString::fromUtf8("A\"\\\u0001\u00E9xyz"));
    EXPECT_EQ(Str(s[u"pi"]), "C201");
}

TEST(SimOptions, CommandLineAndFileSetTheSameThings)
{
    const auto dir = std::filesystem::temp_directory_path() / ("simopt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sim.ini";
    {
        std::ofstream out(file);
        out << "# test encoders\n[identity]\nserial = BASE0009\nsite-name = Site {i} on {port}\n"
               "[on air]\nps = \" NEWS \"\ngroup-sequence = 0A, 2A, 15B\nrt = First text\nrt = Second\n"
               "[faults]\nrefuse = 1-2:0x2d/0x10:9\ndelay = all:20\n";
    }
    const char *argv[] = {"encoder-sim",
                          "--config",
                          file.c_str(),
                          "--count=4",
                          "--port",
                          "9000",
                          "--pi",
                          "0xABCD",
                          "--ta",
                          "1",
                          "--tp",
                          "0",
                          "--mac",
                          "02:00:00:00:00:ff",
                          "--hw-ports",
                          "1:tcpip,2:udp",
                          "--current-port",
                          "1",
                          "--rt-end",
                          "ack6",
                          "--timeout-after",
                          "3:5",
                          "--access",
                          "01,3e"};
    TSimConfig cfg;
    TSimOptions opt;
    ASSERT_TRUE(opt.Parse(static_cast<int>(std::size(argv)), argv, cfg)) << opt.ConfigError();
    EXPECT_EQ(cfg.Count, 4);
    EXPECT_EQ(cfg.Base.OnAir.PS, " NEWS   ");
    EXPECT_EQ(cfg.Base.OnAir.GroupSeq, (std::vector<std::uint8_t>{0, 4, 31}));
    EXPECT_EQ(cfg.Base.OnAir.RT.size(), 2u);
    EXPECT_EQ(cfg.Base.OnAir.PI, 0xABCD);
    EXPECT_EQ(cfg.Base.OnAir.TATP, 0x01);
    EXPECT_EQ(cfg.Base.Identity.Ports, (std::vector<TSimPort>{{1, ptTCPIP}, {2, ptUDP}}));
    EXPECT_EQ(cfg.Base.Identity.CurrentPort, 1);
    EXPECT_TRUE(cfg.Base.Identity.RTEndAck6);
    EXPECT_EQ(cfg.Base.Identity.AccessMECs, (std::vector<std::uint8_t>{0x01, 0x3E}));

    const TSimEncoderConfig e0 = cfg.MakeEncoder(0, 9000), e2 = cfg.MakeEncoder(2, 9002), e3 = cfg.MakeEncoder(3, 9003);
    EXPECT_EQ(e0.Identity.Serial, "BASE0009");
    EXPECT_EQ(e2.Identity.Serial, "BASE0011");
    EXPECT_EQ(e2.Identity.SiteName, "Site 2 on 9002");
    EXPECT_EQ(e2.Identity.MAC[4], 0x01);
    EXPECT_EQ(e2.Identity.MAC[5], 0x01) << "0x00ff + 2 carries into the byte before";
    EXPECT_TRUE(e0.Faults.Refuse.empty());
    EXPECT_EQ((e2.Faults.Refuse.at(TSimRefuseKey{0x2D, 0x10})), 9);
    EXPECT_EQ(e3.Faults.TimeoutAfter, 5);
    EXPECT_EQ(e2.Faults.TimeoutAfter, -1);
    EXPECT_EQ(e0.Faults.DelayMs, 20);
    std::filesystem::remove_all(dir);
}

TEST(SimOptions, BadValuesAreRejectedWithTheOptionNamed)
{
    const std::vector<std::vector<const char *>> bad = {
        {"--count", "0"},       {"--port", "70000"},        {"--pi", "0x10000"},
        {"--ps", "NINE CHARS"}, {"--refuse", "all:0x01:0"}, {"--refuse", "x:1:5"},
        {"--delay", "2"},       {"--close-after", "all:z"}, {"--group-sequence", "16A"},
        {"--mac", "01:02"},     {"--rt-end", "maybe"},      {"--no-such-option", "1"},
        {"--serial"},           {"--hw-ports", "1:serial"}, {"--ta", "2"},
    };
    for (const auto &args : bad) {
        std::vector<const char *> argv{"encoder-sim"};
        argv.insert(argv.end(), args.begin(), args.end());
        TSimConfig cfg;
        TSimOptions opt;
        EXPECT_FALSE(opt.Parse(static_cast<int>(argv.size()), argv.data(), cfg)) << args[0];
        EXPECT_NE(opt.ConfigError().find(std::string(args[0]).substr(2, 4)), std::string::npos)
            << args[0] << ": " << opt.ConfigError();
    }
}

// The program as the scheduler's tests and the demo start it.
TEST(SimProgram, ServesRecordsDumpsStateAndStopsOnSignal)
{
    const auto dir = std::filesystem::temp_directory_path() / ("simprog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ports = (dir / "ports").string(), record = (dir / "rec.jsonl").string(),
                      state = (dir / "state.jsonl").string();
    const std::string exe = std::string(QS_BIN_DIR) + "/encoder-sim";
    std::vector<std::string> args = {
        exe,    "--port",       "0",   "--count",         "2",        "--quiet", "--ports-file", ports, "--record",
        record, "--state-file", state, "--state-at-exit", "--refuse", "1:0x01:5"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    std::vector<std::string> portList;
    for (int i = 0; i < 100 && portList.size() < 2; ++i) {
        std::this_thread::sleep_for(50ms); // the program announces its ports only through the file
        portList = ReadLines(ports);
    }
    ASSERT_EQ(portList.size(), 2u);

    TSimClient client;
    ASSERT_TRUE(client.Connect(std::stoi(portList[1])));
    TUECPFrame answer;
    ASSERT_EQ(client.Exchange(Elements("17 03 01 00 00"), 3, answer), TUECPFrame::LOAD_OK);
    EXPECT_EQ(Hex(SimMessageBytes(answer)), "18 05 03");
    ASSERT_TRUE(client.Connect(std::stoi(portList[0])));
    ASSERT_EQ(client.Exchange(Elements("02 00 00 " + HexText("ON AIR  ")), 4, answer), TUECPFrame::LOAD_OK);
    client.Disconnect();

    kill(pid, SIGUSR1);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 2u);
    const QJsonObject first = ParseLine(lines[0]);
    EXPECT_EQ(first[u"encoder"].toInt(), 1);
    EXPECT_EQ(first[u"sqc"].toInt(), 3);
    EXPECT_EQ(first[u"ack"].toInt(), 5);
    EXPECT_EQ(Str(first[u"elements"].toArray()[0].toObject()[u"data"]), "010000");

    // SIGUSR1 and the exit each wrote one line per encoder (the first may race the stop, so the
    // last two lines are the ones at exit).
    const auto states = ReadLines(state);
    ASSERT_GE(states.size(), 2u);
    const QJsonObject s0 = ParseLine(states[states.size() - 2]);
    EXPECT_EQ(s0[u"encoder"].toInt(), 0);
    EXPECT_EQ(Str(s0[u"ps"]), "ON AIR  ");
    EXPECT_EQ(Str(s0[u"serial"]), "SIM000001");
    EXPECT_EQ(Str(ParseLine(states.back())[u"serial"]), "SIM000002");
    std::filesystem::remove_all(dir);
}

TEST(SimProgram, HelpNamesEveryOption)
{
    const std::string help = TSimOptions::HelpText();
    for (const char *name : {"--bind",
                             "--port",
                             "--count",
                             "--ports-file",
                             "--config",
                             "--record",
                             "--state-file",
                             "--state-at-exit",
                             "--serial",
                             "--site-name",
                             "--encoder-type",
                             "--firmware",
                             "--hardware",
                             "--mac",
                             "--rt-capacity",
                             "--caps",
                             "--hw-ports",
                             "--current-port",
                             "--access",
                             "--rt-end",
                             "--pi",
                             "--ps",
                             "--ptyn",
                             "--pty",
                             "--ms",
                             "--di",
                             "--ta",
                             "--tp",
                             "--cct",
                             "--rds-on",
                             "--comm-mode",
                             "--rt ",
                             "--dps ",
                             "--dps-on",
                             "--dps-parse",
                             "--group-sequence",
                             "--refuse ",
                             "--rds-off",
                             "--deny-access",
                             "--timeout-after",
                             "--bad-crc-after",
                             "--short-after",
                             "--close-after",
                             "--refuse-connections",
                             "--delay",
                             "--quiet"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
        // And every documented option is accepted.
        TSimConfig cfg;
        TSimOptions opt;
        std::string n = std::string(name).substr(2);
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        const std::string sample = n == "refuse"                                          ? "all:1:5"
                                   : n == "deny-access"                                   ? "all:1"
                                   : n == "rds-off" || n == "refuse-connections"          ? "all"
                                   : n.find("after") != std::string::npos || n == "delay" ? "all:1"
                                   : n == "mac"                                           ? "02:00:00:00:00:01"
                                   : n == "caps"                                          ? "1,2,3,4,5,6,7,8,9,10,11,12"
                                   : n == "hw-ports"                                      ? "1:tcpip"
                                   : n == "rt-end"                                        ? "ack6"
                                   : n == "bind"                                          ? "127.0.0.1"
                                   : n == "config"                                        ? "/dev/null"
                                   : n.find("file") != std::string::npos || n == "record" ? "/tmp/x"
                                   : n == "access"                                        ? "01"
                                   : n == "group-sequence"                                ? "0A"
                                                                                          : "1";
        EXPECT_TRUE(opt.Apply(n, sample, cfg)) << n << ": " << opt.ConfigError();
    }
}

} // namespace
