/*
 * Simulates one encoder answering UECP frames. HandlePacket decodes a request into a
 * TSimFrameRecord, applies the timing and framing faults, and runs each element through Execute.
 * Set elements change FConfig.OnAir, the request element goes to ExecuteRequest, and the
 * manufacturer element goes to ExecuteNB; their answer elements and one acknowledgement form the
 * reply frame. The on-air values changed by sets are the same ones that requests and StateJson
 * read, and FAnswered counts the frames that got an answer. ToJson and StateJson write records and
 * state as single-line JSON.
 */
#include "SimEncoder.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace encsim {

namespace {

// Builds every answer element, including the acknowledgement; DSN and PSN default to 0 for
// elements answered without them.
std::unique_ptr<TUECPMessage> Element(std::uint8_t AMEC, const std::vector<std::uint8_t> &AData, std::uint8_t ADSN = 0,
                                      std::uint8_t APSN = 0)
{
    auto msg = std::make_unique<TUECPMessage>(AMEC);
    msg->SetDSN(ADSN);
    msg->SetPSN(APSN);
    msg->SetData(AData);
    return msg;
}

// Copies the string byte for byte, with no character conversion, so on-air texts go out exactly as
// stored.
std::vector<std::uint8_t> Bytes(const std::string &AText)
{
    return std::vector<std::uint8_t>(AText.begin(), AText.end());
}

// Manufacturer answer data is the two maker code bytes, then the sub-command, then the value; a
// two-byte value gives five data bytes.
std::unique_ptr<TUECPMessage> NBAnswer(std::uint8_t ASub, const std::vector<std::uint8_t> &AValue)
{
    std::vector<std::uint8_t> d{UECP_MAKER_CODE_0, UECP_MAKER_CODE_1, ASub};
    d.insert(d.end(), AValue.begin(), AValue.end());
    return Element(UECP_MEC_MANUFACTURER, d);
}

// Pads with spaces or truncates to exactly 8 bytes: "ABC" becomes "ABC     " and a 10-byte text
// loses its last two bytes. This keeps PS and PTYN at 8 bytes once stored.
std::string Fixed8(const std::vector<std::uint8_t> &AData)
{
    std::string s(AData.begin(), AData.end());
    s.resize(8, ' ');
    return s;
}

// JSON string with the characters a text value may carry escaped; bytes above 0x7F are written
// as \u00XX so that every line stays valid UTF-8 whatever the encoder's character table.
std::string JsonString(const std::string &AText)
{
    std::string out = "\"";
    for (unsigned char c : AText) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// ASeconds counts seconds since the epoch; the whole seconds and the rounded milliseconds are
// formatted separately.
std::string IsoTime(double ASeconds)
{
    std::time_t secs = static_cast<std::time_t>(ASeconds);
    int ms = static_cast<int>(std::lround((ASeconds - static_cast<double>(secs)) * 1000.0));
    // Rounding can reach 1000: 12.9996 gives 12 seconds and 1000 ms, which is carried to 13.000.
    if (ms >= 1000) {
        ++secs;
        ms -= 1000;
    }
    std::tm tm{};
    // The broken-down time is UTC, which is what the trailing Z in the format states.
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

// Quoted so the hex dump can stand as a JSON string value.
std::string Hex(const std::vector<std::uint8_t> &AData)
{
    std::string out(1, '"');
    out += HexBytes(AData.data(), AData.size());
    out += '"';
    return out;
}

} // namespace

// Places the body produced by GetFrame between the start and stop bytes; the reserve leaves room
// for those two bytes.
std::vector<std::uint8_t> SimWireFrame(TUECPFrame &AFrame)
{
    TByteDynArray body;
    AFrame.GetFrame(body);
    std::vector<std::uint8_t> wire;
    wire.reserve(body.size() + 2);
    wire.push_back(UECP_STA);
    wire.insert(wire.end(), body.begin(), body.end());
    wire.push_back(UECP_STP);
    return wire;
}

// The address is split into its upper bits and its low six bits: address 69 (0x45) gives site 1
// and enc_addr 5.
std::string TSimFrameRecord::ToJson() const
{
    std::string j = "{\"time\":\"" + IsoTime(Time) + "\"";
    j += ",\"encoder\":" + std::to_string(Encoder);
    j += ",\"port\":" + std::to_string(Port);
    j += ",\"conn\":" + std::to_string(Connection);
    j += ",\"frame\":" + std::to_string(FrameNo);
    j += ",\"sqc\":" + std::to_string(SQC);
    j += ",\"addr\":" + std::to_string(Address);
    j += ",\"site\":" + std::to_string(Address >> 6);
    j += ",\"enc_addr\":" + std::to_string(Address & 0x3F);
    j += ",\"mfl\":" + std::to_string(MFL);
    j += std::string(",\"crc_ok\":") + (CRCOk ? "true" : "false");
    j += ",\"load\":" + std::to_string(LoadResult);
    j += ",\"elements\":[";
    for (std::size_t i = 0; i < Elements.size(); ++i) {
        const TSimElementRecord &e = Elements[i];
        if (i)
            j += ',';
        char mec[8];
        std::snprintf(mec, sizeof mec, "%02x", e.MEC);
        j += std::string("{\"mec\":\"") + mec + "\",\"name\":" + JsonString(e.Name);
        // null marks an element whose descriptor has no such field, so that a test can tell an
        // absent DSN from a DSN of 0.
        j += ",\"dsn\":" + (e.HasDSN ? std::to_string(e.DSN) : std::string("null"));
        j += ",\"psn\":" + (e.HasPSN ? std::to_string(e.PSN) : std::string("null"));
        j += ",\"data\":" + Hex(e.Data) + "}";
    }
    j += "],\"raw\":" + Hex(Raw);
    j += std::string(",\"answered\":") + (Answered ? "true" : "false");
    j += ",\"answer\":" + Hex(Answer);
    j += ",\"ack\":" + (AckCode < 0 ? std::string("null") : std::to_string(AckCode));
    j += "}";
    return j;
}

// The configuration is taken by value and moved in, so each encoder changes only its own on-air
// values.
TSimEncoder::TSimEncoder(int AIndex, int APort, TSimEncoderConfig AConfig)
    : FIndex(AIndex), FPort(APort), FConfig(std::move(AConfig))
{
}

// An exact (MEC, sub-command) entry is tried first, then the MEC-wide entry with Sub -1. With only
// {0x2D, -1}→5 configured, a query for (0x2D, 0x10) returns 5. The result is -1 when nothing is
// refused.
int TSimEncoder::Refusal(std::uint8_t AMEC, int ASub) const
{
    const auto &refuse = FConfig.Faults.Refuse;
    auto it = refuse.find(TSimRefuseKey{AMEC, ASub});
    if (it == refuse.end() && ASub >= 0)
        it = refuse.find(TSimRefuseKey{AMEC, -1});
    return it == refuse.end() ? -1 : it->second;
}

TSimReply TSimEncoder::HandlePacket(const std::uint8_t *AData, std::size_t ASize, int AFrameNo,
                                    TSimFrameRecord &ARecord)
{
    const TSimFaults &faults = FConfig.Faults;
    ARecord.Encoder = FIndex;
    ARecord.Port = FPort;
    // The record is filled before any fault is applied, so frames a hung encoder never answers are
    // still recorded.
    ARecord.Raw.assign(AData, AData + ASize);

    TUECPFrame req;
    // The load result alone decides between the incomplete and CRC acknowledgements below;
    // elements of a frame that failed to load are never executed.
    ARecord.LoadResult = req.LoadFrom(AData, ASize);
    ARecord.CRCOk = ARecord.LoadResult == TUECPFrame::LOAD_OK;
    ARecord.Address = req.Address();
    ARecord.SQC = req.Sequence();
    ARecord.MFL = req.MFL();
    for (int i = 0; i < req.Count(); ++i) {
        const TUECPMessage *m = req.Items(i);
        TSimElementRecord e;
        e.MEC = m->MEC();
        e.Name = m->Name();
        // Presence comes from the element's descriptor and not from the value, so a DSN field that
        // holds 0 still counts as present.
        e.HasDSN = m->Descr().DSN != 0;
        e.HasPSN = m->Descr().PSN != 0;
        e.DSN = m->DSN();
        e.PSN = m->PSN();
        e.Data = m->Data();
        ARecord.Elements.push_back(std::move(e));
    }

    // On the timeout path the reply is returned as constructed, without Send being set, and
    // neither Answered nor FAnswered changes. With TimeoutAfter 2, frames 3 and later hang.
    TSimReply reply;
    // A hung encoder reads on but neither executes nor answers.
    if (faults.TimeoutAfter >= 0 && AFrameNo > faults.TimeoutAfter)
        return reply;

    TUECPFrame answer;
    // The answer repeats the request's address and sequence number so the sender can match them.
    answer.SetAddress(req.Address());
    answer.SetSequence(req.Sequence());
    std::vector<std::unique_ptr<TUECPMessage>> elements;
    std::uint8_t ack = SIM_ACK_OK;
    bool wantAck = false;

    if (ARecord.LoadResult == TUECPFrame::LOAD_TOO_SHORT) {
        ack = SIM_ACK_INCOMPLETE;
        wantAck = true;
    } else if (ARecord.LoadResult == TUECPFrame::LOAD_CRC_MISMATCH) {
        ack = SIM_ACK_CRC;
        wantAck = true;
    } else {
        TByteDynArray raw;
        TUECPFrame::Unstuff(AData, ASize, raw);
        // The 6 bytes that are not message bytes are two address bytes, the sequence, the length
        // and two CRC bytes. An unstuffed frame of 11 bytes holds 5 message bytes, and MFL must
        // say 5.
        const std::size_t msgLen = raw.size() - 6;
        if (msgLen != req.MFL()) {
            // The length field disagrees with the frame: nothing in it is trusted.
            ack = SIM_ACK_FIELD_LENGTH;
            wantAck = true;
        } else {
            std::size_t offset = 0;
            for (int i = 0; i < req.Count(); ++i) {
                const TUECPMessage &m = *req.Items(i);
                // The length byte as sent: a variable element may claim more bytes than the frame holds.
                std::size_t declared = m.Data().size();
                // The length byte follows the 4 header bytes, the earlier elements, the MEC byte
                // and the DSN and PSN bytes the descriptor has. A first element with both fields
                // has it at 4+0+1+1+1 = 7. The bound keeps the read inside the message.
                const std::size_t lenAt = 4 + offset + 1 + m.Descr().DSN + m.Descr().PSN;
                if (m.Descr().MEL && lenAt < 4 + msgLen)
                    declared = raw[lenAt];
                bool setLike = false;
                std::uint8_t code = Execute(m, declared, elements, setLike);
                // Any set-like element or any non-OK code forces an acknowledgement; a frame of
                // requests that all succeed is answered by data elements alone.
                wantAck = wantAck || setLike || code != SIM_ACK_OK;
                // The first non-OK code wins: elements answering OK, 5, 2 give acknowledgement 5.
                if (ack == SIM_ACK_OK)
                    ack = code;
                offset += m.WireLength();
            }
            // Elements that were parsed covering fewer bytes than MFL means parsing stopped at an
            // unknown code; the remaining bytes go unexecuted.
            if (offset < msgLen) {
                // An element code outside the catalogue ends the frame's elements.
                wantAck = true;
                if (ack == SIM_ACK_OK)
                    ack = SIM_ACK_UNKNOWN;
            }
        }
    }
    // The acknowledgement carries the code and the request's sequence; it is added when no data
    // element was produced, so every answer holds at least one element.
    if (wantAck || elements.empty())
        elements.push_back(Element(UECP_MEC_ACK, {ack, req.Sequence()}));
    // If the answer held several acknowledgement elements, the loop would keep the code of the
    // last one.
    ARecord.AckCode = -1;
    for (auto &e : elements) {
        if (e->MEC() == UECP_MEC_ACK)
            ARecord.AckCode = e->Data().empty() ? -1 : e->Data()[0];
        answer.AddMessage(std::move(e));
    }

    reply.Send = true;
    reply.DelayMs = faults.DelayMs;
    // CloseAfter uses >=, unlike the other faults: with CloseAfter 3, frames 1 and 2 keep the link
    // open and frame 3 is sent before the close.
    reply.CloseAfterSend = faults.CloseAfter >= 0 && AFrameNo >= faults.CloseAfter;
    // The short answer is checked before the bad CRC, so when both faults are due, the short
    // answer wins.
    if (faults.ShortAfter >= 0 && AFrameNo > faults.ShortAfter) {
        // Four bytes between start and stop: too short for any frame.
        std::uint8_t body[4] = {static_cast<std::uint8_t>(req.Address() >> 8),
                                static_cast<std::uint8_t>(req.Address() & 0xFF), req.Sequence(), 0};
        reply.Bytes.push_back(UECP_STA);
        // The address and sequence bytes are stuffed like a real frame's, so special byte values
        // in them are escaped.
        TUECPFrame::Stuff(body, sizeof body, reply.Bytes);
        reply.Bytes.push_back(UECP_STP);
    } else if (faults.BadCRCAfter >= 0 && AFrameNo > faults.BadCRCAfter) {
        // Flipping the bytes after unstuffing changes exactly the two CRC bytes; restuffing then
        // escapes whatever values result.
        TByteDynArray stuffed, raw;
        answer.GetFrame(stuffed);
        TUECPFrame::Unstuff(stuffed.data(), stuffed.size(), raw);
        raw[raw.size() - 1] ^= 0xFF;
        raw[raw.size() - 2] ^= 0xFF;
        reply.Bytes.push_back(UECP_STA);
        TUECPFrame::Stuff(raw.data(), raw.size(), reply.Bytes);
        reply.Bytes.push_back(UECP_STP);
    } else {
        reply.Bytes = SimWireFrame(answer);
    }
    // Only frames that reach this point count as answered; StateJson reports FAnswered.
    ARecord.Answered = true;
    ARecord.Answer = reply.Bytes;
    ++FAnswered;
    return reply;
}

// Length is checked first. A variable-length element must hold exactly the length its length byte
// declares, so a radio text declaring 10 bytes with 6 present fails. A fixed element needs at
// least MED bytes. ASetLike starts true and is cleared for requests.
std::uint8_t TSimEncoder::Execute(const TUECPMessage &AMsg, std::size_t ADeclaredLength,
                                  std::vector<std::unique_ptr<TUECPMessage>> &AAnswer, bool &ASetLike)
{
    const std::vector<std::uint8_t> &d = AMsg.Data();
    TSimOnAir &air = FConfig.OnAir;
    ASetLike = true;

    if (AMsg.Descr().MEL ? ADeclaredLength != d.size() : d.size() < AMsg.Descr().MED)
        return SIM_ACK_ELEMENT_LENGTH;
    if (AMsg.MEC() == UECP_MEC_REQUEST) {
        ASetLike = false;
        return ExecuteRequest(AMsg, AAnswer);
    }
    if (AMsg.MEC() == UECP_MEC_MANUFACTURER)
        return ExecuteNB(AMsg, AAnswer, ASetLike);
    // An element-wide refusal is applied only to set elements here; requests are refused by the
    // code they ask for, and manufacturer elements by sub-command.
    if (int code = Refusal(AMsg.MEC(), -1); code >= 0)
        return static_cast<std::uint8_t>(code);

    switch (AMsg.MEC()) {
    case UECP_MEC_PI:
        // Big-endian: data {0xC2, 0x01} gives PI 0xC201.
        air.PI = static_cast<std::uint16_t>(d[0] << 8 | d[1]);
        return SIM_ACK_OK;
    case UECP_MEC_PS:
        air.PS = Fixed8(d);
        return SIM_ACK_OK;
    case UECP_MEC_PTYN:
        air.PTYN = Fixed8(d);
        return SIM_ACK_OK;
    case UECP_MEC_TA_TP:
        // Only the TA and TP bits are kept; DI keeps its four flag bits.
        air.TATP = d[0] & 0x03;
        return SIM_ACK_OK;
    case UECP_MEC_DI_PTYI:
        air.DI = d[0] & 0x0F;
        return SIM_ACK_OK;
    case UECP_MEC_MS:
        air.MS = d[0];
        return SIM_ACK_OK;
    case UECP_MEC_PTY:
        // A PTY above 31 is refused and the stored value stays.
        if (d[0] > 31)
            return SIM_ACK_OUT_OF_RANGE;
        air.PTY = d[0];
        return SIM_ACK_OK;
    case UECP_MEC_CCT:
        air.CCT = d[0];
        return SIM_ACK_OK;
    case UECP_MEC_RDS_ONOFF:
        air.RDSOn = d[0] != 0;
        return SIM_ACK_OK;
    case UECP_MEC_COMM_MODE:
        air.CommMode = d[0];
        return SIM_ACK_OK;
    case UECP_MEC_GROUP_SEQUENCE:
        air.GroupSeq = d;
        return SIM_ACK_OK;
    case UECP_MEC_RT: {
        // No text at all (the empty radio text) clears the buffer.
        if (d.size() <= 1) {
            air.RT.clear();
            return SIM_ACK_OK;
        }
        // One buffer control byte plus at most UECP_RT_MAX_TEXT text bytes.
        if (d.size() > 1 + UECP_RT_MAX_TEXT)
            return SIM_ACK_OUT_OF_RANGE;
        TSimRadioText text{d[0], std::string(d.begin() + 1, d.end())};
        // Buffer configuration bits 5-6: 0 replaces the buffer, anything else adds to it.
        if ((d[0] & 0x60) == 0) {
            air.RT.assign(1, text);
            return SIM_ACK_OK;
        }
        // Caps.RT limits appends; a capacity of 0 leaves the buffer unbounded.
        const std::size_t capacity = FConfig.Identity.Caps.RT;
        if (capacity > 0 && air.RT.size() >= capacity)
            return SIM_ACK_OUT_OF_RANGE;
        air.RT.push_back(std::move(text));
        return SIM_ACK_OK;
    }
    default:
        return SIM_ACK_UNKNOWN;
    }
}

// The first data byte is the code asked for and later bytes are parameters; param returns 0 for
// missing bytes, so a one-byte request reads DSN and PSN 0.
std::uint8_t TSimEncoder::ExecuteRequest(const TUECPMessage &AMsg, std::vector<std::unique_ptr<TUECPMessage>> &AAnswer)
{
    const std::vector<std::uint8_t> &d = AMsg.Data();
    if (d.empty())
        return SIM_ACK_ELEMENT_LENGTH;
    const std::uint8_t mec = d[0];
    auto param = [&](std::size_t i) -> std::uint8_t { return i + 1 < d.size() ? d[i + 1] : 0; };
    if (int code = Refusal(mec, -1); code >= 0)
        return static_cast<std::uint8_t>(code);
    const TSimOnAir &air = FConfig.OnAir;
    const TSimIdentity &id = FConfig.Identity;
    // Elements with data set and programme service numbers answer with those asked for.
    const std::uint8_t dsn = param(0), psn = param(1);

    switch (mec) {
    case UECP_MEC_PI:
        AAnswer.push_back(
            Element(mec, {static_cast<std::uint8_t>(air.PI >> 8), static_cast<std::uint8_t>(air.PI)}, dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_PS:
        AAnswer.push_back(Element(mec, Bytes(air.PS), dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_PTYN:
        AAnswer.push_back(Element(mec, Bytes(air.PTYN), dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_TA_TP:
        AAnswer.push_back(Element(mec, {air.TATP}, dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_DI_PTYI:
        AAnswer.push_back(Element(mec, {air.DI}, dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_MS:
        AAnswer.push_back(Element(mec, {air.MS}, dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_PTY:
        AAnswer.push_back(Element(mec, {air.PTY}, dsn, psn));
        return SIM_ACK_OK;
    case UECP_MEC_CCT:
        // CCT, communication mode and RDS on/off are answered without DSN or PSN.
        AAnswer.push_back(Element(mec, {air.CCT}));
        return SIM_ACK_OK;
    case UECP_MEC_COMM_MODE:
        AAnswer.push_back(Element(mec, {air.CommMode}));
        return SIM_ACK_OK;
    case UECP_MEC_RDS_ONOFF:
        // The answer reports RDSOutputOn() rather than the stored RDSOn.
        AAnswer.push_back(Element(mec, {static_cast<std::uint8_t>(RDSOutputOn() ? 1 : 0)}));
        return SIM_ACK_OK;
    case UECP_MEC_GROUP_SEQUENCE:
        AAnswer.push_back(Element(mec, air.GroupSeq, dsn));
        return SIM_ACK_OK;
    case UECP_MEC_RT: {
        // The third parameter picks a text in the buffer: index 1 asks for the second stored text.
        const std::size_t index = param(2);
        if (index < air.RT.size()) {
            std::vector<std::uint8_t> data{air.RT[index].BufferControl};
            data.insert(data.end(), air.RT[index].Text.begin(), air.RT[index].Text.end());
            AAnswer.push_back(Element(mec, data, dsn, psn));
            return SIM_ACK_OK;
        }
        // Past the last text, RTEndAck6 selects an out-of-range acknowledgement in place of an
        // empty RT element.
        if (id.RTEndAck6)
            return SIM_ACK_OUT_OF_RANGE;
        AAnswer.push_back(Element(mec, {}, dsn, psn));
        return SIM_ACK_OK;
    }
    case UECP_MEC_ACCESS_RIGHT: {
        // Parameters: the element code asked about (0xFF: all of them), then the port number.
        const std::uint8_t which = param(0), port = param(1);
        bool known = false;
        // The port parameter must equal a port's Number, not its position in Ports.
        for (const TSimPort &p : id.Ports)
            known = known || p.Number == port;
        if (!known)
            return SIM_ACK_OUT_OF_RANGE;
        const std::size_t before = AAnswer.size();
        for (std::uint8_t m : id.AccessMECs) {
            if (which != 0xFF && which != m)
                continue;
            // Each answer element is {code, port, enabled}; codes in DenyAccess report 0.
            const bool enabled = FConfig.Faults.DenyAccess.count(m) == 0;
            AAnswer.push_back(Element(UECP_MEC_ACCESS_RIGHT, {m, port, static_cast<std::uint8_t>(enabled ? 1 : 0)}));
        }
        // A code the encoder does not list is still answered, as not enabled.
        if (which != 0xFF && AAnswer.size() == before)
            AAnswer.push_back(Element(UECP_MEC_ACCESS_RIGHT, {which, port, 0}));
        return SIM_ACK_OK;
    }
    default:
        return SIM_ACK_UNKNOWN;
    }
}

// ASetLike stays true from Execute for refused and unknown sub-commands and for writes, so those
// get an acknowledgement; the read sub-commands clear it.
std::uint8_t TSimEncoder::ExecuteNB(const TUECPMessage &AMsg, std::vector<std::unique_ptr<TUECPMessage>> &AAnswer,
                                    bool &ASetLike)
{
    const int sub = AMsg.SubCommand();
    if (sub < 0)
        return SIM_ACK_UNKNOWN; // another maker's command, or no sub-command at all
    if (int code = Refusal(UECP_MEC_MANUFACTURER, sub); code >= 0)
        return static_cast<std::uint8_t>(code);
    const std::vector<std::uint8_t> &d = AMsg.Data();
    const TSimIdentity &id = FConfig.Identity;
    TSimOnAir &air = FConfig.OnAir;
    const auto s = static_cast<std::uint8_t>(sub);
    ASetLike = false;

    switch (s) {
    case UECP_SUB_WRITE_DPS: {
        ASetLike = true;
        // Bytes 3 to 6 hold DSN, PSN, on and parse, and the text starts at byte 7; the first three
        // bytes sit where NBAnswer puts the maker code and sub-command.
        if (d.size() < 7)
            return SIM_ACK_ELEMENT_LENGTH;
        // Seven bytes exactly store an empty text.
        if (d.size() - 7 > UECP_DPS_MAX_TEXT)
            return SIM_ACK_OUT_OF_RANGE;
        air.DPSDSN = d[3];
        air.DPSPSN = d[4];
        air.DPSOn = d[5];
        air.DPSParse = d[6];
        air.DPS.assign(d.begin() + 7, d.end());
        return SIM_ACK_OK;
    }
    case UECP_SUB_READ_DPS: {
        // The read answer returns the four stored bytes and then the text, in the order the write
        // took them.
        std::vector<std::uint8_t> v{air.DPSDSN, air.DPSPSN, air.DPSOn, air.DPSParse};
        v.insert(v.end(), air.DPS.begin(), air.DPS.end());
        AAnswer.push_back(NBAnswer(s, v));
        return SIM_ACK_OK;
    }
    case UECP_SUB_READ_CAPS: {
        auto caps = id.Caps.SaveWire();
        AAnswer.push_back(NBAnswer(s, std::vector<std::uint8_t>(caps.begin(), caps.end())));
        return SIM_ACK_OK;
    }
    case UECP_SUB_READ_ENCODER_TYPE:
        AAnswer.push_back(NBAnswer(s, Bytes(id.EncoderType)));
        return SIM_ACK_OK;
    case UECP_SUB_READ_FIRMWARE:
        AAnswer.push_back(NBAnswer(s, Bytes(id.Firmware)));
        return SIM_ACK_OK;
    case UECP_SUB_READ_HARDWARE:
        AAnswer.push_back(NBAnswer(s, Bytes(id.Hardware)));
        return SIM_ACK_OK;
    case UECP_SUB_READ_SERIAL:
        AAnswer.push_back(NBAnswer(s, Bytes(id.Serial)));
        return SIM_ACK_OK;
    case UECP_SUB_READ_SITE_NAME:
        AAnswer.push_back(NBAnswer(s, Bytes(id.SiteName)));
        return SIM_ACK_OK;
    case UECP_SUB_READ_MAC:
        AAnswer.push_back(NBAnswer(s, std::vector<std::uint8_t>(id.MAC.begin(), id.MAC.end())));
        return SIM_ACK_OK;
    case UECP_SUB_READ_PORTS: {
        // The current port's position comes first, then number and type for each port; the
        // defaults give {2, 1, RS232, 2, TCPIP}.
        std::vector<std::uint8_t> v{id.CurrentPort};
        for (const TSimPort &p : id.Ports) {
            v.push_back(p.Number);
            v.push_back(p.Type);
        }
        AAnswer.push_back(NBAnswer(s, v));
        return SIM_ACK_OK;
    }
    default:
        ASetLike = true;
        return SIM_ACK_UNKNOWN;
    }
}

// Snapshot of one encoder's on-air values: PI as four upper-case hex digits, TA and TP split from
// the TATP bits, and rds_on from RDSOutputOn().
std::string TSimEncoder::StateJson() const
{
    const TSimOnAir &a = FConfig.OnAir;
    const TSimIdentity &id = FConfig.Identity;
    char pi[8];
    std::snprintf(pi, sizeof pi, "%04X", a.PI);
    std::string j = "{\"encoder\":" + std::to_string(FIndex) + ",\"port\":" + std::to_string(FPort);
    j += ",\"serial\":" + JsonString(id.Serial) + ",\"site\":" + JsonString(id.SiteName);
    j += std::string(",\"pi\":\"") + pi + "\"";
    j += ",\"ps\":" + JsonString(a.PS) + ",\"ptyn\":" + JsonString(a.PTYN);
    j += ",\"ta\":" + std::to_string(a.TATP & 1) + ",\"tp\":" + std::to_string((a.TATP >> 1) & 1);
    j += ",\"di\":" + std::to_string(a.DI) + ",\"ms\":" + std::to_string(a.MS) + ",\"pty\":" + std::to_string(a.PTY);
    j += ",\"cct\":" + std::to_string(a.CCT) + ",\"rds_on\":" + (RDSOutputOn() ? std::string("true") : std::string("false"));
    j += ",\"comm_mode\":" + std::to_string(a.CommMode);
    j += ",\"rt\":[";
    for (std::size_t i = 0; i < a.RT.size(); ++i) {
        if (i)
            j += ',';
        j += "{\"bc\":" + std::to_string(a.RT[i].BufferControl) + ",\"text\":" + JsonString(a.RT[i].Text) + "}";
    }
    j += "],\"dps\":" + JsonString(a.DPS) + ",\"dps_on\":" + std::to_string(a.DPSOn) +
         ",\"dps_parse\":" + std::to_string(a.DPSParse);
    j += ",\"group_sequence\":" + Hex(a.GroupSeq);
    j += ",\"frames_answered\":" + std::to_string(FAnswered) + "}";
    return j;
}

} // namespace encsim
