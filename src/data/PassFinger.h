#pragma once

// Password fingerprints: salted MD5 digests kept as two 64-bit columns.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstring>

struct T128BitDigest
{
    std::array<quint8, 16> Bytes{};

    bool IsZero() const
    {
        for (quint8 b : Bytes)
            if (b)
                return false;
        return true;
    }
    bool operator==(const T128BitDigest &) const = default;

    // Bytes 0-7 and 8-15, each read as a little-endian signed 64-bit integer.
    qint64 High() const { return Half(0); }
    qint64 Low() const { return Half(8); }
    static T128BitDigest FromHalves(qint64 AHigh, qint64 ALow)
    {
        T128BitDigest d;
        for (int i = 0; i < 8; ++i) {
            d.Bytes[size_t(i)] = quint8(quint64(AHigh) >> (8 * i));
            d.Bytes[size_t(8 + i)] = quint8(quint64(ALow) >> (8 * i));
        }
        return d;
    }
    // 32 hexadecimal digits; anything else gives the zero digest.
    static T128BitDigest FromHex(const QByteArray &AHex)
    {
        T128BitDigest d;
        const QByteArray raw = QByteArray::fromHex(AHex);
        if (AHex.size() == 32 && raw.size() == 16 && raw.toHex().compare(AHex, Qt::CaseInsensitive) == 0)
            std::memcpy(d.Bytes.data(), raw.constData(), 16);
        return d;
    }

private:
    qint64 Half(int AOffset) const
    {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | Bytes[size_t(AOffset + i)];
        return qint64(v);
    }
};

namespace PassFinger {
// Fingerprint levels of GetPassFinger.
constexpr int UserLevel = 0;
constexpr int MaintenanceLevel = 1;

inline const char *const UserSalt = "%grain!stone";
inline const char *const MaintenanceSalt = "%grain!stone%nutmegs";

// MD5 of APassword + ASalt, the text first converted to Windows-1252 (characters it lacks become
// "?"), so fingerprints made on the original platform still match.
T128BitDigest Compute(const QString &APassword, const char *ASalt);
inline T128BitDigest User(const QString &APassword)
{
    return Compute(APassword, UserSalt);
}
inline T128BitDigest Maintenance(const QString &APassword)
{
    return Compute(APassword, MaintenanceSalt);
}

// A zero fingerprint stands for "no password": it never matches any text, not even the empty one.
bool Matches(const T128BitDigest &AStored, const T128BitDigest &AEntered);

} // namespace PassFinger
