/*
 * Turns the bytes of an exchange file into a TGroupImportPlan without touching the repository.
 * ReadGroupImport checks the size and the nesting depth with a streaming scan and then builds a
 * DOM. From it, it reads the Group element's name and enabled flag, every Device with its identity
 * and defaults, and every Event. Events are read after the devices because each target is mapped
 * by its file ID to a device of the same file. Unmatched targets are dropped and counted. An event
 * that fails to read empties the plan's devices and events and ends the read with an error naming
 * its position.
 */
#include "data/GroupImport.h"

#include "common/Common.h"
#include "common/XmlValue.h"
#include "config/DeviceConfig.h"

#include <QDomDocument>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace GroupExchange {

TGroupImportPlan::~TGroupImportPlan() = default;

namespace {

// Bounds handed to ReadXmlElement, so an integer child element outside the 32-bit range counts as
// absent.
constexpr double Int32Min = std::numeric_limits<qint32>::min();
constexpr double Int32Max = std::numeric_limits<qint32>::max();

// Where an element sits in the file, for the error box.
QString Where(const QString &AWhat, int AIndex, const QDomElement &AElement)
{
    return u"%1 %2 (line %3)"_s.arg(AWhat).arg(AIndex + 1).arg(AElement.lineNumber());
}

std::optional<qint64> IntAttribute(const QDomElement &AElement, const QString &AName)
{
    // A value that ReadXmlAttribute does not accept as an integer gives nullopt.
    const TXmlValue v = ReadXmlAttribute(AElement, AName, xvkInteger);
    return v.valid() ? std::optional<qint64>(v.toInt64()) : std::nullopt;
}

// An integer child element that fits the 32-bit properties; anything else leaves the value alone.
std::optional<qint32> IntElement(const QDomElement &AParent, const QString &AName)
{
    const TXmlValue v = ReadXmlElement(AParent, {AName}, 0, xvkInteger, Int32Min, Int32Max);
    return v.valid() ? std::optional<qint32>(qint32(v.toInt64())) : std::nullopt;
}

// Group names and addresses are records' 8-bit texts: what the code page lacks becomes "?" here,
// as it would at the next load, so a name clash is judged on the name the group will carry.
QString EightBit(const QString &AText, int ALimit)
{
    // Truncation comes after the round trip, so the limit counts the characters the record will
    // actually hold.
    return Win1252ToString(StringToWin1252(AText)).left(ALimit);
}

QByteArray Cut(QByteArray ABytes, int AWidth)
{
    // Cuts to at most AWidth bytes; a shorter value is left as it is.
    ABytes.truncate(AWidth);
    return ABytes;
}

void ReadDefaults(const QDomElement &ADefaults, TDevConfig &AConfig)
{
    struct TInt
    {
        const char16_t *Name;
        TDevConfigPropID ID;
    };
    // An element that is absent or out of range leaves its property untouched, so a partial
    // Defaults still imports.
    static constexpr TInt ints[] = {{u"CCT", dciCCT},   {u"PTY", dciPTY},     {u"PI", dciPI},
                                    {u"TA", dciTA},     {u"TP", dciTP},       {u"MS", dciMS},
                                    {u"DIMS", dciDIMS}, {u"DIAH", dciDIAH},   {u"DICO", dciDICO},
                                    {u"DIDS", dciDIDS}, {u"DPSON", dciDPSOn}, {u"DPSPARSE", dciDPSParse}};
    for (const TInt &i : ints)
        if (const auto v = IntElement(ADefaults, QString::fromUtf16(i.Name)))
            AConfig.PropIG(i.ID, dcgDefaults)->SetAsInteger(*v);

    struct TText
    {
        const char16_t *Name;
        TDevConfigPropID ID;
        int Width;
    };
    static constexpr TText texts[] = {{u"PS", dciPS, PSWidth}, {u"PTYN", dciPTYN, PTYNWidth}, {u"DPS", dciDPS, DPSWidth}};
    for (const TText &t : texts) {
        // Texts are converted to 8 bits and cut to their field widths; an absent element leaves
        // the property alone.
        const TXmlValue v = ReadXmlElement(ADefaults, {QString::fromUtf16(t.Name)}, 0, xvkText);
        if (v.valid())
            AConfig.PropIG(t.ID, dcgDefaults)->SetAsAnsiString(Cut(StringToWin1252(v.Text), t.Width));
    }

    QList<TRadioText> radioTexts;
    // Every RadioText under RT is read in file order, and the list replaces the defaults' radio
    // texts as a whole; with none, an empty list is set.
    for (const QDomElement &e : ListXmlElements(ADefaults, {u"RT"_s, u"RadioText"_s})) {
        TRadioText rt;
        const qint64 trans = IntAttribute(e, u"Trans"_s).value_or(0);
        const qint64 ab = IntAttribute(e, u"AB"_s).value_or(0);
        // Reverses the export's packing: Trans 5 and AB 1 give (5 << 1) | 1 = 11. The quint8 cast
        // keeps only the low eight bits.
        rt.BufferControl = quint8((quint64(trans) << 1) | quint64(ab));
        const QByteArray text = Cut(StringToWin1252(ReadXmlAttribute(e, u"Text"_s, xvkText).Text), RTWidth);
        // Cut limits what is copied into rt.RT to RTWidth bytes.
        std::copy(text.cbegin(), text.cend(), rt.RT.begin());
        radioTexts.append(rt);
    }
    AConfig.SetRadioTexts(dcgDefaults, radioTexts);
}

TImportDevice ReadDevice(const QDomElement &AElement)
{
    TImportDevice device;
    device.Record = std::make_unique<TDevicePhysicalDescriptor>();
    TDevicePhysicalDescriptor &d = *device.Record;
    // The file's ID is kept only for matching event targets; the record's own ID is not set here.
    device.FileID = IntAttribute(AElement, u"ID"_s);
    // Only the integer 1 enables the device; an absent or different value leaves it disabled.
    d.Enabled = IntAttribute(AElement, u"Enabled"_s) == 1;

    // An address or port that can never connect counts as missing: the device stays disabled.
    const TXmlValue address = ReadXmlAttribute(AElement, u"Address"_s, xvkText);
    // An address made only of spaces also counts as missing.
    if (address.valid() && !address.Text.trimmed().isEmpty()) {
        d.IP = EightBit(address.Text, AddressLimit);
    } else {
        d.IP = u"Invalid"_s;
        d.Enabled = false;
    }
    const std::optional<qint64> port = IntAttribute(AElement, u"Port"_s);
    // A port of 0 or of 70000 stores 0 and disables the device.
    if (port && *port > 0 && *port <= 65535) {
        d.Port = qint32(*port);
    } else {
        d.Port = 0;
        d.Enabled = false;
    }

    // Each device gets a fresh config, so anything the file leaves out keeps the config's own
    // defaults.
    d.DConfig = std::make_unique<TDevConfig>();
    TDevConfig &cfg = *d.DConfig;
    if (const TXmlValue v = ReadXmlAttribute(AElement, u"SiteName"_s, xvkText); v.valid())
        cfg.PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString(StringToWin1252(v.Text));
    if (const TXmlValue v = ReadXmlAttribute(AElement, u"SN"_s, xvkText); v.valid())
        cfg.PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString(StringToWin1252(v.Text));
    // Every Defaults element is applied in turn, so a later one overrides the values an earlier
    // one set.
    for (const QDomElement &defaults : ListXmlElements(AElement, {u"Defaults"_s}))
        ReadDefaults(defaults, cfg);
    return device;
}

int FindFileDevice(const std::vector<TImportDevice> &ADevices, qint64 AFileID)
{
    // The first match wins. A nullopt FileID never equals a target's device ID, and -1 means no
    // device of the file matches.
    for (size_t i = 0; i < ADevices.size(); ++i)
        if (ADevices[i].FileID == AFileID)
            return int(i);
    return -1;
}

bool ReadEvent(const QDomElement &AElement, const std::vector<TImportDevice> &ADevices, TImportEvent &AOut,
               int &ADropped, QString &AError)
{
    AOut.Event = std::make_unique<TEventEntry>(nullptr, -1);
    TEventEntry &e = *AOut.Event;
    QString error;
    // LoadFromXML may fail after creating targets, which is why they are taken over before ok is
    // tested.
    const bool ok = e.LoadFromXML(AElement, &error);
    // The event reader creates the targets; the plan owns them from here on, also on failure.
    const QList<TEventTarget *> read = e.Targets();
    // The targets are detached from the event first and only then wrapped in unique_ptr, so each
    // has one owner. On failure they are freed when owned goes out of scope.
    for (TEventTarget *t : read)
        e.RemoveTarget(t);
    std::vector<std::unique_ptr<TEventTarget>> owned;
    for (TEventTarget *t : read)
        owned.emplace_back(t);
    if (!ok) {
        AError = error;
        return false;
    }
    // The event reader keeps any weekday byte; one past Sunday would lie in no day view, out of
    // reach of every command but the group's removal.
    if (e.Day() > 6) {
        AError = u"Invalid day: %1"_s.arg(e.Day());
        return false;
    }

    // A target naming no device of the file would reach no device now and every device of the
    // group after the next start: it is dropped. An event left without any is imported disabled.
    for (std::unique_ptr<TEventTarget> &t : owned) {
        // Targets refer to devices by their index in ADevices: an FDPDID that matches the FileID
        // of the file's second device gives 1.
        const int device = FindFileDevice(ADevices, t->FDPDID);
        const bool twice = std::find(AOut.TargetDevices.begin(), AOut.TargetDevices.end(), device) !=
                           AOut.TargetDevices.end();
        // A second target on the same device is skipped without being counted as dropped.
        if (device < 0 || twice) {
            if (device < 0)
                ++ADropped;
            continue;
        }
        // The file's target and event IDs are cleared to -1. The event holds the kept target
        // through AddTarget, while the plan owns it.
        t->FID = -1;
        t->FEVID = -1;
        e.AddTarget(t.get());
        AOut.TargetDevices.push_back(device);
        AOut.Targets.push_back(std::move(t));
    }
    // Only an event that had targets and lost them all is disabled; an event read with none keeps
    // its enabled state.
    if (!owned.empty() && AOut.Targets.empty())
        e.SetEnabled(false);
    e.SetID(-1);
    return true;
}

} // namespace

TImportReadResult ReadGroupImport(const QByteArray &AData, TGroupImportPlan &APlan)
{
    TImportReadResult result;
    // Checked here as well, so any caller's bytes are bounded before the scan; the result is
    // returned without its status set to Ok.
    if (AData.size() > ImportFileLimit) {
        result.ErrorText = u"The file is larger than %1 MiB."_s.arg(ImportFileLimit / (1024 * 1024));
        return result;
    }
    // The document model nests as deep as the file does: the depth is counted before it is built.
    {
        // depth counts the elements open at each start tag: with a limit of N, the start tag at
        // level N+1 ends the scan. A malformed stream simply ends the loop and is reported by
        // setContent below.
        QXmlStreamReader scan(AData);
        int depth = 0;
        while (!scan.atEnd()) {
            const QXmlStreamReader::TokenType token = scan.readNext();
            if (token == QXmlStreamReader::StartElement && ++depth > ImportDepthLimit) {
                result.ErrorText = u"The file nests elements deeper than %1 levels (line %2)."_s.arg(ImportDepthLimit)
                                       .arg(scan.lineNumber());
                return result;
            }
            if (token == QXmlStreamReader::EndElement)
                --depth;
        }
    }
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // setContent fills in the position of the first parse error, which goes into the message.
    if (!doc.setContent(AData, &message, &line, &column)) {
        result.ErrorText =
            u"The file is not a valid XML document (line %1, column %2): %3"_s.arg(line).arg(column).arg(message);
        return result;
    }
    const QDomElement root = doc.documentElement();
    // Only the first Group under a QuintrelScheduler root is read; any other root, or no Group,
    // gives NotAGroupFile without a message.
    const QDomElement group = root.tagName() == u"QuintrelScheduler" ? root.firstChildElement(u"Group"_s)
                                                                      : QDomElement();
    if (group.isNull()) {
        result.Status = TImportReadStatus::NotAGroupFile;
        return result;
    }
    // An empty Name is accepted; only a missing attribute is an error.
    if (!group.hasAttribute(u"Name"_s)) {
        result.ErrorText = u"Group (line %1): the attribute \"Name\" is missing."_s.arg(group.lineNumber());
        return result;
    }
    APlan.FileGroupName = EightBit(group.attribute(u"Name"_s), GroupNameLimit);
    // FileEnabled stays unset when the attribute is absent or not an integer, which leaves the
    // choice to ImportGroup.
    if (const auto enabled = IntAttribute(group, u"Enabled"_s))
        APlan.FileEnabled = *enabled == 1;

    // Devices are read before events, since ReadEvent maps targets by index into APlan.Devices.
    const QList<QDomElement> devices = ListXmlElements(group, {u"Device"_s});
    APlan.Devices.reserve(size_t(devices.size()));
    for (const QDomElement &d : devices)
        APlan.Devices.push_back(ReadDevice(d));

    const QList<QDomElement> events = ListXmlElements(group, {u"Event"_s});
    APlan.Events.reserve(size_t(events.size()));
    for (int i = 0; i < events.size(); ++i) {
        // The slot is added first so that ReadEvent fills it in place; on failure the plan is
        // emptied below.
        APlan.Events.emplace_back();
        QString error;
        if (!ReadEvent(events[i], APlan.Devices, APlan.Events.back(), APlan.DroppedTargets, error)) {
            result.ErrorText = Where(u"Event"_s, i, events[i]) + u": "_s + error;
            // Events and devices are cleared, while FileGroupName, FileEnabled and DroppedTargets
            // keep what was read.
            APlan.Events.clear();
            APlan.Devices.clear();
            return result;
        }
    }
    result.Status = TImportReadStatus::Ok;
    return result;
}

} // namespace GroupExchange
