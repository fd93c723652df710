// The cause of a failed link in words: the formatting over a table of facts, and the log writer on
// real links against the simulator.

#include "SimHarness.h"
#include "_UECP/PAUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/Socket.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/InspectionFindingText.h"
#include "scheduler/LinkFailureLog.h"
#include "scheduler/LinkFailureText.h"
#include "scheduler/devUECPa.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace {

TLinkFacts Facts(std::function<void(TLinkFacts &)> AChange)
{
    TLinkFacts f;
    f.Host = QStringLiteral("10.1.2.3");
    f.Port = 7000;
    AChange(f);
    return f;
}

} // namespace

TEST(LinkFailureText, Table)
{
    // Each row holds a name, the facts and the exact text expected. An empty QString means there
    // is no failure to report, as the first two rows show for default facts and for a link that is
    // connected with no error.
    const struct
    {
        const char *Name;
        TLinkFacts Facts;
        QString Expected;
    } cases[] = {
        {"nothing wrong", Facts([](TLinkFacts &) {}), QString()},
        {"up and closed by us", Facts([](TLinkFacts &f) { f.Connected = true; }), QString()},
        {"refused", Facts([](TLinkFacts &f) { f.SocketError = ECONNREFUSED; }),
         QStringLiteral("connection refused by 10.1.2.3:7000 (Connection refused)")},
        {"no route", Facts([](TLinkFacts &f) { f.SocketError = EHOSTUNREACH; }),
         QStringLiteral("no route to 10.1.2.3 (No route to host)")},
        {"network unreachable", Facts([](TLinkFacts &f) { f.SocketError = ENETUNREACH; }),
         QStringLiteral("no route to 10.1.2.3 (Network is unreachable)")},
        {"timed out connecting", Facts([](TLinkFacts &f) { f.SocketError = ETIMEDOUT; }),
         QStringLiteral("timed out connecting to 10.1.2.3:7000 (Connection timed out)")},
        {"connect time-out state", Facts([](TLinkFacts &f) { f.ConnectTimedOut = true; }),
         QStringLiteral("timed out connecting to 10.1.2.3:7000")},
        {"closed after answers",
         Facts([](TLinkFacts &f) {
             // Connected plus ClosedByPeer gives the closing text with the count, here "after 3
             // answers"; the next row leaves Answers unset and its text has no count at all.
             f.Connected = f.ClosedByPeer = true;
             f.Answers = 3;
         }),
         QStringLiteral("connection closed by the encoder 10.1.2.3:7000 after 3 answers")},
        {"closed, count unknown", Facts([](TLinkFacts &f) { f.Connected = f.ClosedByPeer = true; }),
         QStringLiteral("connection closed by the encoder 10.1.2.3:7000")},
        {"reset while up",
         Facts([](TLinkFacts &f) {
             // A socket error while connected gives "failed after N answer(s)". A count of 1 takes
             // the singular "answer", and the system's text for the error follows in brackets.
             f.Connected = true;
             f.SocketError = ECONNRESET;
             f.Answers = 1;
         }),
         QStringLiteral("link to 10.1.2.3:7000 failed after 1 answer (Connection reset by peer)")},
        {"CRC wins over the close that follows",
         Facts([](TLinkFacts &f) {
             // A CRC failed state outranks the peer close that is also set, so the text names the
             // CRC check, with the count in brackets.
             f.Connected = f.ClosedByPeer = true;
             f.FailedState = uecpErrorFrameCRC;
             f.Answers = 2;
         }),
         QStringLiteral("an answer from 10.1.2.3:7000 failed its CRC check (after 2 answers)")},
        {"short frame",
         Facts([](TLinkFacts &f) {
             // Answers set explicitly to 0 still prints "(after 0 answers)", unlike an unset
             // count.
             f.FailedState = uecpErrorFrameLen;
             f.Answers = 0;
         }),
         QStringLiteral("a short frame from 10.1.2.3:7000: an answer too short to be valid (after 0 answers)")},
        {"no answer",
         Facts([](TLinkFacts &f) {
             // A time-out state reports AnswerTimeoutMs (5000 here), not the answer count.
             f.FailedState = uecpTimeout;
             f.AnswerTimeoutMs = 5000;
         }),
         QStringLiteral("no answer from 10.1.2.3:7000 within 5000 ms")},
    };
    // The row name streamed after the check tells which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(LinkFailureReason(c.Facts), c.Expected) << c.Name;

    // A failed lookup carries the resolver's words, not a socket error number's.
    const TLinkFacts lookup = Facts([](TLinkFacts &f) { f.SocketError = QS_SOCKET_LOOKUP_FAILED_BASE + 2; });
    // Lookup failures sit at QS_SOCKET_LOOKUP_FAILED_BASE and above, not among errno values. Only
    // the prefix is compared, because the resolver supplies the words in brackets.
    EXPECT_TRUE(LinkFailureReason(lookup).startsWith(QStringLiteral("name lookup failed for 10.1.2.3 (")))
        << LinkFailureReason(lookup).toStdString();
    // A lookup code must not be classed as refused or as no route.
    EXPECT_FALSE(QsSocketRefused(lookup.SocketError) || QsSocketNoRoute(lookup.SocketError));
}

TEST(InspectionFindingText, ElementsCodesAndStatuses)
{
    EXPECT_EQ(ElementCodeText(0x01), QStringLiteral("PI (0x01)"));
    EXPECT_EQ(ElementCodeText(0x0A), QStringLiteral("RT (0x0A)"));
    // The expected name for 0x3E comes from the element catalogue itself, so the test follows the
    // catalogue rather than a fixed spelling.
    EXPECT_EQ(ElementCodeText(0x3E), QString::fromLatin1(UECPFindDescr(0x3E).NAME) + QStringLiteral(" (0x3E)"));
    EXPECT_EQ(ElementCodeText(0x0F), QStringLiteral("element 0x0F")); // not catalogued
    // A code with a known meaning gets it in brackets (5); an unknown code such as 200 gets the
    // number alone.
    EXPECT_EQ(NegAckReason(0x01, 5), QStringLiteral("PI (0x01) refused: code 5 (PSN error)"));
    EXPECT_EQ(NegAckReason(0x07, 200), QStringLiteral("PTY (0x07) refused: code 200"));
    EXPECT_EQ(SerialMismatchReason(QStringLiteral("A1"), QStringLiteral("B2")),
              QStringLiteral("serial number expected A1, the encoder reports B2"));

    // Rights cover every required element, with 0x02 and 0x0A denied. The last element is then
    // dropped, so BlockedElements has to report an element that is missing from the list as well
    // as the denied ones.
    TAccessRights rights;
    for (std::uint8_t mec : TDevUECPa::RequiredAccess)
        rights.push_back({mec, mec != 0x02 && mec != 0x0A});
    rights.pop_back(); // the last required element is not listed at all
    QList<std::uint8_t> blocked{0x02, 0x0A, TDevUECPa::RequiredAccess.back()};
    EXPECT_EQ(BlockedElements(rights), blocked);
    // The port number is followed by the blocked elements in element notation, joined with ", ".
    EXPECT_EQ(AccessRestrictionReason(2, {0x02, 0x0A}), QStringLiteral("access rights of port 2 block PS (0x02), RT (0x0A)"));

    QStringList words;
    // Walks statuses 0 to DuaStatusCount - 1. Each must have non-empty words that do not start
    // with the enum prefix, and removing duplicates must not shrink the list, so no two statuses
    // share words.
    for (int i = 0; i < DuaStatusCount; ++i) {
        const QString w = DuaStatusWords(TduaStatus(i));
        EXPECT_FALSE(w.isEmpty()) << i;
        EXPECT_FALSE(w.startsWith(QStringLiteral("dua"))) << i;
        words << w;
    }
    words.removeDuplicates();
    EXPECT_EQ(words.size(), DuaStatusCount) << "every status has its own words";
}

namespace {

// A device manager with one encoder device on the simulator, the test thread as the main thread.
class LinkFailureLogTest : public ::testing::Test
{
protected:
    void Start(const std::function<void(encsim::TSimConfig &)> &AConfigure)
    {
        FSim = std::make_unique<encsim::TSimHarness>(1, AConfigure);
        FRec.ID = 7;
        FRec.IP = QStringLiteral("127.0.0.1");
        FRec.Port = FSim->Port(0);
        FRec.DConfig = std::make_unique<TDevConfig>();
        FRec.DConfig->PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Hilltop");
        FDev = FMgr->CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(&FRec);
        auto *conn = FDev->Conn();
        conn->SetProp(QStringLiteral("HOST"), FRec.IP);
        conn->SetProp(QStringLiteral("PORT"), FRec.Port);
        conn->SetConnectAttempts(2);
        conn->SetReconnectTimeout(100);
        FDev->Connect();
    }
    // The predicate is checked before each short slice of dispatcher work, so a predicate that is
    // already true returns at once. Device callbacks run only inside processPending, because the
    // test thread serves as the main thread.
    bool PumpUntil(const std::function<bool()> &APred, int ATimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!APred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            FDisp.processPending(5);
        }
        return true;
    }
    // The device is disconnected and pumped first, so its last callbacks reach a log and manager
    // that still exist. The log goes before the manager it was given.
    void TearDown() override
    {
        if (FDev) {
            FDev->Disconnect();
            PumpUntil([this] { return FDev->Conn()->Connected() == stDisconnected; }, 3000);
        }
        FLog.reset();
        FMgr.reset();
    }

    TTestMainThreadDispatcher FDisp; // first: outlives the devices that call into it
    std::unique_ptr<TCustomDeviceManager> FMgr = std::make_unique<TCustomDeviceManager>(&FDisp);
    QStringList FLines;
    // Members are initialised in declaration order, so FMgr already exists here. Every line the
    // log writes is appended to FLines.
    std::unique_ptr<TLinkFailureLog> FLog =
        std::make_unique<TLinkFailureLog>(FMgr.get(), [this](const QString &AText) { FLines << AText; });
    std::unique_ptr<encsim::TSimHarness> FSim;
    TDevicePhysicalDescriptor FRec;
    TCustomDevice *FDev = nullptr;
};

} // namespace

TEST_F(LinkFailureLogTest, RefusedLinkIsLoggedOnceWithItsCause)
{
    Start([](encsim::TSimConfig &c) { c.Base.Faults.RefuseConnections = true; });
    ASSERT_TRUE(PumpUntil([this] { return !FLines.isEmpty(); }, 20000));
    // Keeps pumping after the first line, so a second line, if one were written, would fail the
    // exact comparison below.
    FDisp.processPending(200);
    // The device as the tree names it, its address and port, then the cause.
    EXPECT_EQ(FLines, QStringList{QStringLiteral("Link failure: Hilltop [ 127.0.0.1 : %1 ]: connection refused by "
                                                 "127.0.0.1:%1 (Connection refused)")
                                      .arg(FRec.Port)});
}

TEST_F(LinkFailureLogTest, BadAnswerIsLoggedWithItsCause)
{
    Start([](encsim::TSimConfig &c) { c.Base.Faults.BadCRCAfter = 1; });
    // The cast holds because Start creates the device as a TDevUECPa.
    auto *enc = static_cast<TDevUECPa *>(FDev);
    // With a bad CRC after the first answer, the device reaches fatal error; the log line is only
    // awaited after the disconnect that follows.
    ASSERT_TRUE(PumpUntil([enc] { return enc->Statuses().contains(duaFatalError); }, 20000));
    // What the scheduler does with a failed device: it takes the link down.
    FDev->Disconnect();
    ASSERT_TRUE(PumpUntil([this] { return !FLines.isEmpty(); }, 20000));
    // Exactly one line, and it ends at "CRC check" with no answer count.
    ASSERT_EQ(FLines.size(), 1);
    EXPECT_EQ(FLines.first(),
              QStringLiteral("Link failure: Hilltop [ 127.0.0.1 : %1 ]: an answer from 127.0.0.1:%1 failed its CRC check")
                  .arg(FRec.Port));
}

TEST_F(LinkFailureLogTest, AGoodLinkLogsNothing)
{
    Start([](encsim::TSimConfig &) {});
    // The link is closed by the test after it is ready, and such a close must log nothing; on
    // failure the lines are printed one per line.
    ASSERT_TRUE(PumpUntil([this] { return static_cast<TDevUECPa *>(FDev)->Statuses().contains(duaReady); }, 20000));
    FDev->Disconnect();
    PumpUntil([this] { return FDev->Conn()->Connected() == stDisconnected; }, 3000);
    EXPECT_TRUE(FLines.isEmpty()) << FLines.join(u'\n').toStdString();
}
