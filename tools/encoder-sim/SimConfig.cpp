#include "SimConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace encsim {

namespace {

std::string Trim(const std::string &AText)
{
    std::size_t b = 0, e = AText.size();
    while (b < e && std::isspace(static_cast<unsigned char>(AText[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(AText[e - 1])))
        --e;
    return AText.substr(b, e - b);
}

std::string Lower(std::string AText)
{
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return AText;
}

std::vector<std::string> Split(const std::string &AText, char ASep)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : AText) {
        if (c == ASep) {
            parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(Trim(cur));
    return parts;
}

void ReplaceAll(std::string &AText, const std::string &AFrom, const std::string &ATo)
{
    for (std::size_t pos = 0; (pos = AText.find(AFrom, pos)) != std::string::npos; pos += ATo.size())
        AText.replace(pos, AFrom.size(), ATo);
}

bool ParseByte(const std::string &AText, std::uint8_t &AOut, long AMax = 255)
{
    auto v = ParseInt(AText);
    if (!v || *v < 0 || *v > AMax)
        return false;
    AOut = static_cast<std::uint8_t>(*v);
    return true;
}

// "all", "N" or "N-M".
bool ParseSelector(const std::string &AText, TSimSelector &ASel)
{
    if (Lower(AText) == "all") {
        ASel = TSimSelector{0, -1};
        return true;
    }
    auto dash = AText.find('-');
    auto first = ParseInt(AText.substr(0, dash));
    if (!first || *first < 0)
        return false;
    long last = *first;
    if (dash != std::string::npos) {
        auto l = ParseInt(AText.substr(dash + 1));
        if (!l || *l < *first)
            return false;
        last = *l;
    }
    ASel = TSimSelector{static_cast<int>(*first), static_cast<int>(last)};
    return true;
}

// Options that take no value on the command line.
bool IsSwitch(const std::string &AName)
{
    return AName == "help" || AName == "state-at-exit" || AName == "quiet";
}

const std::set<std::string> &FaultNames()
{
    static const std::set<std::string> names{"refuse",        "rds-off",     "deny-access", "timeout-after",
                                             "bad-crc-after", "short-after", "close-after", "refuse-connections",
                                             "delay",         "restart-after"};
    return names;
}

const std::set<std::string> &ValueOptionNames()
{
    static const std::set<std::string> names{
        "config",   "bind",        "port",         "count",  "record",       "ports-file",   "state-file",
        "serial",   "site-name",   "encoder-type", "firmware", "hardware",   "mac",          "rt-capacity",
        "caps",     "hw-ports",    "current-port", "access", "rt-end",       "pi",           "ps",
        "ptyn",     "ta",          "tp",           "di",     "ms",           "pty",          "cct",
        "rds-on",   "comm-mode",   "rt",           "dps",    "dps-on",       "dps-parse",    "group-sequence"};
    return names;
}

std::string SelectorText(const TSimSelector &ASel)
{
    if (ASel.First == 0 && ASel.Last < 0)
        return "all";
    if (ASel.Last < 0)
        return std::to_string(ASel.First) + "-";
    if (ASel.Last == ASel.First)
        return std::to_string(ASel.First);
    return std::to_string(ASel.First) + "-" + std::to_string(ASel.Last);
}

} // namespace

bool TSimOptions::IsKnown(const std::string &AName)
{
    return IsSwitch(AName) || FaultNames().count(AName) || ValueOptionNames().count(AName);
}

std::string DescribeFaults(const TSimConfig &AConfig)
{
    std::string out;
    for (const TSimConfig::TFaultOption &opt : AConfig.FaultOptions) {
        if (!out.empty())
            out += ", ";
        out += opt.Name + " " + SelectorText(opt.Which) + (opt.Value.empty() ? "" : ":" + opt.Value);
    }
    return out;
}

std::optional<long> ParseInt(const std::string &AText)
{
    std::string t = Trim(AText);
    if (t.empty())
        return std::nullopt;
    int base = 10;
    std::size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (t[0] == '$') {
        base = 16;
        start = 1;
    }
    const char *begin = t.c_str() + start;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, base);
    if (errno != 0 || end == begin || *end != '\0')
        return std::nullopt;
    return v;
}

std::optional<std::vector<std::uint8_t>> ParseGroupSequence(const std::string &AText)
{
    std::vector<std::uint8_t> codes;
    if (Trim(AText).empty())
        return codes;
    for (const std::string &part : Split(AText, ',')) {
        if (part.empty())
            return std::nullopt;
        char last = static_cast<char>(std::toupper(static_cast<unsigned char>(part.back())));
        if (last == 'A' || last == 'B') {
            // Group type and version: code = type * 2 + (B ? 1 : 0).
            auto type = ParseInt(part.substr(0, part.size() - 1));
            if (!type || *type < 0 || *type > 15)
                return std::nullopt;
            codes.push_back(static_cast<std::uint8_t>(*type * 2 + (last == 'B' ? 1 : 0)));
        } else {
            std::uint8_t code = 0;
            if (!ParseByte(part, code))
                return std::nullopt;
            codes.push_back(code);
        }
    }
    return codes;
}

std::string SerialForIndex(const std::string &ABase, int AIndex)
{
    if (AIndex == 0)
        return ABase;
    std::size_t digits = ABase.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(ABase[digits - 1])))
        --digits;
    std::string prefix = ABase.substr(0, digits);
    std::string number = ABase.substr(digits);
    unsigned long long value = number.empty() ? 0 : std::strtoull(number.c_str(), nullptr, 10);
    std::string next = std::to_string(value + static_cast<unsigned long long>(AIndex));
    if (next.size() < number.size())
        next.insert(0, number.size() - next.size(), '0');
    return prefix + next;
}

std::string HexBytes(const std::uint8_t *AData, std::size_t ASize)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(ASize * 2);
    for (std::size_t i = 0; i < ASize; ++i) {
        out += digits[AData[i] >> 4];
        out += digits[AData[i] & 0x0F];
    }
    return out;
}

UECP_SUB_CAPS_INFO TSimIdentity::DefaultCaps()
{
    UECP_SUB_CAPS_INFO caps;
    caps.RT = 8;
    caps.AF = 25;
    caps.AFEON = 100;
    caps.GSQC = 32;
    caps.SiteAdr = 8;
    caps.EncAdr = 8;
    caps.VCSQC = 8;
    caps.ODARPSQC = 8;
    caps.ODA3ASQC = 8;
    caps.MaxODA = 4;
    caps.MaxPSN = 1;
    caps.MaxDSN = 1;
    return caps;
}

TSimEncoderConfig TSimConfig::MakeEncoder(int AIndex, int APort) const
{
    TSimEncoderConfig enc = Base;
    enc.Identity.Serial = SerialForIndex(Base.Identity.Serial, AIndex);
    ReplaceAll(enc.Identity.SiteName, "{i}", std::to_string(AIndex));
    ReplaceAll(enc.Identity.SiteName, "{port}", std::to_string(APort));
    // The last two MAC bytes count up so that every encoder has its own address.
    unsigned low =
        (static_cast<unsigned>(enc.Identity.MAC[4]) << 8 | enc.Identity.MAC[5]) + static_cast<unsigned>(AIndex);
    enc.Identity.MAC[4] = static_cast<std::uint8_t>(low >> 8);
    enc.Identity.MAC[5] = static_cast<std::uint8_t>(low);
    for (const TFaultOption &opt : FaultOptions) {
        if (opt.Which.Matches(AIndex)) {
            std::string ignored;
            ApplyFaultOption(opt.Name, opt.Value, enc.Faults, ignored); // checked when parsed
        }
    }
    return enc;
}

bool ApplyFaultOption(const std::string &AName, const std::string &AValue, TSimFaults &AFaults, std::string &AError)
{
    auto count = [&](int &AField) {
        auto v = ParseInt(AValue);
        if (!v || *v < -1 || *v > 1000000) {
            AError = AName + ": expects a frame count, got \"" + AValue + "\"";
            return false;
        }
        AField = static_cast<int>(*v);
        return true;
    };
    if (AName == "refuse") {
        // MEC[/SUB]:CODE
        auto parts = Split(AValue, ':');
        TSimRefuseKey key;
        std::uint8_t code = 0;
        bool ok = parts.size() == 2;
        if (ok) {
            auto slash = parts[0].find('/');
            ok = ParseByte(parts[0].substr(0, slash), key.MEC);
            if (ok && slash != std::string::npos) {
                std::uint8_t sub = 0;
                ok = ParseByte(parts[0].substr(slash + 1), sub);
                key.Sub = sub;
            }
            ok = ok && ParseByte(parts[1], code) && code != 0;
        }
        if (!ok) {
            AError = "refuse: expects WHICH:MEC[/SUB]:CODE with a non-zero code, got \"" + AValue + "\"";
            return false;
        }
        AFaults.Refuse[key] = code;
        return true;
    }
    if (AName == "rds-off") {
        AFaults.RDSOff = true;
        return true;
    }
    if (AName == "refuse-connections") {
        AFaults.RefuseConnections = true;
        return true;
    }
    if (AName == "deny-access") {
        std::uint8_t mec = 0;
        if (!ParseByte(AValue, mec)) {
            AError = "deny-access: expects WHICH:MEC, got \"" + AValue + "\"";
            return false;
        }
        AFaults.DenyAccess.insert(mec);
        return true;
    }
    if (AName == "timeout-after")
        return count(AFaults.TimeoutAfter);
    if (AName == "bad-crc-after")
        return count(AFaults.BadCRCAfter);
    if (AName == "short-after")
        return count(AFaults.ShortAfter);
    if (AName == "close-after")
        return count(AFaults.CloseAfter);
    if (AName == "restart-after")
        return count(AFaults.RestartAfter);
    if (AName == "delay") {
        auto v = ParseInt(AValue);
        if (!v || *v < 0 || *v > 600000) {
            AError = "delay: expects WHICH:MILLISECONDS, got \"" + AValue + "\"";
            return false;
        }
        AFaults.DelayMs = static_cast<int>(*v);
        return true;
    }
    AError = "unknown fault \"" + AName + "\"";
    return false;
}

bool TSimOptions::Fail(std::string AText)
{
    FError = std::move(AText);
    return false;
}

bool TSimOptions::Apply(const std::string &AName, const std::string &AValue, TSimConfig &AConfig)
{
    TSimIdentity &id = AConfig.Base.Identity;
    TSimOnAir &air = AConfig.Base.OnAir;
    const std::string &v = AValue;
    auto bad = [&](const char *AExpect) { return Fail("--" + AName + ": expects " + AExpect + ", got \"" + v + "\""); };
    auto byteOpt = [&](std::uint8_t &AField, long AMax) { return ParseByte(v, AField, AMax) || bad("a number"); };
    auto boolOpt = [&](bool &AField) {
        auto n = ParseInt(v);
        if (!n || (*n != 0 && *n != 1))
            return bad("0 or 1");
        AField = *n != 0;
        return true;
    };
    auto fixedText = [&](std::string &AField, std::size_t ALen) {
        if (v.size() > ALen)
            return bad("at most 8 characters");
        AField = v;
        AField.resize(ALen, ' ');
        return true;
    };

    if (FaultNames().count(AName)) {
        // WHICH[:value]
        auto colon = v.find(':');
        TSimConfig::TFaultOption opt;
        opt.Name = AName;
        if (!ParseSelector(v.substr(0, colon), opt.Which))
            return Fail("--" + AName + ": the encoder must be \"all\", N or N-M, got \"" + v + "\"");
        opt.Value = colon == std::string::npos ? std::string() : v.substr(colon + 1);
        TSimFaults probe;
        std::string err;
        if (!ApplyFaultOption(opt.Name, opt.Value, probe, err))
            return Fail("--" + err);
        AConfig.FaultOptions.push_back(std::move(opt));
        return true;
    }
    if (AName == "config")
        return LoadFile(v, AConfig);
    if (AName == "bind") {
        AConfig.BindAddress = v;
        return true;
    }
    if (AName == "port") {
        auto n = ParseInt(v);
        if (!n || *n < 0 || *n > 65535)
            return bad("a TCP port (0 = free ports)");
        AConfig.BasePort = static_cast<int>(*n);
        return true;
    }
    if (AName == "count") {
        auto n = ParseInt(v);
        if (!n || *n < 1 || *n > 60000)
            return bad("1..60000");
        AConfig.Count = static_cast<int>(*n);
        return true;
    }
    if (AName == "record") {
        AConfig.RecordPath = v;
        return true;
    }
    if (AName == "ports-file") {
        AConfig.PortsFile = v;
        return true;
    }
    if (AName == "state-file") {
        AConfig.StateFile = v;
        return true;
    }
    if (AName == "state-at-exit")
        return v.empty() ? (AConfig.StateAtExit = true) : boolOpt(AConfig.StateAtExit);
    if (AName == "quiet")
        return v.empty() ? (AConfig.Quiet = true) : boolOpt(AConfig.Quiet);
    // identity
    if (AName == "serial") {
        id.Serial = v;
        return true;
    }
    if (AName == "site-name") {
        id.SiteName = v;
        return true;
    }
    if (AName == "encoder-type") {
        id.EncoderType = v;
        return true;
    }
    if (AName == "firmware") {
        id.Firmware = v;
        return true;
    }
    if (AName == "hardware") {
        id.Hardware = v;
        return true;
    }
    if (AName == "mac") {
        auto parts = Split(v, ':');
        if (parts.size() != UECP_MAC_SIZE)
            return bad("six hexadecimal bytes like 02:51:53:00:00:01");
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!ParseByte("0x" + parts[i], id.MAC[i]))
                return bad("six hexadecimal bytes like 02:51:53:00:00:01");
        return true;
    }
    if (AName == "rt-capacity")
        return byteOpt(id.Caps.RT, 255);
    if (AName == "caps") {
        auto parts = Split(v, ',');
        std::vector<long> n;
        for (const auto &p : parts) {
            auto x = ParseInt(p);
            if (!x || *x < 0 || *x > 65535)
                return bad("12 numbers RT,AF,AFEON,GSQC,SiteAdr,EncAdr,VCSQC,ODARPSQC,ODA3ASQC,MaxODA,MaxPSN,MaxDSN");
            n.push_back(*x);
        }
        if (n.size() != 12)
            return bad("12 numbers RT,AF,AFEON,GSQC,SiteAdr,EncAdr,VCSQC,ODARPSQC,ODA3ASQC,MaxODA,MaxPSN,MaxDSN");
        auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(n[i]); };
        id.Caps.RT = b(0);
        id.Caps.AF = static_cast<std::uint16_t>(n[1]);
        id.Caps.AFEON = static_cast<std::uint16_t>(n[2]);
        id.Caps.GSQC = b(3);
        id.Caps.SiteAdr = b(4);
        id.Caps.EncAdr = b(5);
        id.Caps.VCSQC = b(6);
        id.Caps.ODARPSQC = b(7);
        id.Caps.ODA3ASQC = b(8);
        id.Caps.MaxODA = b(9);
        id.Caps.MaxPSN = b(10);
        id.Caps.MaxDSN = b(11);
        return true;
    }
    if (AName == "hw-ports") {
        std::vector<TSimPort> ports;
        for (const auto &p : Split(v, ',')) {
            auto parts = Split(p, ':');
            TSimPort port;
            if (parts.size() != 2 || !ParseByte(parts[0], port.Number))
                return bad("NUMBER:TYPE pairs like 1:rs232,2:tcpip");
            std::string t = Lower(parts[1]);
            if (t == "rs232")
                port.Type = ptRS232;
            else if (t == "usb")
                port.Type = ptUSB;
            else if (t == "tcpip")
                port.Type = ptTCPIP;
            else if (t == "udp")
                port.Type = ptUDP;
            else if (!ParseByte(t, port.Type))
                return bad("a port type rs232, usb, tcpip, udp or a number");
            ports.push_back(port);
        }
        id.Ports = std::move(ports);
        return true;
    }
    if (AName == "current-port")
        return byteOpt(id.CurrentPort, 255);
    if (AName == "access") {
        std::vector<std::uint8_t> mecs;
        if (!Trim(v).empty()) {
            for (const auto &p : Split(v, ',')) {
                std::uint8_t mec = 0;
                if (!ParseByte("0x" + p, mec))
                    return bad("hexadecimal element codes like 01,02,0a");
                mecs.push_back(mec);
            }
        }
        id.AccessMECs = std::move(mecs);
        return true;
    }
    if (AName == "rt-end") {
        if (v == "empty")
            id.RTEndAck6 = false;
        else if (v == "ack6")
            id.RTEndAck6 = true;
        else
            return bad("\"empty\" or \"ack6\"");
        return true;
    }
    // values on air
    if (AName == "pi") {
        auto n = ParseInt(v);
        if (!n || *n < 0 || *n > 0xFFFF)
            return bad("0..0xFFFF");
        air.PI = static_cast<std::uint16_t>(*n);
        return true;
    }
    if (AName == "ps")
        return fixedText(air.PS, 8);
    if (AName == "ptyn")
        return fixedText(air.PTYN, 8);
    if (AName == "ta" || AName == "tp") {
        bool on = false;
        if (!boolOpt(on))
            return false;
        std::uint8_t bit = AName == "ta" ? 0x01 : 0x02;
        air.TATP = static_cast<std::uint8_t>(on ? (air.TATP | bit) : (air.TATP & ~bit));
        return true;
    }
    if (AName == "di")
        return byteOpt(air.DI, 15);
    if (AName == "ms")
        return byteOpt(air.MS, 255);
    if (AName == "pty")
        return byteOpt(air.PTY, 31);
    if (AName == "cct")
        return byteOpt(air.CCT, 255);
    if (AName == "rds-on")
        return boolOpt(air.RDSOn);
    if (AName == "comm-mode")
        return byteOpt(air.CommMode, 255);
    if (AName == "rt") {
        if (v.size() > UECP_RT_MAX_TEXT)
            return bad("at most 64 characters");
        air.RT.push_back(TSimRadioText{0, v});
        return true;
    }
    if (AName == "dps") {
        if (v.size() > UECP_DPS_MAX_TEXT)
            return bad("at most 64 characters");
        air.DPS = v;
        return true;
    }
    if (AName == "dps-on")
        return byteOpt(air.DPSOn, 255);
    if (AName == "dps-parse")
        return byteOpt(air.DPSParse, 255);
    if (AName == "group-sequence") {
        auto codes = ParseGroupSequence(v);
        if (!codes)
            return bad("groups like 0A,2A,10A or codes like 0,4,20");
        air.GroupSeq = std::move(*codes);
        return true;
    }
    return Fail("unknown option \"" + AName + "\" (see --help)");
}

bool TSimOptions::LoadFile(const std::string &APath, TSimConfig &AConfig)
{
    std::ifstream in(APath);
    if (!in)
        return Fail("cannot read config file \"" + APath + "\"");
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        // Sections only group the keys for the reader; every key is global.
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[')
            continue;
        auto eq = t.find('=');
        if (eq == std::string::npos)
            return Fail(APath + ":" + std::to_string(lineNo) + ": expected \"name = value\"");
        std::string name = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // Values keep inner spaces; quotes allow leading or trailing ones ("PS = \"  NEWS  \"").
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (name == "config")
            return Fail(APath + ":" + std::to_string(lineNo) + ": config files do not nest");
        if (!Apply(name, value, AConfig)) {
            FError = APath + ":" + std::to_string(lineNo) + ": " + FError;
            return false;
        }
    }
    return true;
}

bool TSimOptions::Parse(int argc, const char *const *argv, TSimConfig &AConfig)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h") {
            FWantHelp = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-')
            return Fail("unknown option \"" + arg + "\" (see --help)");
        if (arg.rfind("--", 0) != 0)
            return Fail("unexpected argument \"" + arg + "\" (see --help)");
        std::string name = arg.substr(2), value;
        auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (!IsKnown(name))
            return Fail("unknown option \"--" + name + "\" (see --help)");
        if (eq == std::string::npos && !IsSwitch(name)) {
            if (i + 1 >= argc)
                return Fail("--" + name + " needs a value");
            value = argv[++i];
        }
        if (name == "help") {
            FWantHelp = true;
            continue;
        }
        if (!Apply(name, value, AConfig))
            return false;
    }
    // Checked once --count is known, wherever it stands on the line.
    for (const TSimConfig::TFaultOption &opt : AConfig.FaultOptions) {
        const int highest = opt.Which.Last < 0 ? opt.Which.First : opt.Which.Last;
        if (highest >= AConfig.Count)
            return Fail("--" + opt.Name + ": there is no encoder " + std::to_string(highest) + " (--count " +
                        std::to_string(AConfig.Count) + " makes encoders 0.." + std::to_string(AConfig.Count - 1) +
                        ")");
    }
    return true;
}

std::string TSimOptions::HelpText()
{
    return R"(Usage: encoder-sim [options]
Simulates RDS encoders that speak UECP over TCP (bi-directional mode with spontaneous
responses): every valid frame received gets exactly one answer frame.

Listening
  --bind ADDR            address to listen on (default 127.0.0.1)
  --port P               TCP port of encoder 0; encoder i listens on P+i (default 7000);
                         0 lets the system pick a free port for every encoder
  --count N              number of independent encoders (default 1)
  --ports-file FILE      write the ports in use, one per line, once listening
  --config FILE          read options from FILE: "name = value" lines with the option names
                         below (without "--"); [sections], '#' and ';' lines are ignored;
                         options are applied in the order given, so later ones win
  --quiet                no start-up line on stderr

Recording and state
  --record FILE          one JSON line per received frame to FILE ("-" = stdout)
  --state-file FILE      where the on-air state goes on SIGUSR1 and at exit (default stderr)
  --state-at-exit        print the on-air state of every encoder when stopping
  SIGUSR1                print the on-air state of every encoder now
  SIGINT, SIGTERM        stop cleanly

Identity (per encoder; with --count N the serial's trailing number counts up from the given
one, the last two MAC bytes count up, and "{i}" / "{port}" in the site name are replaced)
  --serial TEXT          serial number (default SIM000001)
  --site-name TEXT       site name (default "Simulated encoder {i}")
  --encoder-type TEXT    encoder type (default QS-SIM)
  --firmware TEXT        firmware version (default 1.0.0)
  --hardware TEXT        hardware version (default A1)
  --mac XX:XX:XX:XX:XX:XX  MAC address (default 02:51:53:00:00:01)
  --rt-capacity N        radio texts the encoder holds, also the capabilities' RT (default 8)
  --caps LIST            all 12 capability values: RT,AF,AFEON,GSQC,SiteAdr,EncAdr,VCSQC,
                         ODARPSQC,ODA3ASQC,MaxODA,MaxPSN,MaxDSN
  --hw-ports LIST        hardware ports NUMBER:TYPE,... with TYPE rs232, usb, tcpip, udp
                         (default 1:rs232,2:tcpip)
  --current-port N       position (from 1) of the port the client is connected through (default 2)
  --access LIST          hexadecimal element codes listed as enabled in the access rights
                         (default 01,02,03,04,05,07,0a,16,17,18,1e,2c,2d,2f,3a,3e)
  --rt-end MODE          after the last radio text answer "empty" (RT element without data,
                         default) or "ack6" (acknowledgement code 6)

Values on air at start
  --pi N   --ps TEXT   --ptyn TEXT   --pty N   --ms N   --di N (bits MS,AH,CO,DS)
  --ta 0|1   --tp 0|1   --cct N   --rds-on 0|1   --comm-mode N
  --rt TEXT              one radio text (repeat for more)
  --dps TEXT   --dps-on N   --dps-parse N
  --group-sequence LIST  groups like 0A,2A,10A or codes like 0,4,20 (default 0A,2A,10A)

Faults (WHICH is an encoder index from 0, a range N-M, or "all"; "after N" counts the frames
of one connection: the first N are answered normally; options may be repeated)
  --refuse WHICH:MEC[/SUB]:CODE   answer element MEC (or "NB" sub-command SUB of 0x2D) with
                                  acknowledgement CODE instead of executing it
  --rds-off WHICH                 RDS On/Off request answers 0 (output off)
  --deny-access WHICH:MEC         MEC is listed as not enabled in the access rights
  --timeout-after WHICH:N         frames after the N-th are recorded but never answered
  --bad-crc-after WHICH:N         answers after the N-th carry a wrong CRC
  --short-after WHICH:N           answers after the N-th are a frame too short to be valid
  --close-after WHICH:N           close the connection once N answers went out (0: at once)
  --refuse-connections WHICH      connection attempts are refused
  --restart-after WHICH:N         the encoder restarts once, when frame N+1 of a connection
                                  arrives: every connection ends unanswered and the values on
                                  air are the power-on ones
  --delay WHICH:MS                every answer is sent MS milliseconds late

Answers: set commands (PI, PS, TA/TP, DI, MS, PTY, RT, PTYN, CCT, RDS on/off, communication
mode, group sequence, "NB" 0x01 dynamic PS) are stored and acknowledged with code 0. Requests
(0x17) answer the requested element with the stored value. "NB" sub-commands 0x00, 0x08, 0x0B,
0x0C, 0x0D, 0x10, 0x12, 0x14, 0x16 answer their values. Unknown elements or sub-commands are
acknowledged with code 3, wrong lengths with 7 or 8, a bad CRC with 1, a too short frame with 2.
)";
}

} // namespace encsim
