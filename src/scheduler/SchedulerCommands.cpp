/*
 * Builds the UECP command lists that send an event's RDS values, or a device config's defaults, to
 * an encoder, and checks the answers. BuildEventCommands reads the event's fields.
 * BuildDefaultCommands reads dcgDefaults properties through IntProp and TextProp. Both queue CCT,
 * PI, PTY, TA/TP, MS, DI, PS, PTYN, RT and DPS with the same helpers and end with a closing
 * marker. Unset values (event byte 255, property -1) skip CCT, PTY and MS entirely and count as 0
 * inside TA/TP, DI and DPS.
 */
#include "scheduler/SchedulerCommands.h"

#include "config/DeviceConfig.h"
#include "scheduler/EventEntry.h"

#include <cstring>

namespace SchedCmd {
namespace {
constexpr char EmptyDPS[] = "EMPTY";
constexpr int NotSet = -1;

void Add(TUECPCommandList &AList, int AUID, std::uint8_t AMEC, TUECPCommandType ACT, const TByteDynArray &AData)
{
    TDevUECP::QueueCommand(&AList, AUID, AMEC, 0, 0, ACT, AData.data(), static_cast<int>(AData.size()), false);
}

void AddByte(TUECPCommandList &AList, int AUID, std::uint8_t AMEC, std::uint8_t AValue)
{
    Add(AList, AUID, AMEC, ctSET, TByteDynArray{AValue});
}

constexpr std::uint8_t EventNotSet = 255;

bool EventByteSet(std::uint8_t AValue)
{
    return AValue != EventNotSet;
}

std::uint8_t EventByteOr0(std::uint8_t AValue)
{
    return EventByteSet(AValue) ? AValue : 0;
}

bool PIInRange(qint64 API)
{
    // PI 0, any negative value (including an unset -1) and anything above 16 bits are not sent.
    return API > 0 && API <= 65535;
}

TByteDynArray PIBytes(qint64 API)
{
    // High byte first: 0x1234 gives {0x12, 0x34}.
    return TByteDynArray{static_cast<std::uint8_t>((API >> 8) & 0xFF), static_cast<std::uint8_t>(API & 0xFF)};
}

// The maker's DPS sub-command: two zero bytes (DSN, PSN), DPS on, parse mode, then the text; a
// blank text goes out as "EMPTY" with DPS off.
TByteDynArray DPSData(std::uint8_t AOn, std::uint8_t AParse, const std::uint8_t *AText, std::size_t ASize)
{
    TByteDynArray data{0, 0, AOn, AParse};
    // A blank text forces the on byte at index 2 to 0 and sends "EMPTY" in its place.
    if (IsBlankText(AText, ASize)) {
        data[2] = 0;
        data.insert(data.end(), EmptyDPS, EmptyDPS + std::strlen(EmptyDPS));
    } else {
        data.insert(data.end(), AText, AText + ASize);
    }
    return data;
}

// PS and PTYN elements are 8 bytes wide; an encoder refuses a longer one, and with it the batch.
TByteDynArray FixedText(QByteArray AText, int AWidth)
{
    // Pads with blanks or cuts to AWidth: "RADIO" becomes "RADIO   " and a 10-byte text keeps its
    // first 8 bytes.
    AText = AText.leftJustified(AWidth, ' ', true);
    return TByteDynArray(AText.cbegin(), AText.cend());
}

TByteDynArray RadioTextData(const TRadioText &ART, std::uint8_t ABufferControl)
{
    TByteDynArray data;
    data.reserve(65);
    // The buffer control byte precedes the text bytes.
    data.push_back(ABufferControl);
    data.insert(data.end(), ART.RT.begin(), ART.RT.end());
    return data;
}
} // namespace

qint32 IntProp(const TDevConfig *AConfig, qint32 AID)
{
    // A missing config or property reads as -1, the same as NotSet, so callers treat it as unset.
    const TConfigProperty *p = AConfig ? AConfig->PropIG(AID, dcgDefaults) : nullptr;
    return p ? p->AsInteger() : -1;
}

QByteArray TextProp(const TDevConfig *AConfig, qint32 AID)
{
    const TConfigProperty *p = AConfig ? AConfig->PropIG(AID, dcgDefaults) : nullptr;
    // A missing text becomes an empty array, which FixedText pads to blanks and DPSData treats as
    // blank.
    return p ? p->AsAnsiString() : QByteArray();
}


bool IsBlankText(const std::uint8_t *AData, std::size_t ASize)
{
    // Only bytes up to 0x20 (controls and space) count as blank; a zero-length text is blank.
    for (std::size_t i = 0; i < ASize; ++i)
        if (AData[i] > 0x20)
            return false;
    return true;
}

bool IsApplyCommand(int AUID)
{
    // Relies on the apply commands' uids lying between uidCCT and uidPI.
    return AUID >= uidCCT && AUID <= uidPI;
}

bool Acknowledged(const TUECPFrame *AFrame)
{
    if (!AFrame)
        return false;
    bool ack = false;
    // Every ACK in the frame must carry OK, and the first one that does not returns false. A frame
    // with no ACK at all is not acknowledged.
    for (int i = 0; i < AFrame->Count(); ++i) {
        const TUECPMessage *m = AFrame->Items(i);
        if (m && m->MEC() == UECP_MEC_ACK) {
            if (m->AckCode() != UECP_ACK_OK)
                return false;
            ack = true;
        }
    }
    return ack;
}

TUECPCommandList BuildEventCommands(const TEventEntry &AEvent)
{
    // An event byte of 255 is a selector left without a choice: it goes out the way the defaults
    // batch sends a value that is not set, never as the raw byte.
    TUECPCommandList list;
    if (EventByteSet(AEvent.FCCT))
        AddByte(list, uidCCT, mecCCT, AEvent.FCCT);
    if (PIInRange(AEvent.FPI))
        Add(list, uidPI, mecPI, ctSET, PIBytes(AEvent.FPI));
    if (EventByteSet(AEvent.FPTY))
        AddByte(list, uidPTY, mecPTY, AEvent.FPTY);
    // TP times 2 plus TA, unset as 0: TP 1 and TA 1 give 3.
    AddByte(list, uidTATP, mecTATP, static_cast<std::uint8_t>(EventByteOr0(AEvent.FTP) * 2 + EventByteOr0(AEvent.FTA)));
    // PS and PTYN go out as the event's full fixed arrays; the defaults path pads them with
    // FixedText instead.
    Add(list, uidPS, mecPS, ctSET, TByteDynArray(AEvent.FPS.begin(), AEvent.FPS.end()));
    Add(list, uidPTYN, mecPTYN, ctSET, TByteDynArray(AEvent.FPTYN.begin(), AEvent.FPTYN.end()));
    // The radio text carries the event's own buffer control byte unchanged.
    Add(list, uidRT, mecRT, ctSET, RadioTextData(AEvent.FRT, AEvent.FRT.BufferControl));
    if (EventByteSet(AEvent.FMS))
        AddByte(list, uidMS, mecMS, AEvent.FMS);
    std::uint8_t di = 0;
    // Each set, nonzero byte sets one bit (MS 0x01, AH 0x02, CO 0x04, DS 0x08): DIMS 1 and DICO 1
    // give 0x05, and 255 counts as 0.
    di |= EventByteOr0(AEvent.FDIMS) != 0 ? 0x01 : 0;
    di |= EventByteOr0(AEvent.FDIAH) != 0 ? 0x02 : 0;
    di |= EventByteOr0(AEvent.FDICO) != 0 ? 0x04 : 0;
    di |= EventByteOr0(AEvent.FDIDS) != 0 ? 0x08 : 0;
    AddByte(list, uidDI, mecDI, di);
    Add(list, uidDPS, subDPS, ctMSC,
        DPSData(EventByteOr0(AEvent.FDPSON), EventByteOr0(AEvent.FDPSParse), AEvent.FDPS.data(), AEvent.FDPS.size()));
    // The marker is always the last command of the list.
    Add(list, uidClosingMarker, mecMarker, ctSYS, TByteDynArray{0});
    return list;
}

TUECPCommandList BuildDefaultCommands(const TDevConfig *AConfig)
{
    TUECPCommandList list;
    const qint32 cct = IntProp(AConfig, dciCCT);
    if (cct != NotSet)
        AddByte(list, uidCCT, mecCCT, static_cast<std::uint8_t>(cct));
    const qint32 pi = IntProp(AConfig, dciPI);
    if (PIInRange(pi))
        Add(list, uidPI, mecPI, ctSET, PIBytes(pi));
    const qint32 pty = IntProp(AConfig, dciPTY);
    if (pty != NotSet)
        AddByte(list, uidPTY, mecPTY, static_cast<std::uint8_t>(pty));
    const qint32 ta = IntProp(AConfig, dciTA);
    const qint32 tp = IntProp(AConfig, dciTP);
    // The same packing as the event path: TA plus TP times 2, unset as 0.
    AddByte(list, uidTATP, mecTATP, static_cast<std::uint8_t>((ta == NotSet ? 0 : ta) + (tp == NotSet ? 0 : tp * 2)));
    const qint32 ms = IntProp(AConfig, dciMS);
    if (ms != NotSet)
        AddByte(list, uidMS, mecMS, static_cast<std::uint8_t>(ms));
    std::uint8_t di = 0;
    // Unset reads as -1, which is not above 0.
    di |= IntProp(AConfig, dciDIMS) > 0 ? 0x01 : 0;
    di |= IntProp(AConfig, dciDIAH) > 0 ? 0x02 : 0;
    di |= IntProp(AConfig, dciDICO) > 0 ? 0x04 : 0;
    di |= IntProp(AConfig, dciDIDS) > 0 ? 0x08 : 0;
    AddByte(list, uidDI, mecDI, di);
    Add(list, uidPS, mecPS, ctSET, FixedText(TextProp(AConfig, dciPS), 8));
    Add(list, uidPTYN, mecPTYN, ctSET, FixedText(TextProp(AConfig, dciPTYN), 8));

    // Without a config there are no texts, and the single-byte RT below is sent.
    const QList<TRadioText> texts = AConfig ? AConfig->RadioTexts(dcgDefaults) : QList<TRadioText>();
    if (texts.isEmpty()) {
        AddByte(list, uidRT, mecRT, 0);
    } else {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The first text replaces the encoder's buffer, the others are appended to it.
            const std::uint8_t bc = i == 0 ? (texts[i].BufferControl & 0x1F) : (texts[i].BufferControl | 0x40);
            Add(list, uidRT, mecRT, ctSET, RadioTextData(texts[i], bc));
        }
    }

    const qint32 dpsOn = IntProp(AConfig, dciDPSOn);
    const qint32 dpsParse = IntProp(AConfig, dciDPSParse);
    const QByteArray dps = TextProp(AConfig, dciDPS);
    // Unset on and parse values go out as 0; a blank text is still replaced with "EMPTY" by
    // DPSData.
    Add(list, uidDPS, subDPS, ctMSC,
        DPSData(static_cast<std::uint8_t>(dpsOn == NotSet ? 0 : dpsOn),
                static_cast<std::uint8_t>(dpsParse == NotSet ? 0 : dpsParse),
                reinterpret_cast<const std::uint8_t *>(dps.constData()), static_cast<std::size_t>(dps.size())));
    Add(list, uidClosingMarker, mecMarker, ctSYS, TByteDynArray{0});
    return list;
}
} // namespace SchedCmd
