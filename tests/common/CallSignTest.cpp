#include "common/CallSign.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Pair
{
    QString call;
    quint16 pi;
};

// Expected codes worked out by hand from the RBDS rules (K = 4096 + 676*L2 + 26*L3 + L4,
// W = 21672 + ..., A = 0 ... Z = 25), then compressed where the second hex digit or the low byte is 0.
const Pair kPairs[] = {
    {u"KABC"_s, 0xA11C}, // 4096 + 26*1 + 2 = 4124 = 101C -> A11C
    {u"KAAA"_s, 0xAFA1}, // 1000 -> A100 -> AFA1
    {u"WAAA"_s, 0x54A8},  {u"KZZZ"_s, 0x54A7},  {u"WZZZ"_s, 0x994F},  {u"KQED"_s, 0x3AAB}, // 4096 + 676*16 + 26*4 + 3 =
                                                                                           // 15019
    {u"KFOG"_s, 0x1EA6}, // 4096 + 676*5 + 26*14 + 6 = 7846
    {u"KLOS"_s, 0x2E8A}, // 4096 + 676*11 + 26*14 + 18 = 11914
    {u"WABC"_s, 0x54C4}, // 21672 + 26*1 + 2 = 21700
    {u"WGBH"_s, 0x64A1}, // 21672 + 676*6 + 26*1 + 7 = 25761
    {u"WNYC"_s, 0x796E}, // 21672 + 676*13 + 26*24 + 2 = 31086
    {u"WEHT"_s, 0xA601}, // 21672 + 676*4 + 26*7 + 19 = 24577 = 6001 -> A601
    {u"KAJW"_s, 0xAF11}, // 4096 + 26*9 + 22 = 4352 = 1100 -> AF11
    {u"KGBO"_s, 0xAFA2}, // 4096 + 676*6 + 26*1 + 14 = 8192 = 2000 -> A200 -> AFA2
    {u"CFA"_s, 0xC101},  // 49152 + 257
    {u"CFAB"_s, 0xC103}, // x = 257 + 2
    {u"CKZZ"_s, 0xCEC3}, // x = 257 + 702*4 + 27*25 + 26 = 3766, + 3509/255 = 13 -> 52931
    {u"CHUM"_s, 0xC5EC}, // x = 257 + 702 + 27*20 + 13 = 1512, + 4 -> 50668
    {u"CFRB"_s, 0xC2CF}, // x = 257 + 27*17 + 2 = 718, + 1 -> 49871
    {u"CFJK"_s, 0xC1FF}, // x = 511, no skip yet
    {u"CFJL"_s, 0xC201}, // x = 512: C200 is skipped
    {u"VF0"_s, 0xCEC6},   {u"VF57"_s, 0xCEFF},  {u"VF58"_s, 0xCF01},  {u"VF312"_s, 0xCFFF}, {u"VF313"_s, 0xAC01},
    {u"VF567"_s, 0xACFF}, {u"VF568"_s, 0xAFC1}, {u"VF582"_s, 0xAFCF}, {u"VF583"_s, 0xAFAC}, {u"KEX"_s, 0x9950},
    {u"KOA"_s, 0x9960},   {u"WJZ"_s, 0x99B5},   {u"WRC"_s, 0x99B9},   {u"VOAR"_s, 0xCEC4},  {u"VOCM"_s, 0xCEC5},
};

TEST(CallSign, PairsBothWays)
{
    for (const Pair &p : kPairs) {
        SCOPED_TRACE(p.call.toStdString());
        EXPECT_EQ(CallToPI(p.call), p.pi);
        EXPECT_EQ(PIToCall(p.pi), p.call);
    }
}

TEST(CallSign, UncompressedCodesAreAccepted)
{
    EXPECT_EQ(PIToCall(0x101C), u"KABC"_s);
    EXPECT_EQ(PIToCall(0xA100), u"KAAA"_s);
    EXPECT_EQ(PIToCall(0x1000), u"KAAA"_s);
    EXPECT_EQ(PIToCall(0x2000), u"KGBO"_s);
    EXPECT_EQ(PIToCall(0x6001), u"WEHT"_s);
}

TEST(CallSign, TextIsCleanedBeforeConversion)
{
    EXPECT_EQ(CallToPI(u"  kabc\t\r\n"_s), 0xA11C);
    EXPECT_EQ(CallToPI(u"vf0"_s), 0xCEC6);
    EXPECT_EQ(CallToPI(u"VF584"_s), 0xCEC6); // modulo 584
    EXPECT_EQ(CallToPI(u"VFX"_s), 0xCEC6);   // no number reads as 0
}

TEST(CallSign, NotACallSign)
{
    const QString texts[] = {u""_s,      u"K"_s,      u"KA"_s,   u"   "_s,  u"KXY"_s,      u"XABC"_s,
                             u"KABCD"_s, u"WABCDE"_s, u"CBC"_s,  u"CBCA"_s, u"CFABC"_s,    u"VFABCDE"_s,
                             u"VOXX"_s,  u"KEX1"_s,   u"K1AB"_s, u"CF1"_s,  u"W\u0141AB"_s};
    for (const QString &t : texts)
        EXPECT_EQ(CallToPI(t), 0) << t.toStdString();
}

TEST(CallSign, CodesOfNoStation)
{
    for (quint16 pi : {quint16(0), quint16(0x0123), quint16(0xFFFF), quint16(0x9961), quint16(0xC200), quint16(0xCF00),
                       quint16(0x0FFF), quint16(0xAFAB), quint16(0xAFD0)})
        EXPECT_EQ(PIToCall(pi), u"----"_s) << std::hex << pi;
}

// Every formula call sign survives the trip to a code and back.
TEST(CallSign, RoundTripOfAllFormulaCalls)
{
    int checked = 0;
    for (QChar first : {u'K', u'W'})
        for (char16_t a = u'A'; a <= u'Z'; ++a)
            for (char16_t b = u'A'; b <= u'Z'; ++b)
                for (char16_t c = u'A'; c <= u'Z'; ++c) {
                    const QString call = QString(first) + QChar(a) + QChar(b) + QChar(c);
                    const quint16 pi = CallToPI(call);
                    ASSERT_NE(pi & 0x0F00, 0) << call.toStdString(); // always compressed
                    ASSERT_NE(pi & 0x00FF, 0) << call.toStdString();
                    ASSERT_EQ(PIToCall(pi), call);
                    ++checked;
                }
    for (QChar second : {u'F', u'H', u'I', u'J', u'K'})
        for (char16_t a = u'A'; a <= u'Z'; ++a) {
            const QString three = u"C"_s + second + QChar(a);
            ASSERT_EQ(PIToCall(CallToPI(three)), three);
            for (char16_t b = u'A'; b <= u'Z'; ++b) {
                const QString four = three + QChar(b);
                ASSERT_EQ(PIToCall(CallToPI(four)), four);
                ++checked;
            }
        }
    for (int n = 0; n <= 583; ++n) {
        const QString call = u"VF"_s + QString::number(n);
        ASSERT_EQ(PIToCall(CallToPI(call)), call);
    }
    EXPECT_EQ(checked, 2 * 26 * 26 * 26 + 5 * 26 * 26);
}

TEST(CallSign, DisplayForms)
{
    EXPECT_EQ(PIToText(0xA11C), u"A11C"_s);
    EXPECT_EQ(PIToText(0xff), u"00FF"_s);
    EXPECT_EQ(PIToText(0), u"0000"_s);
    EXPECT_EQ(PIToText(0x10000), u"10000"_s);
    EXPECT_EQ(PIWithCallText(0xC101), u"C101 / CFA"_s);
    EXPECT_EQ(PIWithCallText(0), u"0000 / ----"_s);
}

} // namespace
