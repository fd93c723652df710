/*
 * Builds a group's exchange document in memory with QXmlStreamWriter: a QuintrelScheduler root and
 * one Group element, then the group's devices with their defaults, then its events, each in
 * repository order. Events serialize themselves into a scratch DOM element. Its attributes and
 * child elements are then copied out in a fixed order, so the same state gives the same bytes.
 * Every text checked passes through TExportProblem, which remembers the first one holding a
 * control character XML 1.0 cannot carry. The document is still written to its end and then
 * discarded when such a value was found.
 */
#include "data/GroupExport.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "scheduler/EventEntry.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <array>

using namespace Qt::StringLiterals;

namespace GroupExchange {
namespace {

// The event writes itself into a DOM element, whose attributes come back in hash order; the file
// takes them in this order instead.
constexpr std::array<const char16_t *, 24> EventAttributeOrder = {
    u"kind", u"id",   u"enabled",  u"day",  u"startH", u"startM", u"stopH", u"stopM",
    u"CCT",  u"PS",   u"DPS",      u"DPSON", u"DPSPARSE", u"PTYN", u"RT",   u"PTY",
    u"PI",   u"TA",   u"TP",       u"MS",   u"DIMS",   u"DIAH",   u"DICO",  u"DIDS"};


// XML 1.0 cannot carry these control characters, not even as references: a file holding one could
// never be read back, so the export refuses it instead.
bool XmlCanCarry(const QString &AText)
{
    // Tab, line feed and carriage return are the only characters below 0x20 that pass; a text
    // holding character 0x01 fails, while everything from 0x20 up passes.
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            return false;
    }
    return true;
}

// The first value of the document that XML cannot carry, named for the error box.
struct TExportProblem
{
    // Stays empty until the first failing value. Later checks never overwrite it, so the error
    // names the first value checked.
    QString Where;
    void Check(const QString &AElement, const QString &AName, const QString &AText)
    {
        if (Where.isEmpty() && !XmlCanCarry(AText))
            Where = u"%1, %2"_s.arg(AElement, AName);
    }
};

// Attributes named in EventAttributeOrder go first, in that order, and the rest follow sorted by
// name, so the output never depends on the DOM's hash order. Child elements of an event get the
// same treatment through WriteDomChildren.
void WriteAttributesInOrder(QXmlStreamWriter &AXml, const QDomElement &AElement)
{
    const QDomNamedNodeMap attributes = AElement.attributes();
    // Records the names already emitted, so the second pass skips them.
    QStringList written;
    for (const char16_t *name : EventAttributeOrder) {
        const QString key = QString::fromUtf16(name);
        if (AElement.hasAttribute(key)) {
            AXml.writeAttribute(key, AElement.attribute(key));
            written.append(key);
        }
    }
    // Anything the event writes beyond the known set still goes out, in a fixed order.
    QStringList rest;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString key = attributes.item(i).nodeName();
        if (!written.contains(key))
            rest.append(key);
    }
    rest.sort();
    for (const QString &key : std::as_const(rest))
        AXml.writeAttribute(key, AElement.attribute(key));
}

// Recursively copies the child elements with their attributes; only element nodes are visited, so
// DOM text nodes are not copied.
void WriteDomChildren(QXmlStreamWriter &AXml, const QDomElement &AElement)
{
    for (QDomElement child = AElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        AXml.writeStartElement(child.tagName());
        WriteAttributesInOrder(AXml, child);
        WriteDomChildren(AXml, child);
        AXml.writeEndElement();
    }
}

// ADoc only serves to create the element; the element is never appended to it.
void WriteEvent(QXmlStreamWriter &AXml, QDomDocument &ADoc, const TEventEntry &AEvent, TExportProblem &AProblem)
{
    QDomElement element = ADoc.createElement(u"Event"_s);
    AEvent.SaveToXML(element, 1);
    // Only the event element's own attributes are checked, under the name "Event <ID>", and only
    // while no earlier problem is known.
    if (AProblem.Where.isEmpty()) {
        const QString where = u"Event %1"_s.arg(AEvent.ID());
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            AProblem.Check(where, attributes.item(i).nodeName(), attributes.item(i).nodeValue());
    }
    AXml.writeStartElement(u"Event"_s);
    WriteAttributesInOrder(AXml, element);
    WriteDomChildren(AXml, element);
    AXml.writeEndElement();
}

// A parser turns a bare carriage return in element text into a line feed; as a reference it stays.
void WriteTextElement(QXmlStreamWriter &AXml, const QString &AName, const QString &AText)
{
    AXml.writeStartElement(AName);
    // Splitting on CR turns "a", CR, "b" into the parts a and b, written as a, the reference &#13;
    // and b. An empty part writes nothing, so a lone CR becomes just the reference.
    const QStringList parts = AText.split(u'\r');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            AXml.writeEntityReference(u"#13"_s);
        if (!parts[i].isEmpty())
            AXml.writeCharacters(parts[i]);
    }
    AXml.writeEndElement();
}

QString PropText(const TDevConfig *AConfig, qint32 AID, qint32 AGroup)
{
    // A missing config or property gives an empty string; a stored 8-bit text goes through
    // Win1252ToString.
    const TConfigProperty *p = AConfig ? AConfig->PropIG(AID, AGroup) : nullptr;
    return p ? Win1252ToString(p->AsAnsiString()) : QString();
}

qint32 PropInt(const TDevConfig *AConfig, qint32 AID)
{
    // Returns -1 when the config or the property is missing, so a device without a config still
    // writes every number element.
    const TConfigProperty *p = AConfig ? AConfig->PropIG(AID, dcgDefaults) : nullptr;
    return p ? p->AsInteger() : -1;
}

void WriteDefaults(QXmlStreamWriter &AXml, const TDevConfig *AConfig, const QString &AWhere, TExportProblem &AProblem)
{
    AXml.writeStartElement(u"Defaults"_s);
    // Numbers are written as they are; only the text values pass through the control-character
    // check.
    auto number = [&](const QString &AName, TDevConfigPropID AID) {
        AXml.writeTextElement(AName, QString::number(PropInt(AConfig, AID)));
    };
    auto text = [&](const QString &AName, TDevConfigPropID AID) {
        const QString value = PropText(AConfig, AID, dcgDefaults);
        AProblem.Check(AWhere, AName, value);
        WriteTextElement(AXml, AName, value);
    };
    // The order of these calls fixes the file's layout; the reader looks the elements up by name.
    number(u"CCT"_s, dciCCT);
    text(u"PS"_s, dciPS);
    text(u"PTYN"_s, dciPTYN);
    number(u"PTY"_s, dciPTY);
    number(u"PI"_s, dciPI);
    number(u"TA"_s, dciTA);
    number(u"TP"_s, dciTP);
    number(u"MS"_s, dciMS);
    number(u"DIMS"_s, dciDIMS);
    number(u"DIAH"_s, dciDIAH);
    number(u"DICO"_s, dciDICO);
    number(u"DIDS"_s, dciDIDS);
    text(u"DPS"_s, dciDPS);
    number(u"DPSON"_s, dciDPSOn);
    number(u"DPSPARSE"_s, dciDPSParse);

    // One RadioText element per stored radio text, inside a single RT element that is written even
    // when there are none.
    AXml.writeStartElement(u"RT"_s);
    const QList<TRadioText> texts = AConfig ? AConfig->RadioTexts(dcgDefaults) : QList<TRadioText>();
    for (const TRadioText &rt : texts) {
        const auto *data = reinterpret_cast<const char *>(rt.RT.data());
        // The fixed buffer may lack a terminator: qstrnlen stops at the first zero byte or at the
        // buffer's size, whichever comes first.
        const QString text = Win1252ToString(QByteArray(data, qsizetype(qstrnlen(data, rt.RT.size()))));
        AProblem.Check(AWhere, u"RadioText"_s, text);
        AXml.writeStartElement(u"RadioText"_s);
        AXml.writeAttribute(u"Text"_s, text);
        // BufferControl packs Trans in bits 1 to 4 and AB in bit 0: 0x0B gives Trans 5 and AB 1.
        // ReadDefaults packs them back the same way.
        AXml.writeAttribute(u"Trans"_s, QString::number((rt.BufferControl >> 1) & 0x0F));
        AXml.writeAttribute(u"AB"_s, QString::number(rt.BufferControl & 0x01));
        AXml.writeEndElement();
    }
    AXml.writeEndElement(); // RT
    AXml.writeEndElement(); // Defaults
}

void WriteDevice(QXmlStreamWriter &AXml, const TDevicePhysicalDescriptor &ADevice, TExportProblem &AProblem)
{
    // cfg may be null; PropText and WriteDefaults then give empty texts and -1 numbers.
    const TDevConfig *cfg = ADevice.DConfig.get();
    const QString where = u"Device %1"_s.arg(ADevice.ID);
    // The device's texts are checked before its element is written; the document is kept only when
    // every check passes.
    AProblem.Check(where, u"Address"_s, ADevice.IP);
    AProblem.Check(where, u"SiteName"_s, PropText(cfg, dciSiteName, dcgIdentity));
    AProblem.Check(where, u"SN"_s, PropText(cfg, dciSerialNumber, dcgIdentity));
    AXml.writeStartElement(u"Device"_s);
    AXml.writeAttribute(u"ID"_s, QString::number(ADevice.ID));
    AXml.writeAttribute(u"Address"_s, ADevice.IP);
    AXml.writeAttribute(u"Port"_s, QString::number(ADevice.Port));
    AXml.writeAttribute(u"Enabled"_s, ADevice.Enabled ? u"1"_s : u"0"_s);
    AXml.writeAttribute(u"SiteName"_s, PropText(cfg, dciSiteName, dcgIdentity));
    AXml.writeAttribute(u"SN"_s, PropText(cfg, dciSerialNumber, dcgIdentity));
    WriteDefaults(AXml, cfg, where, AProblem);
    AXml.writeEndElement();
}

} // namespace

QString FileFilter()
{
    return u"eXtensible Markup Language (*.xml)"_s;
}

QString SafeFileName(const QString &AText)
{
    // Replaces C0 controls, DEL and the nine characters named in the header one for one, so the
    // length is kept: "A/B:C" becomes "A_B_C".
    QString out = AText;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    return out;
}

QString ProposedFileName(const QString &AGroupName, const QDateTime &ANow, const TFormatLocale &ALocale)
{
    // SafeFileName runs over the whole name, so any character the formatted time brings in is
    // replaced too.
    return SafeFileName(AGroupName + u'_' + FormatDateTimePattern(u"dd_mmm_yyyy_hh_nn"_s, ANow, ALocale) + u".xml"_s);
}

QByteArray ExportGroupDocument(const ICustomDataBaseModule &ARepository, const TGroupDescriptor &AGroup,
                               QString *AError)
{
    // The group name is checked first, so a bad name is reported before any device or event.
    TExportProblem problem;
    problem.Check(u"Group"_s, u"Name"_s, AGroup.Name);
    QByteArray out;
    // The writer appends to out in memory; nothing reaches a file here.
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(u"1.0"_s);
    xml.writeStartElement(u"QuintrelScheduler"_s);
    xml.writeStartElement(u"Group"_s);
    xml.writeAttribute(u"Name"_s, AGroup.Name);
    xml.writeAttribute(u"Enabled"_s, AGroup.Enabled ? u"1"_s : u"0"_s);

    // Devices are matched on GROUPID and all written before the first event; null repository
    // entries are skipped.
    for (int i = 0; i < ARepository.GetDeviceCount(); ++i)
        if (const TDevicePhysicalDescriptor *d = ARepository.GetDevice(i); d && d->GROUPID == AGroup.ID)
            WriteDevice(xml, *d, problem);

    QDomDocument scratch;
    // A negative GID is tested before the unsigned cast, so it cannot wrap onto a large group ID:
    // -1 would otherwise become 4294967295.
    for (int i = 0; i < ARepository.GetEventCount(); ++i)
        if (const TEventEntry *e = ARepository.GetEvent(i); e && e->GID() >= 0 && quint32(e->GID()) == AGroup.ID)
            WriteEvent(xml, scratch, *e, problem);

    xml.writeEndElement(); // Group
    xml.writeEndElement(); // QuintrelScheduler
    xml.writeEndDocument();
    // The whole document is dropped when any value failed the check; AError may be null, and the
    // message is then lost.
    if (!problem.Where.isEmpty()) {
        if (AError)
            *AError = u"%1: the text holds a control character that an XML file cannot carry."_s.arg(problem.Where);
        return QByteArray();
    }
    return out;
}

} // namespace GroupExchange
