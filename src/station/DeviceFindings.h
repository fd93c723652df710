#pragma once

#include "config/DeviceConfig.h"
#include "scheduler/devUECPa.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TDevicePhysicalDescriptor;

// One line of a device's "Errors / Warnings" list.
struct TDeviceFinding
{
    enum TKind
    {
        fkEncoderError,   // red
        fkEncoderWarning, // blue
        fkDefaults        // purple
    };
    TKind Kind = fkEncoderError;
    QString Text;

    bool operator==(const TDeviceFinding &) const = default;
};

// What the encoder device reported, read once so one view pass sees one consistent set.
struct TEncoderFindings
{
    TduaStatusSet Statuses;
    std::uint8_t MECNACK = 0;
    std::uint8_t NACK = 0;

    // Empty for a record without an encoder device.
    static TEncoderFindings Of(const TDevicePhysicalDescriptor *ADevice);
};

// The encoder members in the order the list and the log show them.
const QList<TduaStatus> &EncoderFindingOrder();
bool EncoderFindingIsWarning(TduaStatus AMember);
// "Error: Unable to Connect", ...; empty for members that are not findings (duaReady ...).
QString EncoderFindingText(TduaStatus AMember, std::uint8_t AMECNACK, std::uint8_t ANACK);

// Encoder errors, encoder warnings, then the defaults' warnings, each in member order.
QList<TDeviceFinding> DeviceFindings(const TEncoderFindings &AEncoder, TDefaultValueStatusSet ADefaults);
// The log lines ("-- " + text) of the set encoder members; AWarningsOnly keeps the warnings.
QStringList EncoderFindingLogLines(const TEncoderFindings &AEncoder, bool AWarningsOnly);
