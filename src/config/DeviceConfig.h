#pragma once

#include "config/CustomConfig.h"
#include "config/RadioText.h"

#include <QList>
#include <QString>

#include <mutex>

struct TDevicePhysicalDescriptor;

// Property groups of a device configuration.
enum TDevConfigGroup : qint32
{
    dcgReadBack = 1, // RDS values last read back from the encoder
    dcgForm = 2,     // placement of the device window
    dcgIdentity = 3, // identity reported by the encoder
    dcgDefaults = 4  // the operator's defaults, applied when no event is valid
};

// Property identifiers of a device configuration. The RDS values (50-66, and PI 8) occur in groups 1
// and 4 under the same identifier, so they must be addressed by identifier and group.
enum TDevConfigPropID : qint32
{
    dciSerialNumber = 1,
    dciEncoderType = 2,
    dciFirmwareVersion = 3,
    dciHardwareVersion = 4,
    dciMAC = 5,
    dciSiteName = 6,
    dciDeviceCaps = 7,
    dciPI = 8,
    dciDPSDSN = 50,
    dciDPSPSN = 51,
    dciDPSOn = 52,
    dciDPSParse = 53,
    dciDPS = 54,
    dciCCT = 55,
    dciRadioTexts = 56,
    dciPTYN = 57,
    dciPS = 58,
    dciTA = 59,
    dciTP = 60,
    dciPTY = 61,
    dciMS = 62,
    dciDIMS = 63,
    dciDIAH = 64,
    dciDICO = 65,
    dciDIDS = 66,
    dciFormParameters = 100
};

// Where the device window was last placed; stored as 17 bytes (four Int32 and a Boolean byte).
struct TFormParameters
{
    qint32 X = -1;
    qint32 Y = -1;
    qint32 Width = -1;
    qint32 Height = -1;
    bool Maximized = false;

    static constexpr int StoredSize = 17;
    QByteArray ToBytes() const;
    // A payload shorter than 17 bytes gives the defaults.
    static TFormParameters FromBytes(const QByteArray &AData);
    bool operator==(const TFormParameters &) const = default;
};

// Findings of TDevConfig::CheckDefaults on the defaults group, in display order.
enum TDefaultValueStatus
{
    dvsCCT,
    dvsPTY,
    dvsTA,
    dvsTP,
    dvsMS,
    dvsDIMS,
    dvsDIAH,
    dvsDICO,
    dvsDIDS,
    dvsPS,
    dvsPTYN,
    dvsDPSOFF,
    dvsDPSParse,
    dvsDPSEmpty,
    dvsDPSOverPS,
    dvsPI
};
constexpr int DefaultValueStatusCount = dvsPI + 1;

// A set of TDefaultValueStatus members, one bit per member (bit n = member n).
class TDefaultValueStatusSet
{
public:
    constexpr TDefaultValueStatusSet() = default;
    constexpr explicit TDefaultValueStatusSet(quint16 ABits) : FBits(ABits) {}

    constexpr bool contains(TDefaultValueStatus AMember) const { return (FBits & Bit(AMember)) != 0; }
    constexpr void insert(TDefaultValueStatus AMember) { FBits |= Bit(AMember); }
    constexpr void remove(TDefaultValueStatus AMember) { FBits &= quint16(~Bit(AMember)); }
    constexpr bool isEmpty() const { return FBits == 0; }
    constexpr quint16 bits() const { return FBits; }
    constexpr bool operator==(const TDefaultValueStatusSet &) const = default;

private:
    static constexpr quint16 Bit(TDefaultValueStatus AMember) { return quint16(1u << unsigned(AMember)); }
    quint16 FBits = 0;
};

// The warning shown for one finding of CheckDefaults.
QString DefaultValueWarning(TDefaultValueStatus AMember);

// Per-device property bag: values read back from the encoder, window placement, encoder identity and
// the operator's defaults. Integer values of -1 mean "not set". The bag's ID is the device's ID.
class TDevConfig : public TCustomConfig
{
public:
    TDevConfig();

    // Sort keys back to creation order and payloads back to their defaults for group AGroup
    // (-1: every group).
    void Defaults(qint32 AGroup) override;

    // Judges the defaults group only.
    TDefaultValueStatusSet CheckDefaults() const;

    // One line of "Name= value" items of group GRPID joined with ";", each item quoted.
    QString ToString(qint32 GRPID) const;

    // Typed helpers over the properties above; a missing property reads as empty.
    TFormParameters FormParameters() const;
    void SetFormParameters(const TFormParameters &AValue);
    QList<TRadioText> RadioTexts(qint32 AGroup) const;
    void SetRadioTexts(qint32 AGroup, const QList<TRadioText> &AValue);

    // The main thread owns the bag. What an encoder's inspection read is written in it there while
    // the scheduler may word a log line from the identity group in its own thread: both hold this
    // lock for that, and only for that.
    std::mutex &IdentityLock() const { return FIdentityLock; }
    // A text of the identity group ("Serial Number", "Site Name", ...), read under that lock. The
    // encoder's 8-bit text is stored as it came (Windows-1252), never as UTF-16.
    QString IdentityText(qint32 AID) const;

private:
    mutable std::mutex FIdentityLock;
};

// The "Site Name" of the identity group when there is one, else "Device" followed by the ID.
QString DeviceDisplayName(const TDevicePhysicalDescriptor &ADevice);
QString DeviceDisplayName(const TDevConfig *AConfig, quint32 ADeviceID);
