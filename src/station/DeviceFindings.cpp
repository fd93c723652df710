/*
 * Turns what an encoder device reported into ordered finding texts, for a device's list and for
 * the scheduler log. TEncoderFindings::Of reads the status set and both NACK codes once.
 * EncoderFindingOrder fixes the order in which both outputs show them. EncoderFindingIsWarning
 * splits the four sequence members from the errors, and EncoderFindingText adds the "Error: "
 * prefix only to errors. DeviceFindings and EncoderFindingLogLines both walk that order over the
 * same snapshot.
 */
#include "station/DeviceFindings.h"

#include "_conn/dev.h"
#include "config/DeviceRecord.h"

using namespace Qt::StringLiterals;

TEncoderFindings TEncoderFindings::Of(const TDevicePhysicalDescriptor *ADevice)
{
    TEncoderFindings out;
    if (!ADevice)
        return out;
    // Any other device object, or none, leaves the set empty and both codes 0, so such a record
    // yields no encoder findings.
    if (const auto *enc = dynamic_cast<const TDevUECPa *>(ADevice->DevRef)) {
        out.Statuses = enc->Statuses();
        out.MECNACK = enc->MECNACK();
        out.NACK = enc->NACK();
    }
    return out;
}

const QList<TduaStatus> &EncoderFindingOrder()
{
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
    // The encoder's own status texts, with the "Error: " the list puts before a fatal finding; the
    // warnings and the serial mismatch carry their prefix already.
    const QString text = DuaStatusText(AMember, AMECNACK, ANACK);
    // A text already starting with "Error: " is not prefixed twice.
    if (text.isEmpty() || EncoderFindingIsWarning(AMember) || text.startsWith(u"Error: "_s))
        return text;
    return u"Error: "_s + text;
}

QList<TDeviceFinding> DeviceFindings(const TEncoderFindings &AEncoder, TDefaultValueStatusSet ADefaults)
{
    QList<TDeviceFinding> out;
    // Two passes over one order put every error before every warning: statuses {duaSeq0A,
    // duaTimeout} give the Timeout error first, then the Seq0A warning.
    for (const bool warnings : {false, true})
        for (TduaStatus m : EncoderFindingOrder())
            if (EncoderFindingIsWarning(m) == warnings && AEncoder.Statuses.contains(m))
                out.append({warnings ? TDeviceFinding::fkEncoderWarning : TDeviceFinding::fkEncoderError,
                            EncoderFindingText(m, AEncoder.MECNACK, AEncoder.NACK)});
    // Walks the defaults by enum value from 0 up to DefaultValueStatusCount - 1, so they keep
    // member order.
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
