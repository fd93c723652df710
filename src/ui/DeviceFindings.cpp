/*
 * Turns an encoder's findings and the defaults status set into ordered texts for the device window
 * and the log. Of reads the statuses and NACK codes only from a device of the UECP encoder type.
 * EncoderFindingOrder fixes the order in which members are listed, EncoderFindingIsWarning splits
 * them into errors and warnings, and EncoderFindingText words each one. DeviceFindings lists the
 * encoder errors first, then the encoder warnings, then the defaults warnings.
 * EncoderFindingLogLines returns the same texts, each prefixed with "-- ".
 */
#include "ui/DeviceFindings.h"

#include "_conn/dev.h"
#include "config/DeviceRecord.h"

using namespace Qt::StringLiterals;

TEncoderFindings TEncoderFindings::Of(const TDevicePhysicalDescriptor *ADevice)
{
    TEncoderFindings out;
    if (!ADevice)
        return out;
    // A null record, or a device of any other kind, leaves the statuses empty and both codes zero.
    if (const auto *enc = dynamic_cast<const TDevUECPa *>(ADevice->DevRef)) {
        out.Statuses = enc->Statuses();
        out.MECNACK = enc->MECNACK();
        out.NACK = enc->NACK();
    }
    return out;
}

const QList<TduaStatus> &EncoderFindingOrder()
{
    // duaFatalError, duaWarning and duaReady are not in this order: EncoderFindingText gives them
    // no text, so they are never listed.
    static const QList<TduaStatus> order = {duaUnableToConnect, duaTimeout,   duaNegAck, duaDifferentSerial,
                                            duaRDSOff,          duaRestrictedAccess,     duaSeqEmpty,
                                            duaSeq0A,           duaSeq2A,     duaSeq10A};
    return order;
}

bool EncoderFindingIsWarning(TduaStatus AMember)
{
    return AMember == duaSeqEmpty || AMember == duaSeq0A || AMember == duaSeq2A || AMember == duaSeq10A;
}

QString EncoderFindingText(TduaStatus AMember, std::uint8_t AMECNACK, std::uint8_t ANACK)
{
    switch (AMember) {
    case duaUnableToConnect:
        return u"Error: Unable to Connect"_s;
    case duaTimeout:
        return u"Error: Connection/Response Timed Out"_s;
    case duaNegAck:
        // Both codes are printed as decimal numbers; e.g. MEC 0x2A with NACK 3 reads "MEC:42,
        // ACK:3".
        return u"Error: Negative Ack - MEC:%1, ACK:%2"_s.arg(int(AMECNACK)).arg(int(ANACK));
    case duaDifferentSerial:
        return u"Error: Serial Mismatch"_s;
    case duaRDSOff:
        return u"Error: Encoder RDS turned OFF"_s;
    case duaRestrictedAccess:
        return u"Error: Encoder Access Rights Restriction Detected"_s;
    case duaSeqEmpty:
        return u"Warning: Encoder Group Sequence is Empty"_s;
    case duaSeq0A:
        return u"Warning: Missing Group 0A (PS, TA, MS, DI) in Sequence"_s;
    case duaSeq2A:
        return u"Warning: Missing Group 2A (RT) in Sequence"_s;
    case duaSeq10A:
        return u"Warning: Missing Group 10A (PTYN) in Sequence"_s;
    case duaFatalError:
    case duaWarning:
    case duaReady:
        break;
    }
    return {};
}

QList<TDeviceFinding> DeviceFindings(const TEncoderFindings &AEncoder, TDefaultValueStatusSet ADefaults)
{
    QList<TDeviceFinding> out;
    // Two passes over the same order put every error ahead of any warning; e.g. statuses
    // {duaSeq0A, duaTimeout} give the timeout error first and then the 0A warning.
    for (const bool warnings : {false, true})
        for (TduaStatus m : EncoderFindingOrder())
            if (EncoderFindingIsWarning(m) == warnings && AEncoder.Statuses.contains(m))
                out.append({warnings ? TDeviceFinding::fkEncoderWarning : TDeviceFinding::fkEncoderError,
                            EncoderFindingText(m, AEncoder.MECNACK, AEncoder.NACK)});
    // Defaults warnings follow the encoder findings in enum value order, from 0 up to
    // DefaultValueStatusCount - 1.
    for (int i = 0; i < DefaultValueStatusCount; ++i) {
        const auto m = static_cast<TDefaultValueStatus>(i);
        if (ADefaults.contains(m))
            out.append({TDeviceFinding::fkDefaults, DefaultValueWarning(m)});
    }
    return out;
}

QStringList EncoderFindingLogLines(const TEncoderFindings &AEncoder, bool AWarningsOnly)
{
    QStringList out;
    for (TduaStatus m : EncoderFindingOrder())
        if (AEncoder.Statuses.contains(m) && (!AWarningsOnly || EncoderFindingIsWarning(m)))
            out << u"-- "_s + EncoderFindingText(m, AEncoder.MECNACK, AEncoder.NACK);
    return out;
}
