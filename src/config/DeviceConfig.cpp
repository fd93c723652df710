#include "config/DeviceConfig.h"

#include "common/CallSign.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"

#include <QtEndian>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {
struct TPropDecl
{
    qint32 ID;
    qint32 Group;
    const char16_t *Name;
};

// The RDS values, in the order both the read-back group and the defaults group declare them.
#define QS_RDS_VALUES(G)                                                                                               \
    {dciDPSDSN, G, u"DPS DSN"}, {dciDPSPSN, G, u"DPS PSN"}, {dciDPSOn, G, u"DPS On"}, {dciDPSParse, G, u"DPS Parse"},  \
        {dciDPS, G, u"DPS"}, {dciCCT, G, u"Character Code Table"}, {dciRadioTexts, G, u"Radio Texts"},                 \
        {dciPTYN, G, u"PTYN"}, {dciPS, G, u"PS"}, {dciTA, G, u"TA"}, {dciTP, G, u"TP"}, {dciPTY, G, u"PTY"},           \
        {dciMS, G, u"MS"}, {dciDIMS, G, u"DI MS"}, {dciDIAH, G, u"DI AH"}, {dciDICO, G, u"DI CO"},                     \
    {                                                                                                                  \
        dciDIDS, G, u"DI DS"                                                                                           \
    }

// Creation order is the stored order of every device configuration; never reorder or insert.
constexpr TPropDecl DevConfigProps[] = {
    {dciFormParameters, dcgForm, u"Form Parameters"},
    {dciSerialNumber, dcgIdentity, u"Serial Number"},
    {dciEncoderType, dcgIdentity, u"Encoder Type"},
    {dciFirmwareVersion, dcgIdentity, u"Firmware Version"},
    {dciHardwareVersion, dcgIdentity, u"Hardware Version"},
    {dciMAC, dcgIdentity, u"MAC"},
    {dciSiteName, dcgIdentity, u"Site Name"},
    {dciDeviceCaps, dcgIdentity, u"Device Caps"},
    {dciPI, dcgIdentity, u"PI"},
    QS_RDS_VALUES(dcgReadBack),
    {dciPI, dcgReadBack, u"PI"},
    QS_RDS_VALUES(dcgDefaults),
    {dciPI, dcgDefaults, u"PI"},
};
#undef QS_RDS_VALUES
static_assert(std::size(DevConfigProps) == 45);

bool IsUnsetInt(qint32 AID)
{
    return AID == dciDPSOn || AID == dciDPSParse || AID == dciCCT || (AID >= dciTA && AID <= dciDIDS);
}

// Leading and trailing spaces and control characters do not count as text.
bool IsBlank(const QByteArray &AText)
{
    for (const char c : AText)
        if (quint8(c) > 0x20)
            return false;
    return true;
}

QString Quoted(const QString &AItem)
{
    bool needs = false;
    for (const QChar c : AItem) {
        if (c.unicode() <= 0x20 || c == u'"' || c == u';') {
            needs = true;
            break;
        }
    }
    if (!needs)
        return AItem;
    QString s = AItem;
    s.replace(u"\""_s, u"\"\""_s);
    return u'"' + s + u'"';
}

QString RadioTextsText(const QByteArray &AData)
{
    QString out;
    const qsizetype n = AData.size() / qsizetype(sizeof(TRadioText));
    for (qsizetype i = 0; i < n; ++i) {
        const char *rec = AData.constData() + i * qsizetype(sizeof(TRadioText));
        const char *text = rec + 1;
        const char *end = static_cast<const char *>(std::memchr(text, 0, 64));
        const QByteArray rt(text, end ? end - text : 64);
        out += u"RT[%1:BC:%2]"_s.arg(i).arg(quint8(rec[0])) + Win1252ToString(rt) + u", "_s;
    }
    return out;
}
} // namespace

QByteArray TFormParameters::ToBytes() const
{
    char b[StoredSize];
    qToLittleEndian<qint32>(X, b);
    qToLittleEndian<qint32>(Y, b + 4);
    qToLittleEndian<qint32>(Width, b + 8);
    qToLittleEndian<qint32>(Height, b + 12);
    b[16] = Maximized ? 1 : 0;
    return QByteArray(b, StoredSize);
}

TFormParameters TFormParameters::FromBytes(const QByteArray &AData)
{
    TFormParameters f;
    if (AData.size() < StoredSize)
        return f;
    char b[StoredSize];
    std::memcpy(b, AData.constData(), StoredSize);
    f.X = qFromLittleEndian<qint32>(b);
    f.Y = qFromLittleEndian<qint32>(b + 4);
    f.Width = qFromLittleEndian<qint32>(b + 8);
    f.Height = qFromLittleEndian<qint32>(b + 12);
    f.Maximized = b[16] != 0;
    return f;
}

QString DefaultValueWarning(TDefaultValueStatus AMember)
{
    switch (AMember) {
    case dvsCCT:
        return u"Warning: Default CCT not set! Will be skipped."_s;
    case dvsPTY:
        return u"Warning: Default PTY not set! Will be skipped."_s;
    case dvsTA:
        return u"Warning: Default TA not set! Will be set OFF."_s;
    case dvsTP:
        return u"Warning: Default TP not set! Will be set OFF."_s;
    case dvsMS:
        return u"Warning: Default MS not set! Will be skipped."_s;
    case dvsDIMS:
        return u"Warning: Default DI MS not set! Will be set to MONO."_s;
    case dvsDIAH:
        return u"Warning: Default DI AH not set! Will be set to NO AH."_s;
    case dvsDICO:
        return u"Warning: Default DI CO not set! Will be set to NOT Compressed."_s;
    case dvsDIDS:
        return u"Warning: Default DI DYNAMIC not set! Will be set to STATIC."_s;
    case dvsPS:
        return u"Warning: Default PS is empty! Will be blanked."_s;
    case dvsPTYN:
        return u"Warning: Default PTYN is empty! Will be blanked."_s;
    case dvsDPSOFF:
        return u"Warning: Default DPS ON not set! DPS will be set OFF."_s;
    case dvsDPSParse:
        return u"Warning: Default DPS Parse not set! DPS will be set OFF."_s;
    case dvsDPSEmpty:
        return u"Warning: Default DPS is empty! Will be set OFF."_s;
    case dvsDPSOverPS:
        return u"Warning: Default DPS overrides Default PS!"_s;
    case dvsPI:
        return u"Warning: Default PI not set! Will be skipped."_s;
    }
    return {};
}

TDevConfig::TDevConfig()
{
    for (const TPropDecl &d : DevConfigProps)
        AddProp(d.ID, QString::fromUtf16(d.Name), d.Group);
    Defaults(-1);
}

void TDevConfig::Defaults(qint32 AGroup)
{
    TCustomConfig::Defaults(AGroup);
    const QByteArray form = TFormParameters().ToBytes();
    for (int i = 0; i < Count(); ++i) {
        TConfigProperty *p = Prop(i);
        if (AGroup != -1 && p->Group() != AGroup)
            continue;
        if (p->ID() == dciPI)
            p->SetAsInteger(0);
        else if (IsUnsetInt(p->ID()))
            p->SetAsInteger(-1);
        else if (p->ID() == dciFormParameters)
            p->SetAsArray(form);
        else
            p->Clear();
    }
}

TDefaultValueStatusSet TDevConfig::CheckDefaults() const
{
    auto intValue = [this](qint32 AID) {
        const TConfigProperty *p = GetPropIG(AID, dcgDefaults);
        return p ? p->AsInteger() : 0;
    };
    auto blank = [this](qint32 AID) {
        const TConfigProperty *p = GetPropIG(AID, dcgDefaults);
        return !p || IsBlank(p->AsAnsiString());
    };
    TDefaultValueStatusSet s;
    const struct
    {
        qint32 ID;
        TDefaultValueStatus Member;
    } unsetChecks[] = {
        {dciCCT, dvsCCT},          {dciPTY, dvsPTY},   {dciTA, dvsTA},     {dciTP, dvsTP},     {dciMS, dvsMS},
        {dciDIMS, dvsDIMS},        {dciDIAH, dvsDIAH}, {dciDICO, dvsDICO}, {dciDIDS, dvsDIDS}, {dciDPSOn, dvsDPSOFF},
        {dciDPSParse, dvsDPSParse}};
    for (const auto &c : unsetChecks)
        if (intValue(c.ID) == -1)
            s.insert(c.Member);
    // Padding PS and PTYN to their 8 characters with spaces cannot make them non-blank.
    if (blank(dciPS))
        s.insert(dvsPS);
    if (blank(dciPTYN))
        s.insert(dvsPTYN);
    const bool dpsBlank = blank(dciDPS);
    if (dpsBlank)
        s.insert(dvsDPSEmpty);
    if (intValue(dciDPSOn) == 1 && !dpsBlank)
        s.insert(dvsDPSOverPS);
    if (intValue(dciPI) <= 0)
        s.insert(dvsPI);
    return s;
}

QString TDevConfig::ToString(qint32 GRPID) const
{
    QStringList items;
    for (int i = 0; i < Count(); ++i) {
        const TConfigProperty *p = Prop(i);
        if (p->Group() != GRPID)
            continue;
        QString value;
        const qint32 id = p->ID();
        if (id == dciPI) {
            const qint32 pi = p->AsInteger();
            const QString call = (pi >= 0 && pi <= 0xFFFF) ? PIToCall(quint16(pi)) : u"----"_s;
            value = QString::number(quint32(pi), 16).toUpper().rightJustified(4, u'0') + u" / "_s + call;
        } else if (IsUnsetInt(id)) {
            value = QString::number(p->AsInteger());
        } else if (id == dciDPS || id == dciPTYN || id == dciPS) {
            value = Win1252ToString(p->AsAnsiString());
        } else if (id == dciRadioTexts) {
            value = RadioTextsText(p->AsArray());
        } else {
            continue;
        }
        items.append(Quoted(p->Name() + u"= "_s + value));
    }
    return items.join(u';');
}

TFormParameters TDevConfig::FormParameters() const
{
    const TConfigProperty *p = GetPropIG(dciFormParameters, dcgForm);
    return p ? TFormParameters::FromBytes(p->AsArray()) : TFormParameters();
}

void TDevConfig::SetFormParameters(const TFormParameters &AValue)
{
    if (TConfigProperty *p = GetPropIG(dciFormParameters, dcgForm))
        p->SetAsArray(AValue.ToBytes());
}

QList<TRadioText> TDevConfig::RadioTexts(qint32 AGroup) const
{
    QList<TRadioText> list;
    const TConfigProperty *p = GetPropIG(dciRadioTexts, AGroup);
    if (!p)
        return list;
    const qsizetype n = p->DataSize() / sizeof(TRadioText);
    list.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 *rec = p->Data() + i * qsizetype(sizeof(TRadioText));
        list[i].BufferControl = rec[0];
        std::memcpy(list[i].RT.data(), rec + 1, list[i].RT.size());
    }
    return list;
}

void TDevConfig::SetRadioTexts(qint32 AGroup, const QList<TRadioText> &AValue)
{
    TConfigProperty *p = GetPropIG(dciRadioTexts, AGroup);
    if (!p)
        return;
    QByteArray bytes(AValue.size() * qsizetype(sizeof(TRadioText)), '\0');
    char *out = bytes.data();
    for (const TRadioText &rt : AValue) {
        *out++ = char(rt.BufferControl);
        std::memcpy(out, rt.RT.data(), rt.RT.size());
        out += rt.RT.size();
    }
    p->SetAsArray(bytes);
}

QString TDevConfig::IdentityText(qint32 AID) const
{
    const TConfigProperty *p = GetPropIG(AID, dcgIdentity);
    if (!p)
        return {};
    QByteArray stored;
    {
        // A copy of its own: a shared buffer would be let go of later, outside the lock.
        std::lock_guard<std::mutex> guard(FIdentityLock);
        stored = QByteArray(reinterpret_cast<const char *>(p->Data()), qsizetype(p->DataSize()));
    }
    return Win1252ToString(stored);
}

QString DeviceDisplayName(const TDevConfig *AConfig, quint32 ADeviceID)
{
    const QString site = AConfig ? AConfig->IdentityText(dciSiteName) : QString();
    return site.isEmpty() ? u"Device"_s + QString::number(ADeviceID) : site;
}

QString DeviceDisplayName(const TDevicePhysicalDescriptor &ADevice)
{
    return DeviceDisplayName(ADevice.DConfig.get(), ADevice.ID);
}
