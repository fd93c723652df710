// uecp-inspect: connects to one RDS encoder, runs the program's own inspection on it (the same
// encoder device, connection and parser classes) and prints what it found.
//
//   uecp-inspect HOST PORT [--serial EXPECTED] [--json] [--timeout SECONDS]
//
// Exit status: 0 the inspection finished, 1 it ended with a fatal finding, 2 bad arguments,
// 3 the time limit passed without an outcome.

#include "_UECP/CodeTables.h"
#include "_UECP/PAUECP.h"
#include "_conn/ConnTCPfun.h"
#include "_conn/MainThreadDispatcher.h"
#include "common/CallSign.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"
#include "scheduler/InspectionFindingText.h"
#include "scheduler/LinkFailureText.h"
#include "scheduler/devUECPa.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

using namespace Qt::StringLiterals;

namespace {
// These match the exit statuses printed by Usage.
constexpr int EXIT_READY = 0;
constexpr int EXIT_FATAL = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_TIME_LIMIT = 3;

struct TOptions
{
    QString Host;
    int Port = 0;
    bool HasSerial = false;
    std::string Serial;
    bool Json = false;
    // ParseArgs accepts only 0.1 to 3600 seconds for --timeout.
    double TimeoutS = 30; // fractions allowed
};

void Usage(FILE *AOut)
{
    std::fputs("usage: uecp-inspect HOST PORT [--serial EXPECTED] [--json] [--timeout SECONDS]\n"
               "Inspects one UECP encoder the way the scheduler does before sending it values.\n"
               "  --serial EXPECTED  fail with \"Error: Serial Mismatch\" unless the encoder reports this serial\n"
               "  --json             print one JSON object instead of text\n"
               "  --timeout SECONDS  give up after this long (default 30; fractions like 2.5 allowed)\n"
               "Exit status: 0 inspection finished, 1 fatal finding, 2 bad arguments, 3 time limit.\n",
               AOut);
}

// The whole text must be one decimal number in range: "80" passes, while "", "80x" and "70000"
// (for the port's 1..65535) fail. A value too large for long is clamped by strtol and then fails
// the range test. AValue is written only on success.
bool ParseInt(const char *AText, int AMin, int AMax, int &AValue)
{
    char *end = nullptr;
    const long v = std::strtol(AText, &end, 10);
    if (!end || *end != '\0' || end == AText || v < AMin || v > AMax)
        return false;
    AValue = static_cast<int>(v);
    return true;
}

// Written as !(in range) so NaN, for which every comparison is false, is rejected too. "2.5"
// passes, "0.05" and "nan" fail. AValue changes only on success, so TimeoutS keeps its default
// otherwise.
bool ParseSeconds(const char *AText, double AMin, double AMax, double &AValue)
{
    char *end = nullptr;
    const double v = std::strtod(AText, &end);
    if (!end || *end != '\0' || end == AText || !(v >= AMin && v <= AMax))
        return false;
    AValue = v;
    return true;
}

// 0 ok, 1 help shown, -1 error.
int ParseArgs(int argc, char **argv, TOptions &AOpt)
{
    // Counts positional arguments: the first is the host, the second the port, and a third is an
    // error.
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 1;
        }
        if (a == "--json") {
            AOpt.Json = true;
        } else if (a == "--serial" || a == "--timeout") {
            // The value is the next argument whatever it looks like, so "--serial -x" takes "-x"
            // as the serial.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "uecp-inspect: %s needs a value\n", a.c_str());
                return -1;
            }
            const char *v = argv[++i];
            if (a == "--serial") {
                AOpt.HasSerial = true;
                AOpt.Serial = v;
            } else if (!ParseSeconds(v, 0.1, 3600, AOpt.TimeoutS)) {
                std::fprintf(stderr, "uecp-inspect: bad time limit \"%s\" (seconds from 0.1 to 3600)\n", v);
                return -1;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "uecp-inspect: unknown option %s\n", a.c_str());
            Usage(stderr);
            return -1;
        } else if (positional == 0) {
            AOpt.Host = QString::fromLocal8Bit(argv[i]);
            ++positional;
        } else if (positional == 1) {
            if (!ParseInt(argv[i], 1, 65535, AOpt.Port)) {
                std::fprintf(stderr, "uecp-inspect: bad port \"%s\"\n", argv[i]);
                return -1;
            }
            ++positional;
        } else {
            std::fprintf(stderr, "uecp-inspect: unexpected argument %s\n", argv[i]);
            return -1;
        }
    }
    // Both host and port are required, and an empty host argument ("") is rejected here.
    if (positional != 2 || AOpt.Host.isEmpty()) {
        Usage(stderr);
        return -1;
    }
    return 0;
}

// The tool's own thread is the device's "main thread": it runs the device's handlers while it waits.
class TToolDispatcher : public TQueuedMainThreadDispatcher
{
public:
    // Waits at most ATimeoutMs for posted work, then runs whatever is queued on the calling
    // thread.
    void Pump(int ATimeoutMs)
    {
        waitForWork(ATimeoutMs);
        runQueued();
    }
};

// RDS code bytes as readable text: trailing zero bytes dropped, decoded with the encoder's table.
QString RdsText(const std::string &ACodes, int ATable)
{
    // Only trailing zeros are removed, for example "AB\0\0" becomes "AB". Zeros inside the text
    // are kept and go to CodesToText with the rest.
    std::string s = ACodes;
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    const std::u16string u = CodesToText(s, ATable);
    return QString::fromStdU16String(u);
}

QString RawText(const std::string &AText)
{
    // Latin-1 maps each byte to one character, so identity strings of any bytes convert without
    // decoding errors.
    return QString::fromLatin1(AText.data(), static_cast<qsizetype>(AText.size()));
}

// Each byte becomes two uppercase hex digits joined by colons; byte 10 gives "0A".
QString MacText(const std::array<std::uint8_t, UECP_MAC_SIZE> &AMAC)
{
    QStringList parts;
    for (std::uint8_t b : AMAC)
        parts << u"%1"_s.arg(int(b), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u':');
}

// Half the code is the group number and the low bit picks the version: 0 gives "0A", 5 gives "2B",
// 31 gives "15B".
QString GroupName(std::uint8_t ACode)
{
    return QString::number(ACode / 2) + (ACode % 2 ? u"B"_s : u"A"_s);
}

// Falls back to the numeric type when there is no name or the name is empty.
QString PortTypeText(TPortType AType)
{
    const char *name = PortTypeName(AType);
    return name && *name ? QString::fromLatin1(name) : QString::number(int(AType));
}

// Everything the reports and exit status need. Answered, RefusedUID and Link.Answers are changed
// only by work posted to the tool's thread; the other fields are filled after the wait loop.
struct TInspection
{
    TOptions Opt;
    TduaStatusSet Statuses;
    std::uint8_t MECNACK = 0;
    std::uint8_t NACK = 0;
    bool TimedOut = false;
    std::set<int> Answered; // UIDs whose answer frame arrived
    int RefusedUID = -1;    // the request the encoder refused; its answer holds no value
    TLinkFacts Link;
    QStringList Reasons; // why the inspection did not end ready, one finding each
};

// A value is usable only if its answer arrived and it was not the refused request, whose answer
// carries no value.
bool Has(const TInspection &AI, int AUID)
{
    return AI.Answered.count(AUID) != 0 && AI.RefusedUID != AUID;
}

// What stands in place of a value that was not read.
QString NotRead(const TInspection &AI, int AUID)
{
    return AI.RefusedUID == AUID ? u"refused"_s : u"(not read)"_s;
}

// Words come out in enum order, one group per status present.
QStringList StatusWords(const TduaStatusSet &AStatuses)
{
    QStringList words;
    for (int i = 0; i < DuaStatusCount; ++i)
        if (AStatuses.contains(TduaStatus(i)))
            words << DuaStatusWords(TduaStatus(i));
    return words;
}

// One reason per failed check. A link reason appears only when connecting failed or timed out, and
// only if the link facts produce text. For restricted access, CurPort is a 1-based index into
// Ports: port 2 of 3 reads ports[1], and a port outside 1..size reports with empty rights.
QStringList FindReasons(const TInspection &AI, const TDevUECPa &ADev)
{
    QStringList reasons;
    const TduaStatusSet &s = AI.Statuses;
    if (s.contains(duaUnableToConnect) || s.contains(duaTimeout)) {
        const QString link = LinkFailureReason(AI.Link);
        if (!link.isEmpty())
            reasons << link;
    }
    if (s.contains(duaNegAck))
        reasons << NegAckReason(AI.MECNACK, AI.NACK);
    if (s.contains(duaDifferentSerial))
        reasons << SerialMismatchReason(QString::fromStdString(AI.Opt.Serial),
                                        Has(AI, duaUIDSerial) ? RawText(ADev.Serial()) : u"nothing"_s);
    if (s.contains(duaRestrictedAccess)) {
        const auto &ports = ADev.Ports();
        const int cur = ADev.CurPort();
        const TAccessRights none;
        const TAccessRights &rights = cur >= 1 && cur <= int(ports.size()) ? ports[cur - 1].Access : none;
        reasons << AccessRestrictionReason(cur, BlockedElements(rights));
    }
    if (s.contains(duaRDSOff))
        reasons << u"the encoder reports its RDS output switched off"_s;
    return reasons;
}

// Keys under identity, on_air, ports and group_sequence appear only for values whose answers
// arrived and were not refused; a missing key means not read.
QJsonObject JsonReport(const TInspection &AI, const TDevUECPa &ADev)
{
    QJsonObject o;
    o[u"host"_s] = AI.Opt.Host;
    o[u"port"_s] = AI.Opt.Port;
    o[u"ready"_s] = AI.Statuses.contains(duaReady);
    o[u"fatal"_s] = AI.Statuses.contains(duaFatalError);
    o[u"timed_out"_s] = AI.TimedOut;
    o[u"statuses"_s] = QJsonArray::fromStringList(StatusWords(AI.Statuses));
    QJsonArray texts;
    // Statuses whose text is empty are left out, so status_texts can be shorter than statuses.
    for (int i = 0; i < DuaStatusCount; ++i) {
        const QString t =
            AI.Statuses.contains(TduaStatus(i)) ? DuaStatusText(TduaStatus(i), AI.MECNACK, AI.NACK) : QString();
        if (!t.isEmpty())
            texts << t;
    }
    o[u"status_texts"_s] = texts;
    if (AI.Statuses.contains(duaNegAck))
        o[u"nack"_s] = QJsonObject{{u"element"_s, ElementCodeText(AI.MECNACK)},
                                   {u"code"_s, AI.NACK},
                                   {u"meaning"_s, AckCodeMeaning(AI.NACK)}};
    // The refused element is the element named by the negative acknowledgement.
    if (AI.RefusedUID >= 0)
        o[u"refused"_s] = ElementCodeText(AI.MECNACK);
    o[u"reasons"_s] = QJsonArray::fromStringList(AI.Reasons);

    QJsonObject id;
    if (Has(AI, duaUIDSerial))
        id[u"serial"_s] = RawText(ADev.Serial());
    if (Has(AI, duaUIDEncoderType))
        id[u"encoder_type"_s] = RawText(ADev.EncoderType());
    if (Has(AI, duaUIDFirmware))
        id[u"firmware"_s] = RawText(ADev.FW());
    if (Has(AI, duaUIDHardware))
        id[u"hardware"_s] = RawText(ADev.HW());
    if (Has(AI, duaUIDMAC))
        id[u"mac"_s] = MacText(ADev.MAC());
    if (Has(AI, duaUIDSiteName))
        id[u"site_name"_s] = RawText(ADev.Site());
    if (Has(AI, duaUIDCaps)) {
        const UECP_SUB_CAPS_INFO &c = ADev.DevCaps();
        id[u"capabilities"_s] = QJsonObject{{u"rt"_s, c.RT},
                                            {u"af"_s, c.AF},
                                            {u"af_eon"_s, c.AFEON},
                                            {u"gsqc"_s, c.GSQC},
                                            {u"site_address"_s, c.SiteAdr},
                                            {u"encoder_address"_s, c.EncAdr},
                                            {u"vcsqc"_s, c.VCSQC},
                                            {u"oda_rp_sqc"_s, c.ODARPSQC},
                                            {u"oda_3a_sqc"_s, c.ODA3ASQC},
                                            {u"max_oda"_s, c.MaxODA},
                                            {u"max_psn"_s, c.MaxPSN},
                                            {u"max_dsn"_s, c.MaxDSN}};
    }
    o[u"identity"_s] = id;

    // Read whether or not it was answered, because every RDS text below is decoded with it.
    const int cct = ADev.CCT();
    QJsonObject air;
    if (Has(AI, duaUIDPI)) {
        air[u"pi"_s] = PIToText(ADev.PI());
        air[u"call_sign"_s] = PIToCall(ADev.PI());
    }
    if (Has(AI, duaUIDRDSOnOff))
        air[u"rds_on"_s] = ADev.RDSOn();
    if (Has(AI, duaUIDCCT)) {
        air[u"cct"_s] = cct;
        air[u"cct_name"_s] = CCTName(cct);
    }
    if (Has(AI, duaUIDDPS))
        air[u"dps"_s] = QJsonObject{{u"dsn"_s, ADev.DPSDSN()},
                                    {u"psn"_s, ADev.DPSPSN()},
                                    {u"on"_s, ADev.DPSON()},
                                    {u"parse"_s, ADev.DPSParse()},
                                    {u"text"_s, RdsText(ADev.DPS(), cct)}};
    if (Has(AI, duaUIDRadioTexts)) {
        QJsonArray rts;
        // The RT bytes are viewed as chars to build the std::string that RdsText takes.
        for (const TRadioText &rt : ADev.RT())
            rts << QJsonObject{
                {u"buffer_control"_s, rt.BufferControl},
                {u"text"_s, RdsText(std::string(reinterpret_cast<const char *>(rt.RT.data()), rt.RT.size()), cct)}};
        air[u"radio_texts"_s] = rts;
    }
    if (Has(AI, duaUIDPTYN))
        air[u"ptyn"_s] = RdsText(ADev.PTYN(), cct);
    if (Has(AI, duaUIDPS))
        air[u"ps"_s] = RdsText(ADev.PS(), cct);
    if (Has(AI, duaUIDTATP)) {
        air[u"ta"_s] = ADev.TA();
        air[u"tp"_s] = ADev.TP();
    }
    if (Has(AI, duaUIDPTY)) {
        air[u"pty"_s] = ADev.PTY();
        air[u"pty_rds"_s] = PTYNameRDS(ADev.PTY());
        air[u"pty_rbds"_s] = PTYNameRBDS(ADev.PTY());
    }
    if (Has(AI, duaUIDMS))
        air[u"ms"_s] = ADev.MS();
    if (Has(AI, duaUIDDI))
        air[u"di"_s] =
            QJsonObject{{u"ms"_s, ADev.DIMS()}, {u"ah"_s, ADev.DIAH()}, {u"co"_s, ADev.DICO()}, {u"ds"_s, ADev.DIDS()}};
    o[u"on_air"_s] = air;

    if (Has(AI, duaUIDPorts)) {
        QJsonArray ports;
        for (const THardwarePort &p : ADev.Ports()) {
            QJsonObject po{{u"number"_s, p.PortNumber},
                           {u"type"_s, int(p.PortType)},
                           {u"type_name"_s, PortTypeText(p.PortType)},
                           {u"current"_s, p.Current}};
            // Access rights are listed only on the port whose number equals the port in use.
            if (Has(AI, duaUIDAccess) && p.PortNumber == ADev.CurPort()) {
                QJsonArray acc;
                for (const TAccessRight &r : p.Access)
                    acc << QJsonObject{{u"element"_s, ElementCodeText(r.MEC)}, {u"enabled"_s, r.Enabled}};
                po[u"access"_s] = acc;
            }
            ports << po;
        }
        o[u"ports"_s] = ports;
        o[u"current_port"_s] = ADev.CurPort();
    }
    if (Has(AI, duaUIDGroupSeq)) {
        QJsonArray codes, groups;
        for (std::uint8_t c : ADev.GroupSeq()) {
            codes << c;
            groups << GroupName(c);
        }
        o[u"group_sequence"_s] = codes;
        o[u"group_sequence_names"_s] = groups;
    }
    return o;
}

// The label plus colon is padded to 22 characters and never cut, so values line up: "PS:" gets 19
// spaces. An empty label gives 22 spaces for a continuation line.
void Line(QString &AOut, const QString &ALabel, const QString &AValue)
{
    AOut += u"  "_s + (ALabel.isEmpty() ? QString() : ALabel + u":"_s).leftJustified(22) + AValue + u"\n"_s;
}

QString Quote(const QString &AText)
{
    return u"\""_s + AText + u"\""_s;
}

// Sections run in a fixed order: identity, on air, ports, group sequence, status. Values not read
// show NotRead's "refused" or "(not read)".
QString TextReport(const TInspection &AI, const TDevUECPa &ADev)
{
    QString out = u"Encoder %1:%2\n"_s.arg(AI.Opt.Host).arg(AI.Opt.Port);

    out += u"Identity\n"_s;
    Line(out, u"Serial number"_s, Has(AI, duaUIDSerial) ? RawText(ADev.Serial()) : NotRead(AI, duaUIDSerial));
    Line(out, u"Encoder type"_s, Has(AI, duaUIDEncoderType) ? RawText(ADev.EncoderType()) : NotRead(AI, duaUIDEncoderType));
    Line(out, u"Firmware version"_s, Has(AI, duaUIDFirmware) ? RawText(ADev.FW()) : NotRead(AI, duaUIDFirmware));
    Line(out, u"Hardware version"_s, Has(AI, duaUIDHardware) ? RawText(ADev.HW()) : NotRead(AI, duaUIDHardware));
    Line(out, u"MAC"_s, Has(AI, duaUIDMAC) ? MacText(ADev.MAC()) : NotRead(AI, duaUIDMAC));
    Line(out, u"Site name"_s, Has(AI, duaUIDSiteName) ? RawText(ADev.Site()) : NotRead(AI, duaUIDSiteName));
    if (Has(AI, duaUIDCaps)) {
        const UECP_SUB_CAPS_INFO &c = ADev.DevCaps();
        // The capabilities need two lines, and the second one uses an empty label so it lines up
        // under the first.
        Line(out, u"Capabilities"_s,
             u"RT %1, AF %2, AF EON %3, GSQC %4, site address %5, encoder address %6"_s.arg(c.RT)
                 .arg(c.AF)
                 .arg(c.AFEON)
                 .arg(c.GSQC)
                 .arg(c.SiteAdr)
                 .arg(c.EncAdr));
        Line(out, QString(),
             u"VCSQC %1, ODA RP SQC %2, ODA 3A SQC %3, max ODA %4, max PSN %5, max DSN %6"_s.arg(c.VCSQC)
                 .arg(c.ODARPSQC)
                 .arg(c.ODA3ASQC)
                 .arg(c.MaxODA)
                 .arg(c.MaxPSN)
                 .arg(c.MaxDSN));
    } else {
        Line(out, u"Capabilities"_s, NotRead(AI, duaUIDCaps));
    }

    const int cct = ADev.CCT();
    out += u"On air\n"_s;
    Line(out, u"PI"_s, Has(AI, duaUIDPI) ? PIWithCallText(ADev.PI()) : NotRead(AI, duaUIDPI));
    Line(out, u"PS"_s, Has(AI, duaUIDPS) ? Quote(RdsText(ADev.PS(), cct)) : NotRead(AI, duaUIDPS));
    Line(out, u"PTYN"_s, Has(AI, duaUIDPTYN) ? Quote(RdsText(ADev.PTYN(), cct)) : NotRead(AI, duaUIDPTYN));
    Line(out, u"PTY"_s,
         Has(AI, duaUIDPTY)
             ? u"%1 (RDS: %2, RBDS: %3)"_s.arg(int(ADev.PTY())).arg(PTYNameRDS(ADev.PTY()), PTYNameRBDS(ADev.PTY()))
             : NotRead(AI, duaUIDPTY));
    Line(out, u"TA / TP"_s,
         Has(AI, duaUIDTATP) ? u"%1 / %2"_s.arg(OnOffName(ADev.TA()), OnOffName(ADev.TP())) : NotRead(AI, duaUIDTATP));
    Line(out, u"MS"_s, Has(AI, duaUIDMS) ? MSName(ADev.MS()) : NotRead(AI, duaUIDMS));
    Line(out, u"DI"_s,
         Has(AI, duaUIDDI) ? u"%1, %2, %3, %4"_s.arg(DIMSName(ADev.DIMS()), DIAHName(ADev.DIAH()),
                                                     DICOName(ADev.DICO()), DIDSName(ADev.DIDS()))
                           : NotRead(AI, duaUIDDI));
    Line(out, u"Character code table"_s, Has(AI, duaUIDCCT) ? u"%1 (%2)"_s.arg(cct).arg(CCTName(cct)) : NotRead(AI, duaUIDCCT));
    Line(out, u"RDS output"_s, Has(AI, duaUIDRDSOnOff) ? (ADev.RDSOn() ? u"ON"_s : u"OFF"_s) : NotRead(AI, duaUIDRDSOnOff));
    if (Has(AI, duaUIDDPS)) {
        Line(out, u"Dynamic PS"_s,
             u"%1, parse %2 (%3), DSN %4, PSN %5"_s.arg(OnOffName(ADev.DPSON()))
                 .arg(int(ADev.DPSParse()))
                 .arg(DPSParseName(ADev.DPSParse()))
                 .arg(int(ADev.DPSDSN()))
                 .arg(int(ADev.DPSPSN())));
        Line(out, u"Dynamic PS text"_s, Quote(RdsText(ADev.DPS(), cct)));
    } else {
        Line(out, u"Dynamic PS"_s, NotRead(AI, duaUIDDPS));
    }
    if (Has(AI, duaUIDRadioTexts)) {
        Line(out, u"Radio texts"_s, QString::number(ADev.RT().size()));
        int i = 0;
        for (const TRadioText &rt : ADev.RT()) {
            const std::string text(reinterpret_cast<const char *>(rt.RT.data()), rt.RT.size());
            out += u"    [%1] BC %2: %3\n"_s.arg(i++).arg(int(rt.BufferControl)).arg(Quote(RdsText(text, cct)));
        }
    } else {
        Line(out, u"Radio texts"_s, NotRead(AI, duaUIDRadioTexts));
    }

    out += u"Ports\n"_s;
    if (!Has(AI, duaUIDPorts)) {
        out += u"  "_s + NotRead(AI, duaUIDPorts) + u"\n"_s;
    } else {
        if (ADev.Ports().empty())
            out += u"  (none)\n"_s;
        for (const THardwarePort &p : ADev.Ports()) {
            out += u"  Port %1 %2%3\n"_s.arg(int(p.PortNumber))
                       .arg(PortTypeText(p.PortType), p.Current ? u" (in use)"_s : QString());
            // Allowed and blocked elements are shown only for the port in use, and only when it
            // has rights.
            if (Has(AI, duaUIDAccess) && p.PortNumber == ADev.CurPort() && !p.Access.empty()) {
                QStringList allowed, blocked;
                for (const TAccessRight &r : p.Access)
                    (r.Enabled ? allowed : blocked) << ElementCodeText(r.MEC);
                out += u"    access allowed: "_s + (allowed.isEmpty() ? u"(none)"_s : allowed.join(u", "_s)) + u"\n"_s;
                if (!blocked.isEmpty())
                    out += u"    access blocked: "_s + blocked.join(u", "_s) + u"\n"_s;
            }
        }
        // The same 1..size test that FindReasons uses to find the port's rights.
        if (Has(AI, duaUIDAccess)) {
            // Rights are filed under the list position equal to the port number in use.
            const bool filed = ADev.CurPort() >= 1 && ADev.CurPort() <= ADev.Ports().size();
            if (!filed)
                out += u"  no access rights recorded for the port in use (%1)\n"_s.arg(int(ADev.CurPort()));
        }
    }

    out += u"Group sequence\n"_s;
    if (!Has(AI, duaUIDGroupSeq)) {
        out += u"  "_s + NotRead(AI, duaUIDGroupSeq) + u"\n"_s;
    } else {
        QStringList groups;
        for (std::uint8_t c : ADev.GroupSeq())
            groups << GroupName(c);
        out += u"  "_s + (groups.isEmpty() ? u"(empty)"_s : groups.join(u' ')) + u"\n"_s;
    }

    out += u"Status\n"_s;
    const QStringList words = StatusWords(AI.Statuses);
    out += u"  "_s + (words.isEmpty() ? u"(none)"_s : words.join(u", "_s)) + u"\n"_s;
    for (int i = 0; i < DuaStatusCount; ++i) {
        const QString t =
            AI.Statuses.contains(TduaStatus(i)) ? DuaStatusText(TduaStatus(i), AI.MECNACK, AI.NACK) : QString();
        if (!t.isEmpty())
            out += u"  "_s + t + u"\n"_s;
    }
    for (const QString &reason : AI.Reasons)
        out += u"  Reason: "_s + reason + u"\n"_s;
    if (AI.TimedOut)
        out += u"  Time limit of %1 s reached before the inspection ended\n"_s.arg(AI.Opt.TimeoutS, 0, 'g');
    out += AI.Statuses.contains(duaReady) ? u"Result: inspection finished\n"_s : u"Result: inspection FAILED\n"_s;
    return out;
}

// Builds the device and its TCP connection, connects and pumps the tool's thread until the device
// is ready, fatal or the deadline passes. It then shuts the device down in order, prints the
// report and maps the outcome to an exit status.
int Run(const TOptions &AOpt)
{
    TToolDispatcher disp;
    TDevicePhysicalDescriptor rec;
    rec.IP = AOpt.Host;
    rec.Port = AOpt.Port;
    rec.DConfig = std::make_unique<TDevConfig>();
    // With --serial the expected serial goes into the identity config, so the inspection can end
    // with duaDifferentSerial when the encoder reports another.
    if (AOpt.HasSerial)
        rec.DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString(QByteArray::fromStdString(AOpt.Serial));

    // Built the way the device manager builds the program's devices.
    TDevUECPa *dev = NewStartedDevice<TDevUECPa>(&disp);
    dev->SetAdoptConnections(true);
    auto *conn = NewStartedConnection<TConn1TCPfun>(true);
    conn->SetDisconnectInactive(false);
    conn->SetProp(u"HOST"_s, AOpt.Host);
    conn->SetProp(u"PORT"_s, AOpt.Port);
    dev->SetConn(conn);
    // rec is local; SetConfig(nullptr) detaches it before the device is deleted.
    dev->SetConfig(&rec);
    dev->SetSilent(false);

    TInspection result;
    result.Opt = AOpt;
    result.Link.Host = AOpt.Host;
    // Link facts are filled up front so LinkFailureReason has host, port and answer time-out even
    // when nothing was answered.
    result.Link.AnswerTimeoutMs = dev->FrameTimeout();
    result.Link.Answers = 0;
    result.Link.Port = AOpt.Port;
    // Answers come in the device thread; what they say is counted in this one.
    dev->SetOnMessageNext([&result, &disp, dev](TDevUECP *, TUECPFrame *AFrame, TUECPMessage *, PUECPCommand ACmd) {
        if (!AFrame || !ACmd)
            return;
        const int uid = ACmd->UID;
        // The device has just handled this answer: a refusal shows as its first negative acknowledgement.
        const bool refused = dev->Statuses().contains(duaNegAck);
        disp.post([&result, uid, refused] {
            ++result.Link.Answers;
            result.Answered.insert(uid);
            // Only the first refused request is recorded.
            if (result.RefusedUID < 0 && refused)
                result.RefusedUID = uid;
        });
    });
    // The address of statusKey identifies the handler; the same event is passed with 1 here and
    // with 2 before disconnecting, so both must live until then.
    int statusKey = 0;
    const TDeviceStatusEvent statusEvent = TDeviceStatusEvent::FromFunction(
        &statusKey, [&result](TCustomDevice *, TConnStatus AStatus) { result.Link.Observe(AStatus); });
    dev->SetOnDeviceStatusEx(1, statusEvent);

    dev->Connect();
    // Fractional seconds become whole milliseconds: 2.5 s gives 2500 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long long>(AOpt.TimeoutS * 1000.0));
    // The outcome is checked before the deadline, so a result already in when time runs out still
    // counts. Each pump waits at most 50 ms.
    for (;;) {
        const TduaStatusSet s = dev->Statuses();
        if (s.contains(duaReady) || s.contains(duaFatalError))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.TimedOut = true;
            break;
        }
        disp.Pump(50);
    }
    // Final snapshot; the link facts get the failed state and the connection's last socket error
    // for the reasons.
    result.Statuses = dev->Statuses();
    result.MECNACK = dev->MECNACK();
    result.NACK = dev->NACK();
    result.Link.FailedState = dev->FailedState();
    result.Link.SocketError = conn->LastSocketError();

    // Owner's order: disconnect, stop the device thread (serving its calls), then free it. The
    // answer that ended the inspection may still be on its way here until the thread has stopped.
    dev->SetOnDeviceStatusEx(2, statusEvent);
    dev->Disconnect();
    // Up to 3 s for the socket to close, pumping so the device's calls into this thread are served
    // meanwhile.
    const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (conn->Connected() != stDisconnected && std::chrono::steady_clock::now() < closeBy)
        disp.Pump(20);
    dev->Stop();
    // Answers posted just before the thread stopped are counted here, before the callback is
    // cleared and reasons are found.
    disp.runQueued();
    dev->SetOnMessageNext({});
    result.Reasons = FindReasons(result, *dev);

    // JSON is one compact line with a newline; the text report is written as UTF-8.
    const QByteArray report = AOpt.Json ? QJsonDocument(JsonReport(result, *dev)).toJson(QJsonDocument::Compact) + '\n'
                                        : TextReport(result, *dev).toUtf8();
    std::fwrite(report.constData(), 1, static_cast<std::size_t>(report.size()), stdout);
    std::fflush(stdout);
    dev->SetConfig(nullptr);
    delete dev;

    // Ready wins over fatal; with neither, the loop ended only by the deadline, so status 3
    // follows.
    if (result.Statuses.contains(duaReady))
        return EXIT_READY;
    if (result.Statuses.contains(duaFatalError)) {
        // Only fatal statuses with a text go to stderr, followed by every reason.
        for (int i = 0; i < DuaStatusCount; ++i) {
            const QString t = result.Statuses.contains(TduaStatus(i))
                                  ? DuaStatusText(TduaStatus(i), result.MECNACK, result.NACK)
                                  : QString();
            if (!t.isEmpty() && DuaStatusFatal(TduaStatus(i)))
                std::fprintf(stderr, "uecp-inspect: %s\n", t.toUtf8().constData());
        }
        for (const QString &reason : result.Reasons)
            std::fprintf(stderr, "uecp-inspect: reason: %s\n", reason.toUtf8().constData());
        return EXIT_FATAL;
    }
    std::fprintf(stderr, "uecp-inspect: no outcome within %g s\n", AOpt.TimeoutS);
    return EXIT_TIME_LIMIT;
}
} // namespace

int main(int argc, char **argv)
{
    TOptions opt;
    const int parsed = ParseArgs(argc, argv, opt);
    // Help shown gives status 0 and errors give 2; only a full parse runs the inspection.
    if (parsed > 0)
        return EXIT_READY;
    if (parsed < 0)
        return EXIT_USAGE;
    return Run(opt);
}
