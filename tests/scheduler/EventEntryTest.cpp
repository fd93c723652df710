#include "scheduler/EventEntry.h"
#include "SchedulerTestUtil.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Every field set to a value different from a new event's.
void Populate(TEventEntry &e)
{
    e.SetID(5);
    e.SetGID(2);
    e.SetDay(3);
    e.SetStopTime(T(11, 0)); // stop first: a start after the current stop would be exchanged with it
    e.SetStartTime(T(10, 0));
    e.FCCT = 1;
    SetField(e.FPS, "ABCDEFGH");
    SetField(e.FDPS, "dyn");
    e.FDPSON = 1;
    e.FDPSParse = 9;
    SetField(e.FPTYN, "PTYN");
    SetField(e.FRT.RT, "Hello");
    e.FPTY = 10;
    e.FTA = 1;
    e.FTP = 1;
    e.FMS = 1;
    e.FDIMS = 1;
    e.FDIAH = 0;
    e.FDICO = 1;
    e.FDIDS = 0;
    e.FPI = 0xC201;
}

// The stream of Populate's event, laid out by hand.
const QByteArray GoldenV3 = QByteArray::fromHex("03000000050000000200000003abaaaaaaaaaada3fb0055bb0055bdd3f014142"
                                                "43444546474864796e0000000000000000000000000000000000000000000000"
                                                "0000000000000000000000000000000000000000000000000000000000000000"
                                                "00000000000001095054594e0000000048656c6c6f0000000000000000000000"
                                                "0000000000000000000000000000000000000000000000000000000000000000"
                                                "000000000000000000000000000000000a0101010100010001c20000");

void ExpectSameStreamFields(const TEventEntry &a, const TEventEntry &b)
{
    EXPECT_EQ(a.ID(), b.ID());
    EXPECT_EQ(a.GID(), b.GID());
    EXPECT_EQ(a.Day(), b.Day());
    EXPECT_EQ(a.StartTime(), b.StartTime());
    EXPECT_EQ(a.StopTime(), b.StopTime());
    EXPECT_EQ(a.FCCT, b.FCCT);
    EXPECT_EQ(a.FPS, b.FPS);
    EXPECT_EQ(a.FDPS, b.FDPS);
    EXPECT_EQ(a.FDPSON, b.FDPSON);
    EXPECT_EQ(a.FDPSParse, b.FDPSParse);
    EXPECT_EQ(a.FPTYN, b.FPTYN);
    EXPECT_EQ(a.FRT.RT, b.FRT.RT);
    EXPECT_EQ(a.FPTY, b.FPTY);
    EXPECT_EQ(a.FTA, b.FTA);
    EXPECT_EQ(a.FTP, b.FTP);
    EXPECT_EQ(a.FMS, b.FMS);
    EXPECT_EQ(a.FDIMS, b.FDIMS);
    EXPECT_EQ(a.FDIAH, b.FDIAH);
    EXPECT_EQ(a.FDICO, b.FDICO);
    EXPECT_EQ(a.FDIDS, b.FDIDS);
    EXPECT_EQ(a.FPI, b.FPI);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Stream form

TEST(EventStream, NewEventIs188BytesStartingWithVersion3AndRoundTrips)
{
    TEventEntry fresh;
    const QByteArray bytes = fresh.SaveToBytes();
    ASSERT_EQ(bytes.size(), 188);
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("03000000"));
    EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("ffffffff")); // ID -1

    TEventEntry loaded(nullptr, 99);
    ASSERT_TRUE(loaded.LoadFromBytes(bytes));
    ExpectSameStreamFields(fresh, loaded);
}

TEST(EventStream, PopulatedEventMatchesGoldenBytesAndRoundTrips)
{
    TEventEntry e;
    Populate(e);
    EXPECT_EQ(e.SaveToBytes().toHex().toStdString(), GoldenV3.toHex().toStdString());

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(e.SaveToStream(buffer));
    buffer.seek(0);
    TEventEntry loaded;
    ASSERT_TRUE(loaded.LoadFromStream(buffer));
    ExpectSameStreamFields(e, loaded);
    EXPECT_FALSE(loaded.Enabled()); // the enabled flag is not part of the stream
}

TEST(EventStream, BufferControlIsNotStored)
{
    TEventEntry e;
    e.FRT.BufferControl = 0x1F;
    TEventEntry loaded;
    loaded.FRT.BufferControl = 0x05;
    ASSERT_TRUE(loaded.LoadFromBytes(e.SaveToBytes()));
    EXPECT_EQ(loaded.FRT.BufferControl, 0x05);
}

TEST(EventStream, Version1KeepsMusicSpeechDecoderInfoAndPI)
{
    QByteArray v1 = GoldenV3.left(179);
    v1[0] = 1;
    TEventEntry e;
    e.FMS = 7;
    e.FDIDS = 8;
    e.FPI = 1234;
    ASSERT_TRUE(e.LoadFromBytes(v1));
    EXPECT_EQ(e.FPTY, 10);
    EXPECT_EQ(e.FTP, 1);
    EXPECT_EQ(e.FMS, 7);
    EXPECT_EQ(e.FDIMS, 0);
    EXPECT_EQ(e.FDIDS, 8);
    EXPECT_EQ(e.FPI, 1234);

    TEventEntry fresh;
    ASSERT_TRUE(fresh.LoadFromBytes(v1));
    EXPECT_EQ(fresh.FMS, 0);
    EXPECT_EQ(fresh.FDICO, 0);
    EXPECT_EQ(fresh.FPI, 0);
}

TEST(EventStream, Version2ReadsDecoderInfoButKeepsPI)
{
    QByteArray v2 = GoldenV3.left(184);
    v2[0] = 2;
    TEventEntry e;
    e.FPI = 1234;
    ASSERT_TRUE(e.LoadFromBytes(v2));
    EXPECT_EQ(e.FMS, 1);
    EXPECT_EQ(e.FDICO, 1);
    EXPECT_EQ(e.FPI, 1234);
}

TEST(EventStream, ReadsExactlyOneRecordPerVersion)
{
    // Records of different versions back to back: each read must stop at its own end.
    QByteArray v1 = GoldenV3.left(179);
    v1[0] = 1;
    QByteArray v2 = GoldenV3.left(184);
    v2[0] = 2;
    QByteArray all = v1 + v2 + GoldenV3;
    QBuffer buffer(&all);
    buffer.open(QIODevice::ReadOnly);
    TEventEntry e;
    ASSERT_TRUE(e.LoadFromStream(buffer));
    EXPECT_EQ(buffer.pos(), 179);
    ASSERT_TRUE(e.LoadFromStream(buffer));
    EXPECT_EQ(buffer.pos(), 179 + 184);
    ASSERT_TRUE(e.LoadFromStream(buffer));
    EXPECT_EQ(e.FPI, 0xC201);
    EXPECT_TRUE(buffer.atEnd());
    EXPECT_FALSE(e.LoadFromStream(buffer));
}

TEST(EventStream, ReversedTimesAreExchanged)
{
    TEventEntry source;
    QByteArray bytes = source.SaveToBytes();
    // Start 10:00, stop 09:00 written straight into the record.
    const double start = T(10, 0), stop = T(9, 0);
    std::memcpy(bytes.data() + 13, &start, 8);
    std::memcpy(bytes.data() + 21, &stop, 8);
    TEventEntry e;
    ASSERT_TRUE(e.LoadFromBytes(bytes));
    EXPECT_EQ(Hms(e.StartTime()), u"09:00:00"_s);
    EXPECT_EQ(Hms(e.StopTime()), u"10:00:30"_s);
}

TEST(EventStream, DatePartAndSecondsOfStoredTimesAreDropped)
{
    QByteArray bytes = TEventEntry().SaveToBytes();
    const double start = 45000.0 + T(8, 15, 42), stop = 45000.0 + T(9, 20, 5);
    std::memcpy(bytes.data() + 13, &start, 8);
    std::memcpy(bytes.data() + 21, &stop, 8);
    TEventEntry e;
    ASSERT_TRUE(e.LoadFromBytes(bytes));
    EXPECT_EQ(e.StartTime(), T(8, 15, 0));
    EXPECT_EQ(e.StopTime(), T(9, 20, 30));
}

TEST(EventStream, TruncatedStreamFailsAndLeavesEventUnchanged)
{
    for (const int version : {1, 2, 3}) {
        const int size = version == 1 ? 179 : version == 2 ? 184 : 188;
        QByteArray full = GoldenV3.left(size);
        full[0] = char(version);
        for (int len = 0; len < size; ++len) {
            SCOPED_TRACE(testing::Message() << "version " << version << " length " << len);
            // Copy into a buffer of exactly len bytes so ASan sees any read past the end.
            const QByteArray cut(full.constData(), len);
            TEventEntry e;
            EXPECT_FALSE(e.LoadFromBytes(cut));
            ExpectSameStreamFields(e, TEventEntry());

            QByteArray data = cut;
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            EXPECT_FALSE(e.LoadFromStream(buffer));
            ExpectSameStreamFields(e, TEventEntry());
        }
    }
}

TEST(EventStream, NonFiniteTimeIsRejected)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        QByteArray bytes = GoldenV3;
        std::memcpy(bytes.data() + 21, &bad, 8);
        TEventEntry e;
        EXPECT_FALSE(e.LoadFromBytes(bytes));
        EXPECT_EQ(e.ID(), -1);
    }
}

TEST(EventStream, HugeTimesKeepOnlyTheirFraction)
{
    QByteArray bytes = GoldenV3;
    const double start = 1e300, stop = -1e300;
    std::memcpy(bytes.data() + 13, &start, 8);
    std::memcpy(bytes.data() + 21, &stop, 8);
    TEventEntry e;
    ASSERT_TRUE(e.LoadFromBytes(bytes));
    EXPECT_EQ(Hms(e.StartTime()), u"00:00:00"_s);
    EXPECT_EQ(Hms(e.StopTime()), u"00:00:30"_s);
}

// ---------------------------------------------------------------------------------------------
// Times

TEST(EventTimes, NewEventCoversFirstHalfMinute)
{
    TEventEntry e;
    EXPECT_EQ(e.StartTime(), T(0, 0, 0));
    EXPECT_EQ(e.StopTime(), T(0, 0, 30));
    EXPECT_EQ(e.ID(), -1);
    EXPECT_EQ(e.Day(), 0);
    EXPECT_FALSE(e.Enabled());
}

TEST(EventTimes, SettersNormalise)
{
    struct Case
    {
        double start, stop;
        const char *wantStart, *wantStop;
    };
    const Case cases[] = {
        {T(23, 59), T(23, 59), "23:59:00", "23:59:30"},
        {T(10, 0, 59), T(11, 0, 1), "10:00:00", "11:00:30"},
        {T(12, 0), T(8, 0), "08:00:00", "12:00:30"},
        {T(0, 0), T(0, 0), "00:00:00", "00:00:30"},
        {45123.0 + T(7, 30, 12), 45124.0 + T(7, 45), "07:30:00", "07:45:30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wantStart);
        TEventEntry e;
        e.SetStopTime(c.stop);
        e.SetStartTime(c.start);
        EXPECT_EQ(Hms(e.StartTime()), QLatin1String(c.wantStart));
        EXPECT_EQ(Hms(e.StopTime()), QLatin1String(c.wantStop));
    }
}

TEST(EventTimes, SettersActOneAtATime)
{
    TEventEntry e;
    e.SetStopTime(T(11, 0));
    e.SetStartTime(T(10, 0));
    ASSERT_EQ(Hms(e.StartTime()), u"10:00:00"_s);
    ASSERT_EQ(Hms(e.StopTime()), u"11:00:30"_s);

    e.SetStopTime(T(9, 0)); // before the start: the two are exchanged
    EXPECT_EQ(Hms(e.StartTime()), u"09:00:00"_s);
    EXPECT_EQ(Hms(e.StopTime()), u"10:00:30"_s);
    e.SetStartTime(T(8, 0));
    EXPECT_EQ(Hms(e.StartTime()), u"08:00:00"_s);
    EXPECT_EQ(Hms(e.StopTime()), u"10:00:30"_s);
}

TEST(EventTimes, DayAboveSixIsIgnored)
{
    TEventEntry e;
    e.SetDay(6);
    e.SetDay(7);
    e.SetDay(255);
    EXPECT_EQ(e.Day(), 6);
}

TEST(EventTimes, WeekdayAndSecondOfDay)
{
    EXPECT_EQ(EventTime::Weekday(0.0), 5);  // 30 December 1899, a Saturday
    EXPECT_EQ(EventTime::Weekday(2.75), 0); // Monday 1 January 1900
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(EventTime::Weekday(At(d, 23, 59, 59)), d);
    EXPECT_EQ(EventTime::SecondOfDay(At(2, 10, 0, 30)), 36030);
    EXPECT_EQ(EventTime::SecondOfDay(1.0 - 1e-12), 0); // a hair before midnight is midnight
    EXPECT_EQ(EventTime::SecondOfDay(std::nan("")), 0);
}

// ---------------------------------------------------------------------------------------------
// Targets

TEST(EventTargets, AddRemoveAndLookup)
{
    TEventTarget t1(1, 10, 100), t2(2, 10, 200), t3(3, 10, 100);
    TEventEntry e;
    e.AddTarget(&t1);
    e.AddTarget(&t2);
    e.AddTarget(&t1); // already there
    e.AddTarget(&t3);
    EXPECT_EQ(e.TargetCount(), 3);
    EXPECT_EQ(e.Target(0), &t1);
    EXPECT_EQ(e.Target(3), nullptr);
    EXPECT_EQ(e.Target(-1), nullptr);
    EXPECT_EQ(e.TargetDID(100), &t1); // the first one with that device
    EXPECT_EQ(e.TargetDID(300), nullptr);
    e.RemoveTarget(&t1);
    e.RemoveTarget(&t1);
    EXPECT_EQ(e.TargetDID(100), &t3);
    EXPECT_EQ(e.TargetCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Check

TEST(EventCheck, Flags)
{
    EXPECT_EQ(int(eesEmptyPS), 1);
    EXPECT_EQ(int(eesEmptyPTYN), 2);
    EXPECT_EQ(int(eesEmptyRT), 4);
    EXPECT_EQ(int(eesEmptyDPS), 8);
    EXPECT_EQ(int(eesDPSoverPS), 16);
    EXPECT_EQ(int(eesEmptyPI), 32);

    struct Case
    {
        const char *name;
        std::string_view ps;
        const char *ptyn, *rt, *dps;
        quint8 dpsOn;
        qint32 pi;
        int want;
    };
    const Case cases[] = {
        {"complete", "RADIO", "POP", "Hello", "", 0, 0x1234, 0},
        {"new event", "", "", "", "", 0, 0, 1 | 2 | 4 | 32},
        {"blank and control", "   \t ", "\x01\x02", "  \x1f ", "", 0, 1, 1 | 2 | 4},
        {"dps on, blank", "RADIO", "POP", "Hi", "    ", 1, 1, 8},
        {"dps on, text", "RADIO", "POP", "Hi", " x ", 1, 1, 16},
        {"dps off, text", "RADIO", "POP", "Hi", "text", 0, 1, 0},
        {"dps value 2 counts as on", "RADIO", "POP", "Hi", "", 2, 1, 8},
        {"pi 65535", "RADIO", "POP", "Hi", "", 0, 65535, 0},
        {"pi 65536", "RADIO", "POP", "Hi", "", 0, 65536, 32},
        {"pi negative", "RADIO", "POP", "Hi", "", 0, -1, 32},
        {"text after zero byte ignored", std::string_view("\0AB", 3), "POP", "Hi", "", 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TEventEntry e;
        SetField(e.FPS, c.ps);
        SetField(e.FPTYN, c.ptyn);
        SetField(e.FRT.RT, c.rt);
        SetField(e.FDPS, c.dps);
        e.FDPSON = c.dpsOn;
        e.FPI = c.pi;
        EXPECT_EQ(int(e.Check()), c.want);
    }
}

// ---------------------------------------------------------------------------------------------
// Texts, display names and the log line

TEST(EventTexts, DecodedWithTheEventCodeTable)
{
    TEventEntry e;
    SetField(e.FPS, "caf\x82$");
    e.FCCT = 0;
    EXPECT_EQ(e._PS(), u"café$"_s);
    e.FCCT = 3; // G2: 0xA0 is alef
    SetField(e.FPTYN, "\xA0");
    EXPECT_EQ(e._PTYN(), QString(QChar(0x05D0)));
    // Full width without a terminating zero byte.
    SetField(e.FRT.RT, std::string(64, 'x'));
    EXPECT_EQ(e._RT().size(), 64);
}

TEST(EventTexts, DisplayNames)
{
    EXPECT_EQ(CCTName(2), u"G1"_s);
    EXPECT_EQ(CCTName(4), u"4"_s);
    EXPECT_EQ(OnOffName(1), u"ON"_s);
    EXPECT_EQ(MSName(0), u"SPEECH"_s);
    EXPECT_EQ(DIMSName(1), u"Stereo"_s);
    EXPECT_EQ(DIAHName(0), u"No Artificial Head"_s);
    EXPECT_EQ(DICOName(1), u"Compressed"_s);
    EXPECT_EQ(DIDSName(1), u"Dynamic"_s);
    EXPECT_EQ(DPSParseName(0), u"words centered"_s);
    EXPECT_EQ(DPSParseName(1), u"1 char"_s);
    EXPECT_EQ(DPSParseName(9), u"words left justified"_s);
    EXPECT_EQ(DPSParseName(10), u"10"_s);
    EXPECT_EQ(PTYNameRDS(18), u"Children's Progs"_s);
    EXPECT_EQ(PTYNameRBDS(17), u"Soft R & B"_s);
    EXPECT_EQ(PTYNameRDS(31), u"Alarm"_s);
    EXPECT_EQ(PTYNameRBDS(31), u"Emergency"_s);
    EXPECT_EQ(PTYNameRBDS(24), u"Unassigned"_s);
    EXPECT_EQ(PTYNameRDS(32), u"32"_s);
    EXPECT_EQ(PTYNameRBDS(200), u"200"_s);
}

TEST(EventToString, NewEvent)
{
    TEventEntry e;
    EXPECT_EQ(e.ToString(), u"Start=00:00:00;Stop=00:00:30;CCT=0;PS=;DPS=;DPSON=0;DPSParse=0;PTYN=;PI=0;RT=;"
                            u"\"PTY=None / None\";TA=0;TP=0;MS=0;DIMS=0;DIAH=0;DICO=0;DIDS=0"_s);
}

TEST(EventToString, QuotesItemsWithBlanksSemicolonsAndQuotes)
{
    TEventEntry e;
    e.SetStopTime(T(11, 0));
    e.SetStartTime(T(9, 5));
    SetField(e.FPS, "AB\"C    ");
    SetField(e.FPTYN, "POP;ROCK");
    SetField(e.FDPS, "one\ttwo");
    SetField(e.FRT.RT, "NoBlanks");
    e.FPTY = 40; // only an imported file can carry this
    e.FPI = 49665;
    e.FTA = 1;
    EXPECT_EQ(e.ToString(), u"Start=09:05:00;Stop=11:00:30;CCT=0;\"PS=AB\"\"C    \";\"DPS=one\ttwo\";DPSON=0;"
                            u"DPSParse=0;\"PTYN=POP;ROCK\";PI=49665;RT=NoBlanks;\"PTY=40 / 40\";TA=1;TP=0;MS=0;"
                            u"DIMS=0;DIAH=0;DICO=0;DIDS=0"_s);
}
