/*
 * Keeps a bag of configuration properties, each an identifier, group, name, sort index and raw
 * payload, and moves them to and from a little-endian binary stream and an XML form. TCustomConfig
 * owns the properties and keeps its list ordered by sort index through Sort, which each
 * TConfigProperty::SetSortIdx triggers; bulk operations switch sorting off and sort once at the
 * end. Loading only updates properties already present, matched by identifier and group, and a
 * binary stream is parsed completely before any property changes. Saving first puts the list in
 * creation order.
 */
#include "config/CustomConfig.h"

#include "common/XmlValue.h"

#include <QBuffer>
#include <QDomDocument>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// Every property record carries at least ID, SortIdx, NameLen, Group and DataSize.
constexpr qsizetype MinRecordSize = 5 * 4;

// An XML payload size beyond this is taken as a broken file rather than allocated.
constexpr qint64 MaxXmlPayload = 16 * 1024 * 1024;

void AppendInt32(QByteArray &AOut, quint32 AValue)
{
    char b[4];
    qToLittleEndian<quint32>(AValue, b);
    AOut.append(b, 4);
}

// Bounds-checked reader over the bytes of a stream; every read fails once the data runs out.
class TByteReader
{
public:
    // A null data pointer counts as zero bytes, so every read fails instead of touching memory.
    TByteReader(const char *AData, qsizetype ASize) : FData(AData), FLeft(AData ? ASize : 0) {}

    bool Int32(quint32 &AValue)
    {
        if (FLeft < 4)
            return false;
        AValue = qFromLittleEndian<quint32>(FData);
        Skip(4);
        return true;
    }
    bool Int32(qint32 &AValue)
    {
        quint32 v;
        if (!Int32(v))
            return false;
        AValue = qint32(v);
        return true;
    }
    bool Bytes(quint32 ACount, const char *&APtr)
    {
        if (qint64(ACount) > qint64(FLeft))
            return false;
        APtr = FData;
        Skip(ACount);
        return true;
    }
    qsizetype Left() const { return FLeft; }

private:
    void Skip(qsizetype ACount)
    {
        FData += ACount;
        FLeft -= ACount;
    }

    const char *FData;
    qsizetype FLeft;
};

// Pointers into the buffer being parsed; valid only while that buffer is, and used only within
// LoadBytes.
struct TRecordView
{
    qint32 ID = 0;
    qint32 SortIdx = 0;
    qint32 Group = 0;
    const char *Name = nullptr;
    quint32 NameLen = 0;
    const char *Data = nullptr;
    quint32 DataSize = 0;
};

// Checks the whole stream before anything is applied, so a broken one changes nothing.
bool ParseStream(const char *AData, qsizetype ASize, qint32 &ABagID, std::vector<TRecordView> &ARecords,
                 qsizetype &AConsumed)
{
    // Layout: bag ID and record count, then per record ID, sort index, name byte length, the
    // UTF-16LE name, group, payload size and payload, every number 32-bit little-endian.
    TByteReader r(AData, ASize);
    quint32 count;
    if (!r.Int32(ABagID) || !r.Int32(count))
        return false;
    // Each record needs at least 20 bytes, so with 100 bytes left at most 5 records may be
    // announced; this bounds the resize below.
    if (qint64(count) > qint64(r.Left() / MinRecordSize))
        return false;
    ARecords.resize(count);
    for (TRecordView &rec : ARecords) {
        qint32 nameLen;
        if (!r.Int32(rec.ID) || !r.Int32(rec.SortIdx) || !r.Int32(nameLen))
            return false;
        // Names are UTF-16: a negative or odd byte count cannot come from a writer of this format.
        if (nameLen < 0 || (nameLen & 1) != 0)
            return false;
        rec.NameLen = quint32(nameLen);
        if (rec.NameLen > 0 && !r.Bytes(rec.NameLen, rec.Name))
            return false;
        // DataSize is read unsigned: a negative stored value becomes a huge count that Bytes
        // refuses.
        if (!r.Int32(rec.Group) || !r.Int32(rec.DataSize))
            return false;
        if (rec.DataSize > 0 && !r.Bytes(rec.DataSize, rec.Data))
            return false;
    }
    // Bytes after the last record are not part of this bag; AConsumed tells a stream reader where
    // the bag ended.
    AConsumed = ASize - r.Left();
    return true;
}

bool SameName(const QString &AName, const char *AUtf16LE, quint32 ALen)
{
    // ALen is even, since ParseStream refuses odd lengths, so n is the exact character count; the
    // comparison runs in place without decoding.
    const qsizetype n = ALen / 2;
    if (AName.size() != n)
        return false;
    const QChar *c = AName.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (c[i].unicode() != qFromLittleEndian<quint16>(AUtf16LE + 2 * i))
            return false;
    return true;
}

QString DecodeName(const char *AUtf16LE, quint32 ALen)
{
    const qsizetype n = ALen / 2;
    QString s(n, Qt::Uninitialized);
    QChar *c = s.data();
    for (qsizetype i = 0; i < n; ++i)
        c[i] = QChar(qFromLittleEndian<quint16>(AUtf16LE + 2 * i));
    return s;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::optional<qint32> ToInt(const TXmlValue &AValue)
{
    if (!AValue.valid())
        return std::nullopt;
    bool ok = false;
    // A valid integer value's text is plain decimal, and toInt fails beyond 32 bits, so such a
    // field counts as absent; "$10" arrives as "16" and gives 16.
    const qint32 v = AValue.Text.toInt(&ok);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

std::optional<QString> ToText(const TXmlValue &AValue)
{
    return AValue.valid() ? std::optional<QString>(AValue.Text) : std::nullopt;
}

void AppendTextElement(QDomElement &AParent, const QString &AName, const QString &AText)
{
    QDomDocument doc = AParent.ownerDocument();
    QDomElement e = doc.createElement(AName);
    if (!AText.isEmpty())
        e.appendChild(doc.createTextNode(AText));
    AParent.appendChild(e);
}

QString HexText(const QByteArray &AData)
{
    return QString::fromLatin1(AData.toHex().toUpper());
}

// What one "Prop" element says; absent fields stay empty.
struct TXmlPropFields
{
    std::optional<qint32> ID;
    std::optional<qint32> SortIdx;
    std::optional<qint32> Group;
    std::optional<QString> Name;
    QByteArray Payload;
};

// Attribute "kind" 0 means child elements for each field, 1 means attributes on the element with
// the size on its "data" child; a missing or other kind refuses the element.
bool ReadPropElement(const QDomElement &AElement, TXmlPropFields &AFields)
{
    const std::optional<qint32> kind = ToInt(ReadXmlAttribute(AElement, u"kind"_s, xvkInteger));
    if (!kind || (*kind != 0 && *kind != 1))
        return false;
    const bool elements = *kind == 0;
    auto intField = [&](const QString &AName) {
        return ToInt(elements ? ReadXmlElement(AElement, {AName}, 0, xvkInteger)
                              : ReadXmlAttribute(AElement, AName, xvkInteger));
    };
    AFields.ID = intField(u"id"_s);
    AFields.SortIdx = intField(u"sidx"_s);
    AFields.Group = intField(u"group"_s);
    AFields.Name = ToText(elements ? ReadXmlElement(AElement, {u"name"_s}, 0, xvkText)
                                   : ReadXmlAttribute(AElement, u"name"_s, xvkText));

    const QDomElement dataElement = AElement.firstChildElement(u"data"_s);
    std::optional<qint32> ds;
    if (elements)
        ds = intField(u"ds"_s);
    else if (!dataElement.isNull())
        ds = ToInt(ReadXmlAttribute(dataElement, u"ds"_s, xvkInteger));
    // A missing or unreadable size counts as 0, giving an empty payload even when "data" holds
    // text.
    const qint64 size = ds.value_or(0);
    if (size < 0 || size > MaxXmlPayload)
        return false;

    AFields.Payload.clear();
    if (dataElement.isNull() || size == 0)
        return true;
    const QString text = ReadXmlElement(AElement, {u"data"_s}, 0, xvkText).Text;
    AFields.Payload = QByteArray(qsizetype(size), '\0');
    // The payload has exactly ds bytes; hex pairs fill it up to the text's length and the rest
    // stays zero. Example: ds 3 with text "0AZZ" gives 0x0A, 0x00 for the bad pair, 0x00 for the
    // missing one.
    const qsizetype pairs = std::min<qsizetype>(qsizetype(size), text.size() / 2);
    char *out = AFields.Payload.data();
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        out[i] = (hi < 0 || lo < 0) ? '\0' : char(hi * 16 + lo);
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TConfigProperty

TConfigProperty::TConfigProperty(TCustomConfig *AOwner, qint32 CrOrd, qint32 AID, const QString &AName, qint32 AGroup)
    : FOwner(AOwner), FName(AName), FID(AID), FGroup(AGroup), FCreateOrder(CrOrd)
{
}

// Null rather than a pointer into an empty buffer when there is no payload.
const quint8 *TConfigProperty::Data() const
{
    return FData.isEmpty() ? nullptr : reinterpret_cast<const quint8 *>(FData.constData());
}

void TConfigProperty::SetSortIdx(qint32 AValue)
{
    // An unchanged index skips the re-sort; any change re-sorts the owner's whole list unless the
    // owner has sorting switched off.
    if (AValue == FSortIdx)
        return;
    FSortIdx = AValue;
    if (FOwner)
        FOwner->Sort();
}

void TConfigProperty::Clear()
{
    FData = QByteArray();
}

void TConfigProperty::Store(const void *AData, quint32 ADataSize)
{
    // A null pointer or zero size empties the property instead of storing zero bytes.
    if (!AData || ADataSize == 0) {
        Clear();
        return;
    }
    // Reloading a bag mostly rewrites payloads of the same size; reuse the buffer then.
    if (FData.size() == qsizetype(ADataSize)) {
        std::memcpy(FData.data(), AData, ADataSize);
        return;
    }
    FData = QByteArray(static_cast<const char *>(AData), qsizetype(ADataSize));
}

void TConfigProperty::Assign(const TConfigProperty *CP)
{
    if (!CP || CP == this)
        return;
    // Identifier, owner and creation order stay this property's own; only name, group, sort index
    // and payload are copied, and the owner is not re-sorted.
    FName = CP->FName;
    FGroup = CP->FGroup;
    FSortIdx = CP->FSortIdx;
    FData = CP->FData;
}

quint8 TConfigProperty::AsByte() const
{
    // The typed getters read the leading bytes little-endian and give 0 when the payload is
    // shorter than the type: a 3-byte payload reads as AsInteger 0.
    return FData.size() >= 1 ? quint8(FData[0]) : 0;
}

void TConfigProperty::SetAsByte(quint8 AValue)
{
    Store(&AValue, 1);
}

quint16 TConfigProperty::AsWord() const
{
    return FData.size() >= 2 ? qFromLittleEndian<quint16>(FData.constData()) : 0;
}

void TConfigProperty::SetAsWord(quint16 AValue)
{
    char b[2];
    qToLittleEndian<quint16>(AValue, b);
    Store(b, 2);
}

qint32 TConfigProperty::AsInteger() const
{
    return FData.size() >= 4 ? qFromLittleEndian<qint32>(FData.constData()) : 0;
}

void TConfigProperty::SetAsInteger(qint32 AValue)
{
    char b[4];
    qToLittleEndian<qint32>(AValue, b);
    Store(b, 4);
}

void TConfigProperty::SetAsArray(const QByteArray &AValue)
{
    if (AValue.isEmpty())
        Clear();
    else
        FData = AValue;
}

QString TConfigProperty::AsString() const
{
    // The payload is read as UTF-16LE and an odd trailing byte is dropped: 5 bytes give two
    // characters.
    return DecodeName(FData.constData(), quint32(FData.size()) & ~1u);
}

void TConfigProperty::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    // UTF-16LE without terminator, the same encoding the stream uses for names.
    QByteArray bytes(AValue.size() * 2, Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < AValue.size(); ++i)
        qToLittleEndian<quint16>(AValue[i].unicode(), out + 2 * i);
    FData = bytes;
}

std::unique_ptr<QBuffer> TConfigProperty::AsMemoryStream() const
{
    auto stream = std::make_unique<QBuffer>();
    // Only payloads of at least 4 bytes are copied in; a shorter one yields an empty buffer. The
    // caller owns the buffer, open read-write at position 0.
    if (FData.size() >= 4)
        stream->setData(FData);
    stream->open(QIODevice::ReadWrite);
    return stream;
}

void TConfigProperty::SetAsMemoryStream(QIODevice *AStream)
{
    if (!AStream)
        return;
    // A QBuffer gives its whole content whatever its position; a sequential device gives what
    // remains to be read; a seekable one is read from the start and returned to its old position.
    if (auto *buffer = qobject_cast<QBuffer *>(AStream)) {
        SetAsArray(buffer->data());
        return;
    }
    if (AStream->isSequential()) {
        SetAsArray(AStream->readAll());
        return;
    }
    const qint64 pos = AStream->pos();
    AStream->seek(0);
    SetAsArray(AStream->readAll());
    AStream->seek(pos);
}

void TConfigProperty::AppendTo(QByteArray &AOut) const
{
    // The record as ParseStream reads it. Example: name "Ab" with a 3-byte payload takes 20 + 4 +
    // 3 = 27 bytes.
    AppendInt32(AOut, quint32(FID));
    AppendInt32(AOut, quint32(FSortIdx));
    AppendInt32(AOut, quint32(FName.size() * 2));
    for (const QChar c : FName) {
        char b[2];
        qToLittleEndian<quint16>(c.unicode(), b);
        AOut.append(b, 2);
    }
    AppendInt32(AOut, quint32(FGroup));
    AppendInt32(AOut, quint32(FData.size()));
    AOut.append(FData);
}

void TConfigProperty::SaveToStream(QIODevice &AStream) const
{
    QByteArray bytes;
    AppendTo(bytes);
    AStream.write(bytes);
}

void TConfigProperty::SaveToXML(QDomElement &RootNode, int Kind) const
{
    const QString hex = HexText(FData);
    // Kind 1 writes the fields as attributes and the size on the "data" child; any other Kind
    // writes child elements. Both give the payload as upper-case hex, two digits per byte.
    if (Kind == 1) {
        RootNode.setAttribute(u"kind"_s, u"1"_s);
        RootNode.setAttribute(u"id"_s, QString::number(FID));
        RootNode.setAttribute(u"sidx"_s, QString::number(FSortIdx));
        RootNode.setAttribute(u"name"_s, FName);
        RootNode.setAttribute(u"group"_s, QString::number(FGroup));
        QDomDocument doc = RootNode.ownerDocument();
        QDomElement data = doc.createElement(u"data"_s);
        data.setAttribute(u"ds"_s, QString::number(FData.size()));
        if (!hex.isEmpty())
            data.appendChild(doc.createTextNode(hex));
        RootNode.appendChild(data);
        return;
    }
    RootNode.setAttribute(u"kind"_s, u"0"_s);
    AppendTextElement(RootNode, u"id"_s, QString::number(FID));
    AppendTextElement(RootNode, u"sidx"_s, QString::number(FSortIdx));
    AppendTextElement(RootNode, u"name"_s, FName);
    AppendTextElement(RootNode, u"group"_s, QString::number(FGroup));
    AppendTextElement(RootNode, u"ds"_s, QString::number(FData.size()));
    AppendTextElement(RootNode, u"data"_s, hex);
}

bool TConfigProperty::LoadFromXML(const QDomElement &RootNode)
{
    TXmlPropFields f;
    if (!ReadPropElement(RootNode, f))
        return false;
    // Fields absent from the element keep their values, the identifier included; the payload is
    // always replaced, by empty bytes when the element has none.
    FID = f.ID.value_or(FID);
    FSortIdx = f.SortIdx.value_or(FSortIdx);
    FGroup = f.Group.value_or(FGroup);
    if (f.Name)
        FName = *f.Name;
    FData = f.Payload;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// TCustomConfig

TCustomConfig::TCustomConfig() = default;

TCustomConfig::~TCustomConfig() = default;

TConfigProperty *TCustomConfig::GetProp(int index) const
{
    return (index >= 0 && index < Count()) ? FProps[size_t(index)].get() : nullptr;
}

TConfigProperty *TCustomConfig::GetPropI(qint32 index) const
{
    // The first match in list order; when one identifier lives in several groups, the later ones
    // are not reached this way.
    for (const auto &p : FProps)
        if (p->FID == index)
            return p.get();
    return nullptr;
}

TConfigProperty *TCustomConfig::GetPropIG(qint32 propID, qint32 groupID) const
{
    for (const auto &p : FProps)
        if (p->FID == propID && p->FGroup == groupID)
            return p.get();
    return nullptr;
}

TConfigProperty *TCustomConfig::GetPropS(const QString &index) const
{
    // Names match without regard to case: "Volume" finds "VOLUME".
    const QString key = index.toUpper();
    for (const auto &p : FProps)
        if (p->FName.size() == key.size() && p->FName.toUpper() == key)
            return p.get();
    return nullptr;
}

int TCustomConfig::IndexOf(const TConfigProperty *AProp) const
{
    for (size_t i = 0; i < FProps.size(); ++i)
        if (FProps[i].get() == AProp)
            return int(i);
    return -1;
}

void TCustomConfig::Clear()
{
    FProps.clear();
}

TConfigProperty *TCustomConfig::AddProp(qint32 AID, const QString &AName, qint32 AGroup)
{
    // An existing identifier and group pair is returned unchanged; its name is not set to AName.
    if (TConfigProperty *existing = GetPropIG(AID, AGroup))
        return existing;
    // The creation order is the count before insertion and the sort index the count after, so the
    // first property of an empty bag gets 0 and 1.
    FProps.push_back(std::make_unique<TConfigProperty>(this, Count(), AID, AName, AGroup));
    TConfigProperty *p = FProps.back().get();
    p->SetSortIdx(Count());
    return p;
}

TConfigProperty *TCustomConfig::AssignProp(const TConfigProperty *ACP)
{
    if (!ACP)
        return nullptr;
    // Only an existing property with the same identifier and group is updated; otherwise null, and
    // nothing is added.
    TConfigProperty *p = GetPropIG(ACP->FID, ACP->FGroup);
    if (p)
        p->Assign(ACP);
    return p;
}

void TCustomConfig::Exchange(TConfigProperty *Prop1, TConfigProperty *Prop2)
{
    if (Prop1 == Prop2)
        return;
    const int i1 = IndexOf(Prop1);
    const int i2 = IndexOf(Prop2);
    if (i1 < 0 || i2 < 0)
        return;
    // Slots are swapped first and sort indexes after, so the two properties trade both place and
    // index; each SetSortIdx still re-sorts while sorting is on.
    std::swap(FProps[size_t(i1)], FProps[size_t(i2)]);
    const qint32 k1 = Prop1->FSortIdx;
    const qint32 k2 = Prop2->FSortIdx;
    Prop1->SetSortIdx(k2);
    Prop2->SetSortIdx(k1);
}

void TCustomConfig::Assign(const TCustomConfig *CC)
{
    if (!CC || CC == this)
        return;
    FSortEnabled = false; // one sort at the end instead of one per added property
    // AddProp returns an existing pair or adds a new one; properties found only in this bag stay.
    for (const auto &src : CC->FProps)
        AddProp(src->FID, src->FName, src->FGroup)->Assign(src.get());
    FSortEnabled = true;
    Sort();
}

void TCustomConfig::Defaults(qint32 AGroup)
{
    FSortEnabled = false;
    // AGroup -1 resets every group; each affected property's creation order becomes its sort
    // index.
    for (const auto &p : FProps)
        if (AGroup == -1 || p->FGroup == AGroup)
            p->SetSortIdx(p->FCreateOrder);
    FSortEnabled = true;
    Sort();
}

void TCustomConfig::Sort()
{
    if (!FSortEnabled)
        return;
    auto bySortIdx = [](const auto &a, const auto &b) { return a->FSortIdx < b->FSortIdx; };
    // The check skips the work on a list already in order; the stable sort keeps equal indexes in
    // their current order.
    if (!std::is_sorted(FProps.begin(), FProps.end(), bySortIdx))
        std::stable_sort(FProps.begin(), FProps.end(), bySortIdx);
}

void TCustomConfig::OrderByCreation()
{
    auto byCreation = [](const auto &a, const auto &b) { return a->FCreateOrder < b->FCreateOrder; };
    if (!std::is_sorted(FProps.begin(), FProps.end(), byCreation))
        std::stable_sort(FProps.begin(), FProps.end(), byCreation);
}

QByteArray TCustomConfig::SaveTo()
{
    // The list stays in creation order afterwards, not by sort index, until the next Sort.
    OrderByCreation();
    qsizetype size = 8;
    for (const auto &p : FProps)
        size += MinRecordSize + p->FName.size() * 2 + p->FData.size();
    QByteArray out;
    out.reserve(size);
    AppendInt32(out, quint32(FID));
    AppendInt32(out, quint32(FProps.size()));
    for (const auto &p : FProps)
        p->AppendTo(out);
    return out;
}

void TCustomConfig::SaveToStream(QIODevice &AStream)
{
    AStream.write(SaveTo());
}

bool TCustomConfig::LoadFrom(const char *AData, qsizetype ADataSize)
{
    qsizetype consumed = 0;
    return LoadBytes(AData, ADataSize, consumed);
}

bool TCustomConfig::LoadFromStream(QIODevice &AStream)
{
    if (!AStream.isReadable())
        return false;
    // Peek leaves the device unread, so a stream that fails to parse is not consumed; on success
    // only the bag's bytes are skipped and anything after them stays for the next reader.
    const QByteArray bytes = AStream.peek(AStream.bytesAvailable());
    qsizetype consumed = 0;
    if (!LoadBytes(bytes.constData(), bytes.size(), consumed))
        return false;
    AStream.skip(consumed);
    return true;
}

bool TCustomConfig::LoadBytes(const char *AData, qsizetype ADataSize, qsizetype &AConsumed)
{
    qint32 bagID = 0;
    std::vector<TRecordView> records;
    if (!ParseStream(AData, ADataSize, bagID, records, AConsumed))
        return false;
    FID = bagID;
    for (const TRecordView &rec : records) {
        // Records without a matching identifier and group are skipped; a stream never adds
        // properties.
        TConfigProperty *p = GetPropIG(rec.ID, rec.Group);
        if (!p)
            continue;
        if (!SameName(p->FName, rec.Name, rec.NameLen))
            p->FName = DecodeName(rec.Name, rec.NameLen);
        // Set directly instead of through SetSortIdx, so the list is sorted once after all
        // records.
        p->FSortIdx = rec.SortIdx;
        p->Store(rec.Data, rec.DataSize);
    }
    Sort();
    return true;
}

void TCustomConfig::SaveToXML(QDomElement &RootNode, int Kind)
{
    OrderByCreation();
    // Kind 1 writes id and count as attributes, any other Kind as child elements, and each
    // property gets the same choice.
    const bool attributes = Kind == 1;
    QDomDocument doc = RootNode.ownerDocument();
    if (attributes) {
        RootNode.setAttribute(u"kind"_s, u"1"_s);
        RootNode.setAttribute(u"id"_s, QString::number(FID));
        RootNode.setAttribute(u"count"_s, QString::number(Count()));
    } else {
        RootNode.setAttribute(u"kind"_s, u"0"_s);
        AppendTextElement(RootNode, u"id"_s, QString::number(FID));
        AppendTextElement(RootNode, u"count"_s, QString::number(Count()));
    }
    QDomElement props = doc.createElement(u"Props"_s);
    for (const auto &p : FProps) {
        QDomElement e = doc.createElement(u"Prop"_s);
        p->SaveToXML(e, attributes ? 1 : 0);
        props.appendChild(e);
    }
    RootNode.appendChild(props);
}

bool TCustomConfig::LoadFromXML(const QDomElement &RootNode, const TOnConfigPropAddEvent &OnAdd)
{
    const std::optional<qint32> kind = ToInt(ReadXmlAttribute(RootNode, u"kind"_s, xvkInteger));
    if (!kind || (*kind != 0 && *kind != 1))
        return false;
    const bool elements = *kind == 0;
    auto intField = [&](const QString &AName) {
        return ToInt(elements ? ReadXmlElement(RootNode, {AName}, 0, xvkInteger)
                              : ReadXmlAttribute(RootNode, AName, xvkInteger));
    };
    // A missing id keeps the bag's own; a missing or non-positive count reads nothing and still
    // succeeds.
    if (const std::optional<qint32> id = intField(u"id"_s))
        FID = *id;
    const qint32 count = intField(u"count"_s).value_or(0);
    if (count <= 0)
        return true;

    // Listing the elements once keeps a large "count" from costing a search per index; a count
    // above the number of elements simply ends early.
    const QList<QDomElement> elems = ListXmlElements(RootNode, {u"Props"_s, u"Prop"_s});
    const qsizetype n = std::min<qsizetype>(count, elems.size());
    for (qsizetype i = 0; i < n; ++i) {
        TXmlPropFields f;
        // An element that fails to read or lacks an identifier is skipped, not an error; so is one
        // whose property the bag lacks.
        if (!ReadPropElement(elems[i], f) || !f.ID)
            continue;
        // One identifier may live in several groups, so the group decides whenever it is given.
        TConfigProperty *target = f.Group ? GetPropIG(*f.ID, *f.Group) : GetPropI(*f.ID);
        if (!target)
            continue;
        // Fields the element lacks keep the bag's values, so a short element cannot move a
        // property into group -1 or wipe its name.
        TConfigProperty temp(this, Count(), *f.ID, f.Name.value_or(target->FName), f.Group.value_or(target->FGroup));
        temp.FSortIdx = f.SortIdx.value_or(target->FSortIdx);
        temp.FData = f.Payload;
        // The temporary built above carries the merged fields to OnAdd, which may change them or
        // clear canAdd to drop the element; Assign then copies them into the target, whose
        // identifier stays its own.
        bool canAdd = true;
        if (OnAdd)
            OnAdd(this, &temp, canAdd);
        if (canAdd)
            target->Assign(&temp);
    }
    Sort();
    return true;
}
