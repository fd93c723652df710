// The two apply lists, byte for byte.

#include "config/DeviceConfig.h"
#include "scheduler/EventEntry.h"
#include "scheduler/SchedulerCommands.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SchedCmd;

namespace {
// One expected command. DSN, PSN and Cycle are left out because ExpectList requires 0, 0 and false
// for every command in both lists.
struct TExpect
{
    int UID;
    std::uint8_t MEC;
    TUECPCommandType CT;
    TByteDynArray Data;
};

// Builds a payload from the text without its terminating zero, so "EVENT PS" gives exactly 8 bytes
// and "" gives an empty array.
TByteDynArray Bytes(const char *AText)
{
    return TByteDynArray(AText, AText + std::strlen(AText));
}

// A is taken by value, so a braced header such as {0, 0, 1, 2} can be passed and the text appended
// to a copy.
TByteDynArray Cat(TByteDynArray A, const TByteDynArray &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The size is asserted first, so the indexed loop never reads past either list. Each command is
// then compared field by field, in order.
void ExpectList(const TUECPCommandList &AList, const std::vector<TExpect> &AExpected)
{
    ASSERT_EQ(AList.size(), AExpected.size());
    for (std::size_t i = 0; i < AList.size(); ++i) {
        // Failures are labelled with the index and the expected UID, since all lists repeat the
        // same fields.
        SCOPED_TRACE("command " + std::to_string(i) + " UID " + std::to_string(AExpected[i].UID));
        EXPECT_EQ(AList[i].UID, AExpected[i].UID);
        EXPECT_EQ(AList[i].MEC, AExpected[i].MEC);
        EXPECT_EQ(AList[i].CT, AExpected[i].CT);
        EXPECT_EQ(AList[i].DSN, 0);
        EXPECT_EQ(AList[i].PSN, 0);
        EXPECT_FALSE(AList[i].Cycle);
        EXPECT_EQ(AList[i].Data, AExpected[i].Data);
    }
}

// Pads the whole array with spaces, then copies at most N bytes with no terminator. Longer texts
// are cut and shorter ones stay space-padded.
template <std::size_t N> void Fill(std::array<quint8, N> &ATarget, const char *AText)
{
    ATarget.fill(' ');
    std::memcpy(ATarget.data(), AText, std::min(N, std::strlen(AText)));
}

// Gives every field that BuildEventCommands reads a usable value, so a test can change one field
// and keep the rest. It returns E so the change can be chained, as in SampleEvent(e).FPI = 0.
TEventEntry &SampleEvent(TEventEntry &E)
{
    E.FCCT = 2;
    E.FPI = 0xC2A5;
    E.FPTY = 10;
    E.FTA = 1;
    E.FTP = 1;
    Fill(E.FPS, "EVENT PS");
    Fill(E.FPTYN, "PTYNAME");
    E.FRT.BufferControl = 0x05;
    // The zero fill matters: the expected text is 0x05, "Hello", then zeros up to 65 bytes.
    E.FRT.RT.fill(0);
    std::memcpy(E.FRT.RT.data(), "Hello", 5);
    E.FMS = 1;
    E.FDIMS = 1;
    E.FDIAH = 0;
    E.FDICO = 7;
    E.FDIDS = 1;
    E.FDPSON = 1;
    E.FDPSParse = 2;
    Fill(E.FDPS, "DYNAMIC TEXT");
    return E;
}
} // namespace

// Event list order: 1000, 1009 (PI), 1001, 1002, then the texts 1003 to 1005, then 1007 and 1008,
// the DPS as ctMSC, and the closing marker 1100 last. TA = 1 and TP = 1 give 1002 the byte 3.
TEST(SchedCommands, EventListInOrderWithExactData)
{
    TEventEntry e;
    SampleEvent(e);
    TByteDynArray rt{0x05, 'H', 'e', 'l', 'l', 'o'};
    rt.resize(65, 0);
    // The DPS payload is four header bytes (0, 0, DPS on, parse mode) followed by the 64 text
    // bytes, 68 bytes in all.
    TByteDynArray dps = Cat({0, 0, 1, 2}, TByteDynArray(e.FDPS.begin(), e.FDPS.end()));
    ASSERT_EQ(dps.size(), 68u);
    ExpectList(BuildEventCommands(e), {
                                          {1000, 0x2F, ctSET, {2}},
                                          {1009, 0x01, ctSET, {0xC2, 0xA5}},
                                          {1001, 0x07, ctSET, {10}},
                                          {1002, 0x03, ctSET, {3}},
                                          {1003, 0x02, ctSET, Bytes("EVENT PS")},
                                          {1004, 0x3E, ctSET, Bytes("PTYNAME ")},
                                          {1005, 0x0A, ctSET, rt},
                                          {1007, 0x05, ctSET, {1}},
                                          {1008, 0x04, ctSET, {0x0D}},
                                          {1006, 0x01, ctMSC, dps},
                                          {1100, 0x00, ctSYS, {0}},
                                      });
}

// PI 1009 is sent only for 1 to 65535. For example, 0, -1 and 65536 drop it, and 65535 gives
// {0xFF, 0xFF}.
TEST(SchedCommands, EventPIOnlyWithinRange)
{
    struct TCase
    {
        qint32 PI;
        bool Sent;
    } cases[] = {{0, false}, {-1, false}, {1, true}, {65535, true}, {65536, false}};
    for (const TCase &c : cases) {
        TEventEntry e;
        SampleEvent(e).FPI = c.PI;
        const TUECPCommandList list = BuildEventCommands(e);
        const bool found = std::any_of(list.begin(), list.end(), [](const TUECPCommand &x) { return x.UID == 1009; });
        EXPECT_EQ(found, c.Sent) << "PI " << c.PI;
        if (c.Sent) {
            // PI sits at index 1, straight after CCT, whenever it is sent.
            EXPECT_EQ(list[1].Data, (TByteDynArray{quint8(c.PI >> 8), quint8(c.PI & 0xFF)}));
        }
    }
}

// Spaces, zeros and control bytes 0x09 to 0x1F all count as blank. A blank text goes out as
// "EMPTY" with DPS on cleared to 0 and parse mode 2 kept. One 'X' in the last byte keeps the full
// 68-byte payload.
TEST(SchedCommands, EventBlankDPSGoesOutAsEmptyAndOff)
{
    struct TCase
    {
        const char *Name;
        std::uint8_t Fill;
        std::uint8_t Last;
        bool Blank;
    } cases[] = {{"spaces", ' ', ' ', true},
                 {"zeros", 0, 0, true},
                 {"controls", 0x09, 0x1F, true},
                 {"one letter", ' ', 'X', false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TEventEntry e;
        SampleEvent(e);
        e.FDPS.fill(c.Fill);
        e.FDPS[63] = c.Last;
        const TUECPCommandList list = BuildEventCommands(e);
        // The DPS command is second to last, just before the closing marker.
        const TUECPCommand &dps = list[list.size() - 2];
        ASSERT_EQ(dps.UID, 1006);
        if (c.Blank) {
            EXPECT_EQ(dps.Data, Cat({0, 0, 0, 2}, Bytes("EMPTY")));
        } else {
            ASSERT_EQ(dps.Data.size(), 68u);
            EXPECT_EQ(dps.Data[2], 1);
            EXPECT_EQ(dps.Data[67], 'X');
        }
    }
}

// A fresh configuration sends 1002 and 1008 with zero, eight spaces for PS and PTYN, and one zero
// byte for RT. It also sends the "EMPTY" DPS with both header flags 0, and the marker. Everything
// else is omitted.
TEST(SchedCommands, DefaultsOfAFreshConfigurationSendOnlyWhatIsAlwaysSent)
{
    TDevConfig cfg;
    ExpectList(BuildDefaultCommands(&cfg), {
                                               {1002, 0x03, ctSET, {0}},
                                               {1008, 0x04, ctSET, {0}},
                                               {1003, 0x02, ctSET, Bytes("        ")},
                                               {1004, 0x3E, ctSET, Bytes("        ")},
                                               {1005, 0x0A, ctSET, {0}},
                                               {1006, 0x01, ctMSC, Cat({0, 0, 0, 0}, Bytes("EMPTY"))},
                                               {1100, 0x00, ctSYS, {0}},
                                           });
    // No configuration at all behaves the same.
    EXPECT_EQ(BuildDefaultCommands(nullptr).size(), 7u);
}

TEST(SchedCommands, DefaultsWithEverySetValueAndThreeRadioTexts)
{
    TDevConfig cfg;
    // Every value is written into the defaults group, the one BuildDefaultCommands reads.
    auto set = [&](qint32 AID, qint32 AValue) { cfg.PropIG(AID, dcgDefaults)->SetAsInteger(AValue); };
    set(dciCCT, 1);
    set(dciPI, 0x1234);
    set(dciPTY, 5);
    set(dciTA, 1);
    set(dciTP, 1);
    set(dciMS, 0);
    set(dciDIMS, 1);
    set(dciDIAH, 0);
    set(dciDICO, -1);
    set(dciDIDS, 3);
    set(dciDPSOn, 1);
    set(dciDPSParse, 3);
    cfg.PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("RADIO"));
    cfg.PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString(QByteArray("LONGER THAN 8"));
    cfg.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray("Scrolling"));
    QList<TRadioText> texts(3);
    // Expected buffer controls: the first text has bits 0x60 cleared (0x7F becomes 0x1F). The
    // later ones get 0x40 added (0x00 becomes 0x40, 0x23 becomes 0x63).
    const quint8 controls[3] = {0x7F, 0x00, 0x23};
    for (int i = 0; i < 3; ++i) {
        texts[i].BufferControl = controls[i];
        texts[i].RT.fill(0);
        texts[i].RT[0] = quint8('A' + i);
    }
    cfg.SetRadioTexts(dcgDefaults, texts);

    auto rt = [](std::uint8_t ABC, char ALetter) {
        TByteDynArray d{ABC, quint8(ALetter)};
        d.resize(65, 0);
        return d;
    };
    // The defaults order differs from the event list: 1007 and 1008 come before the texts, and
    // each radio text is a separate 1005. PTYN "LONGER THAN 8" is cut to 8 bytes, and DICO = -1
    // sends nothing of its own.
    ExpectList(BuildDefaultCommands(&cfg), {
                                               {1000, 0x2F, ctSET, {1}},
                                               {1009, 0x01, ctSET, {0x12, 0x34}},
                                               {1001, 0x07, ctSET, {5}},
                                               {1002, 0x03, ctSET, {3}},
                                               {1007, 0x05, ctSET, {0}},
                                               {1008, 0x04, ctSET, {0x09}},
                                               {1003, 0x02, ctSET, Bytes("RADIO   ")},
                                               {1004, 0x3E, ctSET, Bytes("LONGER T")},
                                               // First clears the buffer bits, later ones append.
                                               {1005, 0x0A, ctSET, rt(0x1F, 'A')},
                                               {1005, 0x0A, ctSET, rt(0x40, 'B')},
                                               {1005, 0x0A, ctSET, rt(0x63, 'C')},
                                               {1006, 0x01, ctMSC, Cat({0, 0, 1, 3}, Bytes("Scrolling"))},
                                               {1100, 0x00, ctSYS, {0}},
                                           });
}

// TA = 1 adds 1 and TP = 1 adds 2 to the 1002 byte, while -1 and 0 add nothing. For example, TA 1
// with TP 1 gives 3. With nothing else set, 1002 is the first command.
TEST(SchedCommands, DefaultsTATPAndDPSNotSetRules)
{
    struct TCase
    {
        qint32 TA, TP;
        std::uint8_t Byte;
    } cases[] = {{-1, -1, 0}, {1, -1, 1}, {-1, 1, 2}, {0, 1, 2}, {1, 1, 3}};
    for (const TCase &c : cases) {
        TDevConfig cfg;
        cfg.PropIG(dciTA, dcgDefaults)->SetAsInteger(c.TA);
        cfg.PropIG(dciTP, dcgDefaults)->SetAsInteger(c.TP);
        const TUECPCommandList list = BuildDefaultCommands(&cfg);
        EXPECT_EQ(list[0].UID, 1002);
        EXPECT_EQ(list[0].Data, TByteDynArray{c.Byte}) << "TA " << c.TA << " TP " << c.TP;
    }
    // DPS on is dropped for a blank text; the parse mode stays.
    TDevConfig cfg;
    cfg.PropIG(dciDPSOn, dcgDefaults)->SetAsInteger(1);
    cfg.PropIG(dciDPSParse, dcgDefaults)->SetAsInteger(2);
    // 64 spaces count as blank, so DPS on goes out as 0 while parse mode 2 stays in the header.
    cfg.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray(64, ' '));
    const TUECPCommandList list = BuildDefaultCommands(&cfg);
    EXPECT_EQ(list[list.size() - 2].Data, Cat({0, 0, 0, 2}, Bytes("EMPTY")));
}

// PS and PTYN are both cut or space-padded to exactly 8 bytes. An empty text becomes eight spaces,
// and both commands are always present.
TEST(SchedCommands, DefaultsSendPSAndPTYNExactlyEightBytesWide)
{
    struct TCase
    {
        const char *Text;
        const char *Sent;
    } cases[] = {{"TWELVE CHARS", "TWELVE C"}, {"EIGHT CH", "EIGHT CH"}, {"AB", "AB      "}, {"", "        "}};
    for (const TCase &c : cases) {
        TDevConfig cfg;
        cfg.PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray(c.Text));
        cfg.PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString(QByteArray(c.Text));
        const TUECPCommandList list = BuildDefaultCommands(&cfg);
        int seen = 0;
        for (const auto &cmd : list) {
            if (cmd.UID == 1003 || cmd.UID == 1004) {
                EXPECT_EQ(cmd.Data, Bytes(c.Sent)) << "UID " << cmd.UID << " from \"" << c.Text << '"';
                ++seen;
            }
        }
        EXPECT_EQ(seen, 2);
    }
}

// A selector left without a choice stores 255; the event list then sends what the defaults list
// sends for a value that is not set.
TEST(SchedCommands, EventUnsetBytesFollowTheDefaultsRules)
{
    // Field is a pointer to member, so one loop can set each listed byte of the sample event to
    // 255 in turn.
    struct TCase
    {
        const char *Name;
        quint8 TEventEntry::*Field;
        int SkippedUID;              // 0: nothing skipped
        int CheckUID;                // the command whose data is checked, 0 none
        TByteDynArray (*Expected)(); // its data
    } cases[] = {
        {"CCT", &TEventEntry::FCCT, 1000, 0, nullptr},
        {"PTY", &TEventEntry::FPTY, 1001, 0, nullptr},
        {"MS", &TEventEntry::FMS, 1007, 0, nullptr},
        {"TA", &TEventEntry::FTA, 0, 1002, [] { return TByteDynArray{2}; }},
        {"TP", &TEventEntry::FTP, 0, 1002, [] { return TByteDynArray{1}; }},
        {"DI MS", &TEventEntry::FDIMS, 0, 1008, [] { return TByteDynArray{0x0C}; }},
        {"DI AH", &TEventEntry::FDIAH, 0, 1008, [] { return TByteDynArray{0x0D}; }},
        {"DI DS", &TEventEntry::FDIDS, 0, 1008, [] { return TByteDynArray{0x05}; }},
        {"DPS on", &TEventEntry::FDPSON, 0, 1006,
         [] {
             // With DPS on unset, the header keeps parse mode 2 but sends 0 for on. Only this
             // 4-byte prefix is compared, since the text stays "DYNAMIC TEXT".
             return TByteDynArray{0, 0, 0, 2};
         }},
        {"DPS parse", &TEventEntry::FDPSParse, 0, 1006,
         [] {
             // With parse mode unset, the header sends 0 for it, and DPS on stays 1.
             return TByteDynArray{0, 0, 1, 0};
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TEventEntry e;
        SampleEvent(e).*c.Field = 255;
        const TUECPCommandList list = BuildEventCommands(e);
        // A skipped command leaves 10 of the 11 that the sample event produces.
        EXPECT_EQ(list.size(), c.SkippedUID ? 10u : 11u);
        for (const TUECPCommand &cmd : list) {
            // When SkippedUID is 0, this holds trivially, since no command uses UID 0.
            EXPECT_NE(cmd.UID, c.SkippedUID);
            if (cmd.UID == c.CheckUID) {
                const TByteDynArray want = c.Expected();
                ASSERT_GE(cmd.Data.size(), want.size());
                // Only the first want.size() bytes are compared, so a check can cover a header
                // without its text.
                EXPECT_EQ(TByteDynArray(cmd.Data.begin(), cmd.Data.begin() + qsizetype(want.size())), want);
            }
            for (std::uint8_t b : cmd.Data) {
                // The scan for a leaked 255 covers only settings payloads, not 1003 to 1006, which
                // carry text.
                if (cmd.UID != 1003 && cmd.UID != 1004 && cmd.UID != 1005 && cmd.UID != 1006) {
                    EXPECT_NE(b, 255) << "UID " << cmd.UID;
                }
            }
        }
    }
}

// The cases show that a frame confirms only when it holds an element 0x18 with second byte 0 and
// no 0x18 element with a non-zero second byte. Other elements are ignored, and an empty frame or
// nullptr never confirms.
TEST(SchedCommandsAnswer, OnlyAPositiveAcknowledgementConfirmsACommand)
{
    struct TCase
    {
        const char *Name;
        std::vector<std::vector<std::uint8_t>> Elements;
        bool Confirms;
    } cases[] = {
        {"ack", {{0x18, 0x00, 0x06}}, true},
        {"refused", {{0x18, 0x06, 0x06}}, false},
        {"an answer that is no acknowledgement", {{0x01, 0x00, 0x00, 0x12, 0x34}}, false},
        {"an empty answer", {}, false},
        {"ack and refusal in one frame", {{0x18, 0x00, 0x06}, {0x18, 0x02, 0x06}}, false},
        {"ack beside another element", {{0x01, 0x00, 0x00, 0x12, 0x34}, {0x18, 0x00, 0x06}}, true},
    };
    for (const TCase &c : cases) {
        TUECPFrame frame;
        for (const auto &el : c.Elements)
            ASSERT_NE(frame.AddMessage(el), nullptr) << c.Name;
        EXPECT_EQ(SchedCmd::Acknowledged(&frame), c.Confirms) << c.Name;
    }
    EXPECT_FALSE(SchedCmd::Acknowledged(nullptr)) << "no answer at all";
    // PS counts as an apply command, while the closing marker does not.
    EXPECT_TRUE(SchedCmd::IsApplyCommand(SchedCmd::uidPS));
    EXPECT_FALSE(SchedCmd::IsApplyCommand(SchedCmd::uidClosingMarker));
}
