#include "data/PassFinger.h"

#include <gtest/gtest.h>

namespace {
QByteArray Hex(const T128BitDigest &ADigest)
{
    return QByteArray(reinterpret_cast<const char *>(ADigest.Bytes.data()), 16).toHex();
}
} // namespace

TEST(PassFingerTest, SaltedMd5OfTheWindows1252Text)
{
    // Reference values from an independent MD5 implementation.
    EXPECT_EQ(Hex(PassFinger::User(QStringLiteral("secret"))), QByteArray("ffbd58a08c8fca8f73305126be91fff1"));
    EXPECT_EQ(Hex(PassFinger::Maintenance(QStringLiteral("secret"))), QByteArray("8b626d0548e4c26c13e773c48196595f"));
    // The euro sign is byte 0x80 in Windows-1252, not its UTF-8 form.
    EXPECT_EQ(Hex(PassFinger::User(QStringLiteral("\u20acuro"))), QByteArray("76c1e9ed99daa8c4865dacb57a6f1c84"));
    EXPECT_EQ(Hex(PassFinger::User(QString())), QByteArray("c1b466fe31f1630b3ec9ff26403c4a8e"));
}

TEST(PassFingerTest, HalvesAreLittleEndianAndSigned)
{
    T128BitDigest d;
    for (int i = 0; i < 16; ++i)
        d.Bytes[size_t(i)] = quint8(i + 1);
    EXPECT_EQ(d.High(), qint64(0x0807060504030201));
    EXPECT_EQ(d.Low(), qint64(0x100F0E0D0C0B0A09));
    EXPECT_EQ(T128BitDigest::FromHalves(d.High(), d.Low()), d);
    const T128BitDigest neg = T128BitDigest::FromHalves(-1, qint64(0x8000000000000000ull));
    EXPECT_EQ(neg.Bytes[0], 0xFF);
    EXPECT_EQ(neg.Bytes[15], 0x80);
    EXPECT_EQ(neg.Bytes[8], 0x00);
}

TEST(PassFingerTest, ZeroFingerprintNeverMatches)
{
    const T128BitDigest zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_FALSE(PassFinger::Matches(zero, zero));
    EXPECT_FALSE(PassFinger::Matches(zero, PassFinger::Maintenance(QString())));
    const T128BitDigest f = PassFinger::User(QStringLiteral("pw"));
    EXPECT_TRUE(PassFinger::Matches(f, PassFinger::User(QStringLiteral("pw"))));
    EXPECT_FALSE(PassFinger::Matches(f, PassFinger::User(QStringLiteral("PW"))));
}

TEST(PassFingerTest, HexFormOfTheBuildSetting)
{
    EXPECT_EQ(Hex(T128BitDigest::FromHex("00112233445566778899AABBCCDDEEFF")),
              QByteArray("00112233445566778899aabbccddeeff"));
    for (const char *bad : {"", "0011", "00112233445566778899aabbccddeefg", "00112233445566778899aabbccddeeff00"})
        EXPECT_TRUE(T128BitDigest::FromHex(bad).IsZero()) << bad;
}
