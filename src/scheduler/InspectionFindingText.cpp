/*
 * Turns UECP element codes, acknowledgement codes, access rights and device statuses into plain
 * phrases. ElementCodeText is the shared building block: NegAckReason and AccessRestrictionReason
 * format every element through it. NegAckReason appends the AckCodeMeaning text only when one
 * exists. BlockedElements checks a port's rights against TDevUECPa::RequiredAccess, and its result
 * is what AccessRestrictionReason puts into words.
 */
#include "scheduler/InspectionFindingText.h"

#include "_UECP/UECPConst.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString ElementCodeText(std::uint8_t AMEC)
{
    // A descriptor whose MEC differs from AMEC, or the invalid code itself, gets the bare "element
    // 0x.." form instead of a name.
    const UECP_DESCR &d = UECPFindDescr(AMEC);
    // Always two uppercase hex digits: 10 gives "0x0A", 5 gives "0x05".
    const QString code = u"0x"_s + QString::number(AMEC, 16).rightJustified(2, u'0').toUpper();
    if (d.MEC != AMEC || AMEC == UECP_MEC_INVALID)
        return u"element "_s + code;
    return QString::fromLatin1(d.NAME) + u" ("_s + code + u')';
}

QString AckCodeMeaning(std::uint8_t ACode)
{
    // EBU SPB 490, message acknowledgement (element 0x18).
    static const char *const Meanings[] = {"message received OK",
                                           "CRC error",
                                           "message not received completely",
                                           "message unknown",
                                           "DSN error",
                                           "PSN error",
                                           "parameter out of range",
                                           "message element length error",
                                           "message field length error",
                                           "message not acceptable",
                                           "end message missing",
                                           "buffer overflow",
                                           "bad stuffing",
                                           "unexpected end of message"};
    // The code indexes the table directly; 14 and above give an empty string.
    return ACode < std::size(Meanings) ? QString::fromLatin1(Meanings[ACode]) : QString();
}

QString NegAckReason(std::uint8_t AMEC, std::uint8_t ACode)
{
    const QString meaning = AckCodeMeaning(ACode);
    // An unnamed code keeps only its number, e.g. code 200 gives "... refused: code 200" with no
    // bracket.
    return u"%1 refused: code %2"_s.arg(ElementCodeText(AMEC)).arg(int(ACode)) +
           (meaning.isEmpty() ? QString() : u" ("_s + meaning + u')');
}

QString SerialMismatchReason(const QString &AExpected, const QString &AReported)
{
    return u"serial number expected %1, the encoder reports %2"_s.arg(AExpected, AReported);
}

QList<std::uint8_t> BlockedElements(const TAccessRights &ARights)
{
    QList<std::uint8_t> blocked;
    // The result follows the order of RequiredAccess, not the order of ARights.
    for (std::uint8_t mec : TDevUECPa::RequiredAccess) {
        // Only the first right with a matching MEC is checked. An element with no entry at all is
        // blocked just like a disabled one.
        const auto it =
            std::find_if(ARights.begin(), ARights.end(), [mec](const TAccessRight &r) { return r.MEC == mec; });
        if (it == ARights.end() || !it->Enabled)
            blocked << mec;
    }
    return blocked;
}

QString AccessRestrictionReason(int APort, const QList<std::uint8_t> &ABlocked)
{
    QStringList names;
    for (std::uint8_t mec : ABlocked)
        names << ElementCodeText(mec);
    return u"access rights of port %1 block %2"_s.arg(APort).arg(names.join(u", "_s));
}

QString DuaStatusWords(TduaStatus AStatus)
{
    switch (AStatus) {
    case duaFatalError:
        return u"failed"_s;
    case duaUnableToConnect:
        return u"unable to connect"_s;
    case duaTimeout:
        return u"timed out"_s;
    case duaNegAck:
        return u"refused a request"_s;
    case duaDifferentSerial:
        return u"serial mismatch"_s;
    case duaRDSOff:
        return u"RDS output off"_s;
    case duaRestrictedAccess:
        return u"access restricted"_s;
    case duaWarning:
        return u"warning"_s;
    case duaSeqEmpty:
        return u"group sequence empty"_s;
    case duaSeq0A:
        return u"group 0A missing"_s;
    case duaSeq2A:
        return u"group 2A missing"_s;
    case duaSeq10A:
        return u"group 10A missing"_s;
    case duaReady:
        return u"ready"_s;
    }
    // A status outside the listed cases gives an empty string.
    return {};
}
