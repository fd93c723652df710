// The encoder device's inspection against the simulated encoder: values into the configuration,
// the frames on the wire, every fatal finding and warning, the radio-text reading, the serial check.

#include "DevTestSupport.h"

#include "SimHarness.h"
#include "scheduler/devUECPa.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devtest;

namespace {

using TRig = TDeviceRig<TDevUECPa>;

// The inspection has ended when either status is present. A run that ends with neither makes
// Inspect report a timeout.
bool Finished(TDevUECPa *ADev)
{
    const TduaStatusSet s = ADev->Statuses();
    return s.contains(duaReady) || s.contains(duaFatalError);
}

// Connects and waits for the inspection's outcome.
bool Inspect(TRig &ARig, int ATimeoutMs = 8000)
{
    // Connect only starts the link and the outcome arrives later, so the dispatcher is pumped
    // until Finished holds or ATimeoutMs passes. False means neither status came in time.
    ARig.Dev->Connect();
    return ARig.PumpUntil([&] { return Finished(ARig.Dev); }, ATimeoutMs);
}

// Builds a readable set such as "{a,b}" for failure messages, listed in status order. An empty set
// gives "{}".
std::string StatusNames(TduaStatusSet ASet)
{
    std::string out;
    for (int i = 0; i < DuaStatusCount; ++i)
        if (ASet.contains(TduaStatus(i)))
            out += std::string(out.empty() ? "" : ",") + DuaStatusName(TduaStatus(i));
    return "{" + out + "}";
}

QByteArray Prop(TDevConfig &ACfg, qint32 AGroup, qint32 AID)
{
    // "<missing>" keeps an absent property apart from a present but empty one, which the defaults
    // checks below rely on.
    TConfigProperty *p = ACfg.GetPropIG(AID, AGroup);
    return p ? p->AsArray() : QByteArray("<missing>");
}

qint32 PropInt(TDevConfig &ACfg, qint32 AGroup, qint32 AID)
{
    // -1000 matches none of the values expected here, such as 0 or -1 for untouched defaults, so a
    // missing property always fails the comparison.
    TConfigProperty *p = ACfg.GetPropIG(AID, AGroup);
    return p ? p->AsInteger() : -1000;
}

QByteArray Padded(const std::string &AText, int ASize)
{
    QByteArray b(AText.data(), qsizetype(AText.size()));
    // Zero-fills up to ASize, or cuts a longer text down to it. "Second" with a size of 64 becomes
    // its 6 bytes followed by 58 NUL bytes.
    b.resize(ASize, '\0');
    return b;
}

// One request per recorded frame, as "2C", "NB16", "REQ3A:FF02" (request parameters after the colon).
std::string Describe(const encsim::TSimFrameRecord &AFrame)
{
    // A frame with any other number of elements is shown as "?" plus the count, so it cannot match
    // an expected request.
    if (AFrame.Elements.size() != 1)
        return "?" + std::to_string(AFrame.Elements.size());
    const auto &e = AFrame.Elements[0];
    char buf[16];
    // The first data byte names the requested MEC and the rest are its parameters, joined by Hex;
    // data 3A FF 02 gives "REQ3A:FF 02".
    if (e.MEC == UECP_MEC_REQUEST && !e.Data.empty()) {
        std::snprintf(buf, sizeof buf, "REQ%02X", e.Data[0]);
        std::string s = buf;
        if (e.Data.size() > 1)
            s += ":" + Hex(std::vector<std::uint8_t>(e.Data.begin() + 1, e.Data.end()));
        return s;
    }
    // For manufacturer elements the third data byte is shown, so at least three bytes are required
    // before indexing it.
    if (e.MEC == UECP_MEC_MANUFACTURER && e.Data.size() >= 3) {
        std::snprintf(buf, sizeof buf, "NB%02X", e.Data[2]);
        return buf;
    }
    // Any other element is shown as its bare MEC in two hex digits, as for the communication-mode
    // frame "2C".
    std::snprintf(buf, sizeof buf, "%02X", e.MEC);
    return buf;
}

std::vector<std::string> Requests(const encsim::TSimHarness &ASim)
{
    std::vector<std::string> out;
    // Only port 0 is read, in the order the encoder received the frames.
    for (const auto &f : ASim.Frames(0))
        out.push_back(Describe(f));
    return out;
}

TEST(DevUECPaInspection, CleanInspectionFillsTheConfigurationAndStartsWithTheKnownFrames)
{
    // Every capability field gets a distinct value, so the stored block and the DevCaps comparison
    // catch swapped or dropped fields.
    UECP_SUB_CAPS_INFO caps;
    caps.RT = 6;
    caps.AF = 0x1234;
    caps.AFEON = 0x0102;
    caps.GSQC = 24;
    caps.SiteAdr = 3;
    caps.EncAdr = 4;
    caps.VCSQC = 5;
    caps.ODARPSQC = 7;
    caps.ODA3ASQC = 9;
    caps.MaxODA = 2;
    caps.MaxPSN = 11;
    caps.MaxDSN = 12;
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) {
        auto &id = c.Base.Identity;
        id.Serial = "SN-4711";
        id.SiteName = "Hilltop";
        id.EncoderType = "QS-TEST";
        id.Firmware = "2.3.4";
        id.Hardware = "B7";
        id.MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        id.Caps = caps;
        auto &a = c.Base.OnAir;
        a.PI = 0x54A8;
        a.PS = "TESTPS01";
        a.PTYN = "MYPTYN12";
        a.TATP = 0x03;
        a.DI = 0x0B; // MS, AH, DS
        a.MS = 0;
        a.PTY = 5;
        a.CCT = 2;
        a.RT = {{0x03, "First radio text"}, {0x1F, "Second"}};
        a.DPSDSN = 1;
        a.DPSPSN = 2;
        a.DPSOn = 1;
        a.DPSParse = 3;
        a.DPS = "DYNAMIC TEXT";
        a.GroupSeq = {0, 4, 20, 6};
    });
    std::vector<int> uids; // before the rig, whose destructor may still run the handler
    TRig rig(sim.Port(0));
    // The handler runs in the device thread, so it only posts the UID to the dispatcher. This way
    // uids is touched only in the test's thread.
    rig.Dev->SetOnMessageNext([&](TDevUECP *, TUECPFrame *, TUECPMessage *, PUECPCommand C) {
        rig.Disp.post([&uids, uid = C->UID] { uids.push_back(uid); });
    });
    ASSERT_TRUE(Inspect(rig));

    EXPECT_EQ(rig.Dev->Statuses(), TduaStatusSet{duaReady}) << StatusNames(rig.Dev->Statuses());
    EXPECT_TRUE(rig.Dev->Connected()) << "the owner disconnects after a good inspection";

    const auto frames = sim.Frames(0);
    ASSERT_GE(frames.size(), 2u);
    // The first two frames are compared byte for byte on the wire; the rest only by their
    // described request.
    EXPECT_EQ(WireHex(frames[0].Raw), "FE 00 00 00 02 2C 02 FC 46 FF");
    EXPECT_EQ(WireHex(frames[1].Raw), "FE 00 00 01 05 2D 03 4E 42 16 B1 0A FF");
    const std::vector<std::string> expected{
        "2C",          "NB16",        "REQ3A:FF 02",    "NB08",           "NB10",           "NB0B",
        "NB0C",        "NB0D",        "NB12",           "REQ01:00 00",    "NB14",           "REQ1E",
        "REQ2F",       "NB00",        "REQ0A:00 00 00", "REQ0A:00 00 01", "REQ0A:00 00 02", "REQ3E:00 00",
        "REQ02:00 00", "REQ03:00 00", "REQ07:00 00",    "REQ05:00 00",    "REQ04:00 00",    "REQ16:00"};
    // The list comes from the simulated encoder, so this is the order on the wire. The radio-text
    // request REQ0A is sent three times for two stored texts, its last parameter counting 0, 1, 2.
    EXPECT_EQ(Requests(sim), expected);
    // The sequence counter starts at 0 and rises by one per frame.
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].SQC, i);
    // There is one UID per reported message, and 15 appears once per radio-text request. There are
    // 25 entries for 24 frames: the last one, 100, is reported without a frame of its own.
    EXPECT_EQ(uids, (std::vector<int>{1,  2,  3,  5,  6,  7,  8,  9,  10, 21, 11, 12, 13,
                                      14, 15, 15, 15, 16, 17, 18, 19, 22, 23, 20, 100}));

    TDevConfig &cfg = rig.Cfg();
    // Identity group.
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciSerialNumber), QByteArray("SN-4711"));
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciEncoderType), QByteArray("QS-TEST"));
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciFirmwareVersion), QByteArray("2.3.4"));
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciHardwareVersion), QByteArray("B7"));
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciMAC), QByteArray::fromHex("001122334455"));
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciSiteName), QByteArray("Hilltop"));
    const auto stored = caps.SaveStored();
    // The stored capability block is 14 bytes and is compared in full against SaveStored.
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciDeviceCaps), QByteArray(reinterpret_cast<const char *>(stored.data()), 14));
    // RT 6 gives the first byte 06, and AF 0x1234 follows as 34 then 12.
    EXPECT_EQ(Prop(cfg, dcgIdentity, dciDeviceCaps).left(3), QByteArray::fromHex("063412")) << "AF low byte first";
    EXPECT_EQ(PropInt(cfg, dcgIdentity, dciPI), 0x54A8);
    // Values read back.
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciPI), 0x54A8);
    EXPECT_EQ(Prop(cfg, dcgReadBack, dciPS), QByteArray("TESTPS01"));
    EXPECT_EQ(Prop(cfg, dcgReadBack, dciPTYN), QByteArray("MYPTYN12"));
    // TATP 0x03 has both low bits set, so TA and TP both read back as 1.
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciTA), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciTP), 1);
    // DI 0x0B has three of its four low bits set; the clear one reads back as DICO 0.
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDIMS), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDIAH), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDICO), 0);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDIDS), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciMS), 0);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciPTY), 5);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciCCT), 2);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDPSDSN), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDPSPSN), 2);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDPSOn), 1);
    EXPECT_EQ(PropInt(cfg, dcgReadBack, dciDPSParse), 3);
    EXPECT_EQ(Prop(cfg, dcgReadBack, dciDPS), Padded("DYNAMIC TEXT", 64));
    QByteArray rts;
    // Each radio text is stored as its leading byte from the configuration, then the text padded
    // to 64 bytes: 65 bytes per entry.
    rts += char(0x03) + Padded("First radio text", 64);
    rts += char(0x1F) + Padded("Second", 64);
    EXPECT_EQ(Prop(cfg, dcgReadBack, dciRadioTexts), rts);
    // The operator's defaults are not touched.
    EXPECT_EQ(PropInt(cfg, dcgDefaults, dciPI), 0);
    EXPECT_EQ(PropInt(cfg, dcgDefaults, dciCCT), -1);
    EXPECT_TRUE(Prop(cfg, dcgDefaults, dciPS).isEmpty());
    EXPECT_TRUE(Prop(cfg, dcgDefaults, dciRadioTexts).isEmpty());

    // The device's own fields.
    ASSERT_EQ(rig.Dev->Ports().size(), 2u);
    EXPECT_FALSE(rig.Dev->Ports()[0].Current);
    EXPECT_TRUE(rig.Dev->Ports()[1].Current);
    EXPECT_EQ(rig.Dev->Ports()[1].PortType, ptTCPIP);
    EXPECT_EQ(rig.Dev->CurPort(), 2);
    EXPECT_EQ(rig.Dev->Ports()[1].Access.size(), 16u);
    EXPECT_TRUE(rig.Dev->Ports()[0].Access.empty());
    EXPECT_TRUE(rig.Dev->RDSOn());
    // The group sequence is kept as read, in the encoder's order.
    EXPECT_EQ(rig.Dev->GroupSeq(), (TByteDynArray{0, 4, 20, 6}));
    EXPECT_EQ(rig.Dev->Serial(), "SN-4711");
    EXPECT_EQ(rig.Dev->DevCaps(), caps);
    EXPECT_TRUE(rig.Dev->StatusTexts().isEmpty());
}

// One encoder fault, and what the inspection must end with after it.
struct TFatalCase
{
    const char *Name;
    std::function<void(encsim::TSimConfig &)> Configure;
    TduaStatusSet Expected;
    std::size_t Frames; // frames the encoder receives in all; nothing follows the fatal one
    int MECNACK = -1;   // checked when not -1
    int NACK = -1;
    // Compared in every case. uecpUnknown is expected wherever no frame-level failure is
    // configured.
    TUECPState Failed = uecpUnknown;
    const char *Text = nullptr; // one of the view texts, when given
};

TEST(DevUECPaInspection, EveryFatalFindingStopsAndDisconnects)
{
    const TduaStatusSet negAck{duaFatalError, duaNegAck};
    const TduaStatusSet timeout{duaFatalError, duaTimeout};
    const TduaStatusSet restricted{duaFatalError, duaRestrictedAccess};
    const std::vector<TFatalCase> cases{
        {"refused PI request",
         [](encsim::TSimConfig &c) {
             // Refusing the PI request, the tenth in the clean order, with code 5 stops the run
             // after 10 frames.
             c.Base.Faults.Refuse[{UECP_MEC_PI, -1}] = 5;
         },
         negAck, 10, 1, 5, uecpUnknown, "Negative Ack - MEC:1, ACK:5"},
        {"refused serial number",
         [](encsim::TSimConfig &c) {
             // The serial number is the fifth request, NB10, so 5 frames reach the encoder.
             c.Base.Faults.Refuse[{UECP_MEC_MANUFACTURER, 0x10}] = 3;
         },
         negAck, 5, 0x10, 3},
        {"refused communication mode",
         [](encsim::TSimConfig &c) {
             // The very first frame is refused, so nothing else is sent.
             c.Base.Faults.Refuse[{UECP_MEC_COMM_MODE, -1}] = 2;
         },
         negAck, 1, UECP_MEC_COMM_MODE, 2},
        {"no answer", [](encsim::TSimConfig &c) { c.Base.Faults.TimeoutAfter = 4; }, timeout, 5, -1, -1, uecpTimeout,
         "Connection/Response Timed Out"},
        {"answer with a bad CRC", [](encsim::TSimConfig &c) { c.Base.Faults.BadCRCAfter = 3; }, timeout, 4, -1, -1,
         uecpErrorFrameCRC},
        {"answer too short", [](encsim::TSimConfig &c) { c.Base.Faults.ShortAfter = 3; }, timeout, 4, -1, -1,
         uecpErrorFrameLen},
        {"RDS output off", [](encsim::TSimConfig &c) { c.Base.Faults.RDSOff = true; },
         TduaStatusSet{duaFatalError, duaRDSOff}, 12, -1, -1, uecpUnknown, "Encoder RDS turned OFF"},
        {"PTYN not allowed", [](encsim::TSimConfig &c) { c.Base.Faults.DenyAccess = {0x3E}; }, restricted, 3, -1, -1,
         uecpUnknown, "Encoder Access Rights Restriction Detected"},
        {"PS not allowed", [](encsim::TSimConfig &c) { c.Base.Faults.DenyAccess = {0x02}; }, restricted, 3},
        {"RT not listed", [](encsim::TSimConfig &c) { std::erase(c.Base.Identity.AccessMECs, std::uint8_t(0x0A)); },
         restricted, 3},
        // Port number 5 is no position of a one-port list: its rights are filed nowhere.
        {"port number beyond the list",
         [](encsim::TSimConfig &c) {
             c.Base.Identity.Ports = {{5, ptTCPIP}};
             // CurrentPort is a one-based position here, so 1 selects the only entry.
             c.Base.Identity.CurrentPort = 1;
         },
         restricted, 3},
        // A position outside the list leaves no current port; the encoder refuses rights for port 0.
        {"current position beyond the list", [](encsim::TSimConfig &c) { c.Base.Identity.CurrentPort = 7; }, negAck, 3,
         UECP_MEC_ACCESS_RIGHT, 6},
        {"link closed by the encoder", [](encsim::TSimConfig &c) { c.Base.Faults.CloseAfter = 6; },
         TduaStatusSet{duaFatalError, duaUnableToConnect}, 6, -1, -1, uecpUnknown, "Unable to Connect"},
    };
    // Each case gets its own simulated encoder and rig, so no state carries over between cases.
    for (const TFatalCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        encsim::TSimHarness sim(1, tc.Configure);
        TRig rig(sim.Port(0));
        // A 300 ms frame timeout keeps the timeout, bad-CRC and short-answer cases well inside
        // Inspect's default wait.
        rig.Dev->SetFrameTimeout(300);
        ASSERT_TRUE(Inspect(rig));
        EXPECT_EQ(rig.Dev->Statuses(), tc.Expected) << StatusNames(rig.Dev->Statuses());
        // The disconnection follows the fatal status, so it is waited for separately, first on the
        // device's side and then on the encoder's.
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.Conn->Connected() == stDisconnected; }));
        EXPECT_TRUE(rig.PumpUntil([&] { return sim.OpenConnections(0) == 0; }));
        // The extra 50 ms gives any frame sent after the fatal one time to arrive before the count
        // is taken.
        rig.PumpFor(50);
        EXPECT_EQ(sim.Frames(0).size(), tc.Frames);
        // No queued command may survive a fatal finding.
        EXPECT_EQ(rig.Dev->PendingCommands(), 0u);
        if (tc.MECNACK >= 0) {
            EXPECT_EQ(rig.Dev->MECNACK(), tc.MECNACK);
            EXPECT_EQ(rig.Dev->NACK(), tc.NACK);
        }
        EXPECT_EQ(rig.Dev->FailedState(), tc.Failed);
        if (tc.Text) {
            EXPECT_TRUE(rig.Dev->StatusTexts().contains(QString::fromLatin1(tc.Text)))
                << rig.Dev->StatusTexts().join(u'|').toStdString();
        }
        EXPECT_FALSE(rig.Dev->Statuses().contains(duaReady));
    }
}

TEST(DevUECPaInspection, UnreachableEncoderIsUnableToConnect)
{
    // Every connection is refused, so the run can only end unable to connect. The longer wait
    // leaves room for the connection attempts.
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    TRig rig(sim.Port(0));
    ASSERT_TRUE(Inspect(rig, 15000));
    EXPECT_EQ(rig.Dev->Statuses(), (TduaStatusSet{duaFatalError, duaUnableToConnect}))
        << StatusNames(rig.Dev->Statuses());
}

struct TPassCase
{
    const char *Name;
    std::function<void(encsim::TSimConfig &)> Configure;
    TduaStatusSet Expected;
};

TEST(DevUECPaInspection, WarningsAndHarmlessFindingsDoNotStopTheInspection)
{
    const std::vector<TPassCase> cases{
        {"groups 0A 2A 10A",
         [](encsim::TSimConfig &c) {
             // With 0, 4 and 20 all present, no warning is raised.
             c.Base.OnAir.GroupSeq = {0, 4, 20};
         },
         {duaReady}},
        {"empty group sequence",
         [](encsim::TSimConfig &c) { c.Base.OnAir.GroupSeq = {}; },
         {duaReady, duaWarning, duaSeqEmpty}},
        {"only group 0A",
         [](encsim::TSimConfig &c) { c.Base.OnAir.GroupSeq = {0}; },
         {duaReady, duaWarning, duaSeq2A, duaSeq10A}},
        {"no group 0A",
         [](encsim::TSimConfig &c) {
             // Without 0 only the 0A warning is raised, since the other groups are present.
             c.Base.OnAir.GroupSeq = {4, 20, 1};
         },
         {duaReady, duaWarning, duaSeq0A}},
        {"no rights listed for PI",
         [](encsim::TSimConfig &c) { std::erase(c.Base.Identity.AccessMECs, std::uint8_t(0x01)); },
         {duaReady}},
        {"PI denied", [](encsim::TSimConfig &c) { c.Base.Faults.DenyAccess = {0x01}; }, {duaReady}},
    };
    // Missing or denied rights for PI leave the run ready, unlike PS, PTYN and RT in the fatal
    // cases.
    for (const TPassCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        encsim::TSimHarness sim(1, tc.Configure);
        TRig rig(sim.Port(0));
        ASSERT_TRUE(Inspect(rig));
        EXPECT_EQ(rig.Dev->Statuses(), tc.Expected) << StatusNames(rig.Dev->Statuses());
        // Warnings keep the link open, just as a clean run does.
        EXPECT_TRUE(rig.Dev->Connected());
    }
    // Only the texts of two warnings are pinned here.
    EXPECT_EQ(DuaStatusText(duaSeq2A), QStringLiteral("Warning: Missing Group 2A (RT) in Sequence"));
    EXPECT_EQ(DuaStatusText(duaSeqEmpty), QStringLiteral("Warning: Encoder Group Sequence is Empty"));
}

// One way the radio-text reading can end: the texts kept and the number of REQ0A requests it took.
struct TRTCase
{
    const char *Name;
    std::function<void(encsim::TSimConfig &)> Configure;
    std::vector<std::string> Texts; // stored in "Radio Texts"
    int Requests;                   // radio-text requests sent
};

TEST(DevUECPaInspection, RadioTextReadingAlwaysEnds)
{
    const std::vector<TRTCase> cases{
        {"no text, empty RT answer", [](encsim::TSimConfig &c) { c.Base.OnAir.RT = {}; }, {}, 1},
        {"two texts, then code 6",
         [](encsim::TSimConfig &c) {
             // Both texts carry leading byte 0, which is what the expected array puts before each
             // padded text.
             c.Base.OnAir.RT = {{0, "alpha"}, {0, "beta"}};
             c.Base.Identity.RTEndAck6 = true;
         },
         {"alpha", "beta"},
         3},
        {"two texts, then an empty RT answer",
         [](encsim::TSimConfig &c) {
             c.Base.OnAir.RT = {{0, "alpha"}, {0, "beta"}};
         },
         {"alpha", "beta"},
         3},
        // Any other refusal ends the reading too, and is no fatal finding.
        {"refused with code 3",
         [](encsim::TSimConfig &c) {
             c.Base.OnAir.RT = {{0, "alpha"}};
             // A code 3 refusal on the first request leaves no text and one request, and the run
             // still ends ready.
             c.Base.Faults.Refuse[{UECP_MEC_RT, -1}] = 3;
         },
         {},
         1},
    };
    for (const TRTCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        encsim::TSimHarness sim(1, tc.Configure);
        TRig rig(sim.Port(0));
        ASSERT_TRUE(Inspect(rig));
        EXPECT_EQ(rig.Dev->Statuses(), TduaStatusSet{duaReady}) << StatusNames(rig.Dev->Statuses());
        QByteArray expected;
        for (const std::string &t : tc.Texts)
            expected += char(0) + Padded(t, 64);
        EXPECT_EQ(Prop(rig.Cfg(), dcgReadBack, dciRadioTexts), expected);
        EXPECT_EQ(rig.Dev->RT().size(), tc.Texts.size());
        const auto req = Requests(sim);
        const auto rt =
            std::count_if(req.begin(), req.end(), [](const std::string &s) { return s.rfind("REQ0A", 0) == 0; });
        EXPECT_EQ(rt, tc.Requests);
        // The PTYN request follows the last radio-text request.
        const auto last =
            std::find_if(req.rbegin(), req.rend(), [](const std::string &s) { return s.rfind("REQ0A", 0) == 0; });
        ASSERT_NE(last, req.rend());
        // The last radio-text request must not be the final request. std::prev on the reverse
        // iterator steps to the next element in forward order, so it then stays in range.
        ASSERT_NE(last, req.rbegin());
        EXPECT_EQ(*std::prev(last), "REQ3E:00 00");
    }
}

TEST(DevUECPaInspection, SerialTakenOnceThenChecked)
{
    // The default simulated encoder reports serial "SIM000001", which the first inspection stores.
    encsim::TSimHarness sim(1);
    TRig rig(sim.Port(0));
    ASSERT_TRUE(Inspect(rig));
    EXPECT_EQ(rig.Dev->Statuses(), TduaStatusSet{duaReady});
    EXPECT_EQ(Prop(rig.Cfg(), dcgIdentity, dciSerialNumber), QByteArray("SIM000001"));
    ASSERT_TRUE(rig.DisconnectAndWait());

    // The same encoder again: still good, and the new link starts its frames at sequence 0.
    sim.ClearFrames();
    // Clearing the record first makes Frames(0)[0] the new link's first frame.
    ASSERT_TRUE(Inspect(rig));
    EXPECT_EQ(rig.Dev->Statuses(), TduaStatusSet{duaReady});
    ASSERT_FALSE(sim.Frames(0).empty());
    EXPECT_EQ(sim.Frames(0)[0].SQC, 0);
    ASSERT_TRUE(rig.DisconnectAndWait());

    // Another encoder behind the same address.
    sim.SetIdentity(0, [](encsim::TSimIdentity &id) { id.Serial = "OTHER-77"; });
    // Same address, different serial: the run ends fatal, Serial reports the encoder's number, and
    // the stored one is left unchanged.
    ASSERT_TRUE(Inspect(rig));
    EXPECT_EQ(rig.Dev->Statuses(), (TduaStatusSet{duaFatalError, duaDifferentSerial}));
    EXPECT_EQ(rig.Dev->Serial(), "OTHER-77");
    EXPECT_EQ(Prop(rig.Cfg(), dcgIdentity, dciSerialNumber), QByteArray("SIM000001")) << "the stored number stays";
    EXPECT_TRUE(rig.Dev->StatusTexts().contains(QStringLiteral("Error: Serial Mismatch")));
}

TEST(DevUECPaInspection, OwnersApplyListEndsWithItsMarkerOrFailsOnARefusal)
{
    encsim::TSimHarness sim(1);
    std::vector<int> uids; // before the rig, whose destructor may still run the handlers
    std::vector<int> beforeSend;
    // Stays -1 until the first message seen after a fatal status. Only that first count is kept.
    int pendingAtRefusal = -1;
    TRig rig(sim.Port(0));
    ASSERT_TRUE(Inspect(rig));
    ASSERT_TRUE(rig.Dev->Statuses().contains(duaReady));
    rig.Dev->SetOnMessageNext([&](TDevUECP *, TUECPFrame *, TUECPMessage *, PUECPCommand C) {
        // Called in the device thread after its own handling, before the disconnection can have been
        // reported; what it saw goes to the test's thread.
        const int pending = rig.Dev->Statuses().contains(duaFatalError) ? int(rig.Dev->PendingCommands()) : -1;
        // pending is -1 while no fatal status is set, so the first batch leaves pendingAtRefusal
        // at -1 and the first refused message sets it.
        rig.Disp.post([&uids, &pendingAtRefusal, uid = C->UID, pending] {
            uids.push_back(uid);
            if (pendingAtRefusal < 0)
                pendingAtRefusal = pending;
        });
    });
    // Records each UID just before it is sent, posted to the test's thread like the messages.
    rig.Dev->SetOnBeforeSendNext(
        [&](TDevUECP *, PUECPCommand C) { rig.Disp.post([&beforeSend, uid = C->UID] { beforeSend.push_back(uid); }); });

    // The way the scheduler sends values: from its own thread, closing with marker 1100.
    std::thread owner([&] {
        // The list is built in another thread, handed over with AddCommands, then cleared there.
        TUECPCommandList q;
        const std::string ps = "APPLIED!";
        // The arguments are UID, MEC, two zeros, command type, data, its length and false. The
        // 8-byte PS "APPLIED!" travels as one command.
        TDevUECP::QueueCommand(&q, 1003, UECP_MEC_PS, 0, 0, ctSET, ps.data(), int(ps.size()), false);
        TDevUECP::QueueCommand(&q, 1001, UECP_MEC_PTY, 0, 0, ctSET, TByteDynArray{9}.data(), 1, false);
        // UID 1100 with MEC 0 and type ctSYS closes the batch; its report is what the wait below
        // looks for.
        TDevUECP::QueueCommand(&q, 1100, 0, 0, 0, ctSYS, TByteDynArray{0}.data(), 1, false);
        rig.Dev->AddCommands(&q);
        TDevUECP::QueueCommandClear(&q);
    });
    owner.join();
    ASSERT_TRUE(rig.PumpUntil([&] { return !uids.empty() && uids.back() == 1100; }));
    // Every command is reported in queue order, the marker included, and the marker also passes
    // the before-send hook.
    EXPECT_EQ(uids, (std::vector<int>{1003, 1001, 1100}));
    EXPECT_EQ(beforeSend, (std::vector<int>{1003, 1001, 1100}));
    // Both values reached the simulated encoder's on-air state.
    EXPECT_EQ(sim.OnAir(0).PS, "APPLIED!");
    EXPECT_EQ(sim.OnAir(0).PTY, 9);
    EXPECT_FALSE(rig.Dev->Statuses().contains(duaFatalError));

    // PTY 40 is out of range for the encoder: the refusal is fatal and the marker never comes.
    uids.clear();
    // AddCommand queues one command at a time, with its data given as an array.
    rig.Dev->AddCommand(1001, UECP_MEC_PTY, 0, 0, ctSET, TByteDynArray{40}, false);
    rig.Dev->AddCommand(1003, UECP_MEC_PS, 0, 0, ctSET, TByteDynArray{'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'}, false);
    rig.Dev->AddCommand(1100, 0, 0, 0, ctSYS, TByteDynArray{0}, false);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.Dev->Statuses().contains(duaFatalError); }));
    EXPECT_TRUE(rig.Dev->Statuses().contains(duaNegAck));
    EXPECT_EQ(rig.Dev->MECNACK(), UECP_MEC_PTY);
    // The encoder refuses PTY 40 with code 6.
    EXPECT_EQ(rig.Dev->NACK(), 6);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.Conn->Connected() == stDisconnected; }));
    rig.PumpFor(50);
    // Only the refused PTY command is reported; the PS and the marker behind it are not.
    EXPECT_EQ(uids, std::vector<int>{1001});
    EXPECT_EQ(pendingAtRefusal, 0) << "the rest of the batch is dropped at once";
    // PS still holds the first batch's value, so the eight X bytes never reached the encoder.
    EXPECT_EQ(sim.OnAir(0).PS, "APPLIED!") << "nothing is sent after a refusal";
}

TEST(DevUECPaInspection, InspectionListAndIdentity)
{
    // The static list the inspection runs from: 23 commands, in this order.
    const TUECPCommandList &list = TDevUECPa::InspectionCommands();
    std::vector<int> uids;
    for (const TUECPCommand &c : list) {
        uids.push_back(c.UID);
        EXPECT_EQ(c.DSN, 0);
        EXPECT_EQ(c.PSN, 0);
        // Only the radio-text command is cyclic, which is why its UID 15 repeats in a live run.
        EXPECT_EQ(c.Cycle, c.UID == duaUIDRadioTexts);
    }
    EXPECT_EQ(uids,
              (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 21, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 20, 100}));
    // The last entry, UID 100, is a ctSYS command.
    EXPECT_EQ(list.back().CT, ctSYS);

    TTestMainThreadDispatcher disp;
    // A started device is stopped before it is deleted.
    auto *dev = NewStartedDevice<TDevUECPa>(&disp);
    EXPECT_EQ(dev->Name(), "DEV_Queue_UECP_UECPa_");
    EXPECT_EQ(dev->Ver(), 0x01010104u);
    dev->Stop();
    delete dev;
}

} // namespace

TEST(DevUECPaLogText, EncoderTextsCannotStartOrForgeALogLine)
{
    // Each case pairs an encoder text with its expected escaped form in UTF-8.
    struct TCase
    {
        std::string In;
        const char *Out;
    } cases[] = {
        {"SITE 1", "SITE 1"},
        {"A\r\n[01-Jan-2024 00:00:00.000] forged", "A\\x0D\\x0A[01-Jan-2024 00:00:00.000] forged"},
        {std::string("S\0N\x7F", 4), "S\\x00N\\x7F"},
        {"C:\\x41", "C:\\x5Cx41"}, // an escape already in the text stays tellable from ours
        {"\xC4\x8D", "\xC3\x84\xC2\x8D"}, // bytes above ASCII stay one character each (Latin-1)
    };
    // CR and LF become \x0D and \x0A, so a text cannot end the line and begin a forged one. NUL
    // and DEL are escaped the same way.
    for (const TCase &c : cases)
        EXPECT_EQ(EncoderTextForLog(c.In).toUtf8().toStdString(), c.Out) << c.Out;
}
