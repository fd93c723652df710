#include "_UECP/UECPFrame.h"

TUECPMessage *TUECPFrame::AddMessage(std::unique_ptr<TUECPMessage> &&AMessage)
{
    if (!AMessage || !AMessage->IsValid())
        return nullptr;
    FMSG.push_back(std::move(AMessage));
    return FMSG.back().get();
}

TUECPMessage *TUECPFrame::AddMessage(const std::uint8_t *AMessageBuf, std::size_t ALength)
{
    return AddMessage(std::make_unique<TUECPMessage>(AMessageBuf, ALength, 0));
}

TUECPMessage *TUECPFrame::AddMessage(const TByteDynArray &AMessageBuf)
{
    return AddMessage(AMessageBuf.data(), AMessageBuf.size());
}

void TUECPFrame::SetSiteAddress(std::uint16_t AValue)
{
    FADD = static_cast<std::uint16_t>((FADD & 0x3F) | (AValue << 6));
}

void TUECPFrame::SetEncoderAddress(std::uint8_t AValue)
{
    FADD = static_cast<std::uint16_t>((FADD & ~0x3F) | (AValue & 0x3F));
}

TUECPMessage *TUECPFrame::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FMSG[static_cast<std::size_t>(AIndex)].get();
}

int TUECPFrame::Size() const
{
    int size = 6;
    for (const auto &m : FMSG)
        size += m->Size();
    return size;
}

std::uint16_t TUECPFrame::GetCRC(const std::uint8_t *Buf, std::size_t L)
{
    if (Buf == nullptr || L == 0)
        return 0;
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < L; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) | (crc << 8));
        crc ^= Buf[i];
        crc ^= static_cast<std::uint8_t>(crc & 0xFF) >> 4;
        const std::uint16_t lo = crc & 0xFF;
        crc ^= static_cast<std::uint16_t>(lo << 12);
        crc ^= static_cast<std::uint16_t>(lo << 5);
    }
    return static_cast<std::uint16_t>(~crc);
}

void TUECPFrame::Stuff(const std::uint8_t *AIn, std::size_t ASize, TByteDynArray &AOut)
{
    AOut.reserve(AOut.size() + ASize + ASize / 8 + 4);
    for (std::size_t i = 0; i < ASize; ++i) {
        const std::uint8_t b = AIn[i];
        if (b >= UECP_ESC) {
            AOut.push_back(UECP_ESC);
            AOut.push_back(static_cast<std::uint8_t>(b - UECP_ESC));
        } else {
            AOut.push_back(b);
        }
    }
}

bool TUECPFrame::Unstuff(const std::uint8_t *AIn, std::size_t ASize, TByteDynArray &AOut)
{
    AOut.clear();
    AOut.reserve(ASize);
    for (std::size_t i = 0; i < ASize; ++i) {
        const std::uint8_t b = AIn[i];
        if (b != UECP_ESC) {
            AOut.push_back(b);
            continue;
        }
        if (i + 1 >= ASize)
            return false; // dangling escape: nothing to combine it with
        AOut.push_back(static_cast<std::uint8_t>(AIn[++i] + UECP_ESC));
    }
    return true;
}

void TUECPFrame::GetFrame(TByteDynArray &Buf)
{
    TByteDynArray &raw = FScratch;
    raw.assign(4, 0);
    for (const auto &m : FMSG)
        m->SaveTo(raw);
    const std::size_t msgLen = raw.size() - 4;
    raw[0] = static_cast<std::uint8_t>(FADD >> 8);
    raw[1] = static_cast<std::uint8_t>(FADD & 0xFF);
    raw[2] = FSQC;
    raw[3] = static_cast<std::uint8_t>(msgLen & 0xFF);
    FCRC = GetCRC(raw.data(), raw.size());
    raw.push_back(static_cast<std::uint8_t>(FCRC >> 8));
    raw.push_back(static_cast<std::uint8_t>(FCRC & 0xFF));
    Buf.clear();
    Stuff(raw.data(), raw.size(), Buf);
}

int TUECPFrame::LoadFrom(const std::uint8_t *FrameBuf, std::size_t BufLen)
{
    FMSG.clear();
    TByteDynArray &raw = FScratch;
    bool stuffingOk = true;
    if (FrameBuf != nullptr && BufLen > 0)
        stuffingOk = Unstuff(FrameBuf, BufLen, raw);
    else
        raw.clear();
    const std::size_t n = raw.size();
    if (n >= 1)
        FADD = static_cast<std::uint16_t>((raw[0] << 8) | (FADD & 0xFF));
    if (n >= 2)
        FADD = static_cast<std::uint16_t>((FADD & 0xFF00) | raw[1]);
    if (n >= 3)
        FSQC = raw[2];
    if (n >= 4)
        FMFL = raw[3];
    if (n <= 5)
        return LOAD_TOO_SHORT;

    // MFL is not trusted to delimit the elements: the CRC position is.
    const std::uint8_t *msg = raw.data() + 4;
    const std::size_t msgLen = n - 6;
    std::size_t offset = 0;
    while (offset < msgLen) {
        auto element = std::make_unique<TUECPMessage>(msg, msgLen, offset);
        if (!element->IsValid())
            break;
        offset += element->WireLength();
        FMSG.push_back(std::move(element));
    }

    FCRC = static_cast<std::uint16_t>((raw[n - 2] << 8) | raw[n - 1]);
    // A dangling escape never yields an accepted frame, whatever the CRC bytes say.
    if (!stuffingOk || FCRC != GetCRC(raw.data(), n - 2))
        return LOAD_CRC_MISMATCH;
    return LOAD_OK;
}
