#include "scheduler/EventEntry.h"

#include "common/Common.h"
#include "common/RdsText.h"
#include "common/XmlValue.h"
#include "config/RdsValues.h"
#include "scheduler/Scheduler.h"

#include <QDomDocument>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------------
// Times

namespace EventTime {
namespace {
constexpr qint64 MSecsPerDay = qint64(SecsPerDay) * 1000;
constexpr int EpochWeekday = 5; // 30 December 1899 was a Saturday
} // namespace

double FromSeconds(int ASecondOfDay)
{
    return double(ASecondOfDay) / SecsPerDay;
}

double Encode(int AHour, int AMinute, int ASecond)
{
    return FromSeconds(AHour * 3600 + AMinute * 60 + ASecond);
}

int SecondOfDay(double ADateTime)
{
    if (!std::isfinite(ADateTime))
        return 0;
    double whole = 0;
    const double fraction = std::fabs(std::modf(ADateTime, &whole));
    // A fraction a hair below 1 rounds up to the next midnight.
    const qint64 msecs = qint64(std::llround(fraction * double(MSecsPerDay))) % MSecsPerDay;
    return int(msecs / 1000);
}

int Weekday(double ADateTime)
{
    if (!std::isfinite(ADateTime) || std::fabs(ADateTime) > 1e9)
        return 0;
    const qint64 day = qint64(std::trunc(ADateTime));
    return int(((day + EpochWeekday) % 7 + 7) % 7);
}

QString TimeText(double ADateTime)
{
    const int s = SecondOfDay(ADateTime);
    return u"%1:%2:%3"_s.arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace EventTime

// ---------------------------------------------------------------------------------------------
// Display names

namespace {
QString NameOf(int AValue, std::initializer_list<const char *> ANames)
{
    if (AValue >= 0 && AValue < int(ANames.size()))
        return QLatin1String(ANames.begin()[AValue]);
    return QString::number(AValue);
}
} // namespace

// clang-format off
const std::array<const char *, 32> PTY_RDS_NAMES = {
    /*  0 */ "None", "News", "Current Affairs", "Information",
    /*  4 */ "Sport", "Education", "Drama", "Culture",
    /*  8 */ "Science", "Varied", "Pop Music", "Rock Music",
    /* 12 */ "Easy Listening", "Light Classical", "Serious Classical", "Other Music",
    /* 16 */ "Weather", "Finance", "Children's Progs", "Social Affairs",
    /* 20 */ "Religion", "Phone In", "Travel", "Leisure",
    /* 24 */ "Jazz Music", "Country Music", "National Music", "Oldies Music",
    /* 28 */ "Folk Music", "Documentary", "Alarm Test", "Alarm",
};

const std::array<const char *, 32> PTY_RBDS_NAMES = {
    /*  0 */ "None", "News", "Information", "Sports",
    /*  4 */ "Talk", "Rock", "Classic Rock", "Adult Hits",
    /*  8 */ "Soft Rock", "Top 40", "Country", "Oldies",
    /* 12 */ "Soft", "Nostalgia", "Jazz", "Classical",
    /* 16 */ "Rhythm and Blues", "Soft R & B", "Foreign Language", "Religious Music",
    /* 20 */ "Religious Talk", "Personality", "Public", "College",
    /* 24 */ "Unassigned", "Unassigned", "Unassigned", "Unassigned",
    /* 28 */ "Unassigned", "Weather", "Emergency Test", "Emergency",
};
// clang-format on

QString CCTName(int AValue)
{
    return NameOf(AValue, {"Default", "G0", "G1", "G2"});
}
QString OnOffName(int AValue)
{
    return NameOf(AValue, {"OFF", "ON"});
}
QString MSName(int AValue)
{
    return NameOf(AValue, {"SPEECH", "MUSIC"});
}
QString DIMSName(int AValue)
{
    return NameOf(AValue, {"Mono", "Stereo"});
}
QString DIAHName(int AValue)
{
    return NameOf(AValue, {"No Artificial Head", "Artificial Head"});
}
QString DICOName(int AValue)
{
    return NameOf(AValue, {"Not Compressed", "Compressed"});
}
QString DIDSName(int AValue)
{
    return NameOf(AValue, {"Static", "Dynamic"});
}

QString DPSParseName(int AValue)
{
    return NameOf(AValue, {"words centered", "1 char", "2 chars", "3 chars", "4 chars", "5 chars", "6 chars", "7 chars",
                           "8 chars", "words left justified"});
}

QString PTYNameRDS(int APTY)
{
    return APTY >= 0 && APTY < 32 ? QLatin1String(PTY_RDS_NAMES[APTY]) : QString::number(APTY);
}

QString PTYNameRBDS(int APTY)
{
    return APTY >= 0 && APTY < 32 ? QLatin1String(PTY_RBDS_NAMES[APTY]) : QString::number(APTY);
}

// ---------------------------------------------------------------------------------------------
// Text helpers

namespace {
// Bytes of a fixed-width field up to the first zero byte.
template <std::size_t N> QByteArray FieldBytes(const std::array<quint8, N> &AField)
{
    const auto *data = reinterpret_cast<const char *>(AField.data());
    return QByteArray(data, qsizetype(qstrnlen(data, N)));
}

template <std::size_t N> QString RdsField(const std::array<quint8, N> &AField, quint8 ACCT)
{
    return RdsCodesToText(FieldBytes(AField), ACCT);
}

// Spaces over the full width, then as many bytes of the text as fit.
template <std::size_t N> void SetPaddedField(std::array<quint8, N> &AField, const QByteArray &ABytes)
{
    AField.fill(' ');
    std::memcpy(AField.data(), ABytes.constData(), std::min<std::size_t>(N, std::size_t(ABytes.size())));
}

// Spaces and control characters, as the checks and the log line see them.
bool IsBlankChar(QChar c)
{
    return c.unicode() <= 0x20;
}

// An item with a blank, ";" or a double quote is quoted, inner quotes doubled.
QString QuoteItem(const QString &AItem)
{
    const bool needsQuotes =
        std::any_of(AItem.cbegin(), AItem.cend(), [](QChar c) { return IsBlankChar(c) || c == u';' || c == u'"'; });
    if (!needsQuotes)
        return AItem;
    QString quoted = AItem;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TEventEntry

TEventEntry::TEventEntry(TEventScheduler *AOwner, qint32 AID) : FStart(0.0), FStop(EventTime::FromSeconds(30)), FID(AID)
{
    if (AOwner)
        AOwner->AddEvent(this);
}

TEventEntry::~TEventEntry()
{
    if (FOwner)
        FOwner->RemoveEvent(this);
}

void TEventEntry::Changed()
{
    if (FOwner)
        FOwner->ItemChanged(this);
}

void TEventEntry::SetStartTime(double ATime)
{
    const int y = EventTime::SecondOfDay(ATime) / 60 * 60;
    if (y == EventTime::SecondOfDay(FStart))
        return;
    FStart = EventTime::FromSeconds(y);
    NormalizeTimes();
    Changed();
}

void TEventEntry::SetStopTime(double ATime)
{
    const int y = EventTime::SecondOfDay(ATime) / 60 * 60 + 30;
    if (y == EventTime::SecondOfDay(FStop))
        return;
    FStop = ATime;
    NormalizeTimes();
    Changed();
}

void TEventEntry::NormalizeTimes()
{
    auto normalize = [this] {
        FStart = EventTime::FromSeconds(EventTime::SecondOfDay(FStart) / 60 * 60);
        FStop = EventTime::FromSeconds(EventTime::SecondOfDay(FStop) / 60 * 60 + 30);
    };
    normalize();
    if (FStart > FStop) {
        std::swap(FStart, FStop);
        normalize();
    }
}

void TEventEntry::SetOwner(TEventScheduler *AOwner)
{
    if (AOwner == FOwner)
        return;
    TEventScheduler *previous = FOwner;
    FOwner = AOwner;
    if (previous)
        previous->RemoveEvent(this);
    if (AOwner)
        AOwner->AddEvent(this);
}

void TEventEntry::SetDay(quint8 ADay)
{
    if (ADay > 6 || ADay == FDay)
        return;
    FDay = ADay;
    Changed();
}

void TEventEntry::SetGID(qint32 AGID)
{
    if (AGID == FGroupID)
        return;
    FGroupID = AGID;
    Changed();
}

void TEventEntry::SetEnabled(bool AEnabled)
{
    if (AEnabled == FEnabled)
        return;
    FEnabled = AEnabled;
    Changed();
}

QString TEventEntry::_PS() const
{
    return RdsField(FPS, FCCT);
}
QString TEventEntry::_DPS() const
{
    return RdsField(FDPS, FCCT);
}
QString TEventEntry::_PTYN() const
{
    return RdsField(FPTYN, FCCT);
}
QString TEventEntry::_RT() const
{
    return RdsField(FRT.RT, FCCT);
}

TEventTarget *TEventEntry::Target(int AIndex) const
{
    return AIndex >= 0 && AIndex < FTargets.size() ? FTargets.at(AIndex) : nullptr;
}

TEventTarget *TEventEntry::TargetDID(qint32 ADID) const
{
    for (TEventTarget *target : FTargets)
        if (target->FDPDID == ADID)
            return target;
    return nullptr;
}

void TEventEntry::AddTarget(TEventTarget *ATarget)
{
    if (ATarget && !FTargets.contains(ATarget))
        FTargets.append(ATarget);
    Changed();
}

void TEventEntry::RemoveTarget(TEventTarget *ATarget)
{
    FTargets.removeOne(ATarget);
    Changed();
}

TEventEntryStatusSet TEventEntry::Check() const
{
    TEventEntryStatusSet result;
    if (RdsTrimmed(_PS()).isEmpty())
        result |= eesEmptyPS;
    if (RdsTrimmed(_PTYN()).isEmpty())
        result |= eesEmptyPTYN;
    if (RdsTrimmed(_RT()).isEmpty())
        result |= eesEmptyRT;
    if (FDPSON != 0)
        result |= RdsTrimmed(_DPS()).isEmpty() ? eesEmptyDPS : eesDPSoverPS;
    if (FPI <= 0 || FPI > 65535)
        result |= eesEmptyPI;
    return result;
}

QString TEventEntry::ToString() const
{
    const QStringList items = {
        u"Start="_s + EventTime::TimeText(FStart),
        u"Stop="_s + EventTime::TimeText(FStop),
        u"CCT="_s + QString::number(FCCT),
        u"PS="_s + _PS(),
        u"DPS="_s + _DPS(),
        u"DPSON="_s + QString::number(FDPSON),
        u"DPSParse="_s + QString::number(FDPSParse),
        u"PTYN="_s + _PTYN(),
        u"PI="_s + QString::number(FPI),
        u"RT="_s + _RT(),
        u"PTY="_s + PTYNameRDS(FPTY) + u" / "_s + PTYNameRBDS(FPTY),
        u"TA="_s + QString::number(FTA),
        u"TP="_s + QString::number(FTP),
        u"MS="_s + QString::number(FMS),
        u"DIMS="_s + QString::number(FDIMS),
        u"DIAH="_s + QString::number(FDIAH),
        u"DICO="_s + QString::number(FDICO),
        u"DIDS="_s + QString::number(FDIDS),
    };
    QStringList quoted;
    quoted.reserve(items.size());
    for (const QString &item : items)
        quoted.append(QuoteItem(item));
    return quoted.join(u';');
}

// ---------------------------------------------------------------------------------------------
// Stream form

namespace {
// Sizes of the stream by format version: items 1-16, then the MS/DI bytes, then the PI.
constexpr int StreamSizeV1 = 179;
constexpr int StreamSizeV2 = 184;

class TByteWriter
{
public:
    void U8(quint8 v) { FData.append(char(v)); }
    void I32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        FData.append(b, 4);
    }
    void F64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        FData.append(b, 8);
    }
    template <std::size_t N> void Bytes(const std::array<quint8, N> &a)
    {
        FData.append(reinterpret_cast<const char *>(a.data()), qsizetype(N));
    }
    QByteArray FData;
};

// Reads from a buffer whose length the caller has checked first.
class TByteReader
{
public:
    explicit TByteReader(const char *AData) : FPos(AData) {}
    quint8 U8() { return quint8(*FPos++); }
    qint32 I32()
    {
        const qint32 v = qFromLittleEndian<qint32>(FPos);
        FPos += 4;
        return v;
    }
    double F64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(FPos);
        FPos += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    template <std::size_t N> void Bytes(std::array<quint8, N> &a)
    {
        std::memcpy(a.data(), FPos, N);
        FPos += N;
    }

private:
    const char *FPos;
};
} // namespace

QByteArray TEventEntry::SaveToBytes() const
{
    TByteWriter w;
    w.FData.reserve(StreamSize);
    w.I32(StreamVersion);
    w.I32(FID);
    w.I32(FGroupID);
    w.U8(FDay);
    w.F64(FStart);
    w.F64(FStop);
    w.U8(FCCT);
    w.Bytes(FPS);
    w.Bytes(FDPS);
    w.U8(FDPSON);
    w.U8(FDPSParse);
    w.Bytes(FPTYN);
    w.Bytes(FRT.RT);
    w.U8(FPTY);
    w.U8(FTA);
    w.U8(FTP);
    w.U8(FMS);
    w.U8(FDIMS);
    w.U8(FDIAH);
    w.U8(FDICO);
    w.U8(FDIDS);
    w.I32(FPI);
    return w.FData;
}

bool TEventEntry::SaveToStream(QIODevice &AStream) const
{
    const QByteArray data = SaveToBytes();
    return AStream.write(data) == data.size();
}

bool TEventEntry::LoadFromStream(QIODevice &AStream)
{
    const QByteArray header = AStream.read(4);
    if (header.size() < 4)
        return false;
    const qint32 version = qFromLittleEndian<qint32>(header.constData());
    const int size = version > 2 ? StreamSize : version > 1 ? StreamSizeV2 : StreamSizeV1;
    const QByteArray rest = AStream.read(size - 4);
    if (rest.size() < size - 4)
        return false;
    return LoadFromBytes(header + rest);
}

bool TEventEntry::LoadFromBytes(const QByteArray &AData)
{
    if (AData.size() < 4)
        return false;
    const qint32 version = qFromLittleEndian<qint32>(AData.constData());
    const int size = version > 2 ? StreamSize : version > 1 ? StreamSizeV2 : StreamSizeV1;
    if (AData.size() < size)
        return false;

    TByteReader r(AData.constData() + 4);
    const qint32 id = r.I32();
    const qint32 groupId = r.I32();
    const quint8 day = r.U8();
    const double start = r.F64();
    const double stop = r.F64();
    // A damaged time cannot be turned into a time of day; keep the event as it was.
    if (!std::isfinite(start) || !std::isfinite(stop))
        return false;

    FID = id;
    FGroupID = groupId;
    FDay = day;
    FStart = start;
    FStop = stop;
    FCCT = r.U8();
    r.Bytes(FPS);
    r.Bytes(FDPS);
    FDPSON = r.U8();
    FDPSParse = r.U8();
    r.Bytes(FPTYN);
    r.Bytes(FRT.RT);
    FPTY = r.U8();
    FTA = r.U8();
    FTP = r.U8();
    if (version > 1) {
        FMS = r.U8();
        FDIMS = r.U8();
        FDIAH = r.U8();
        FDICO = r.U8();
        FDIDS = r.U8();
    }
    if (version > 2)
        FPI = r.I32();
    NormalizeTimes();
    Changed();
    return true;
}

// ---------------------------------------------------------------------------------------------
// XML form

namespace {
void AddTextElement(QDomElement &AParent, const QString &AName, const QString &AText)
{
    QDomDocument doc = AParent.ownerDocument();
    QDomElement child = doc.createElement(AName);
    child.appendChild(doc.createTextNode(AText));
    AParent.appendChild(child);
}
} // namespace

void TEventEntry::SaveToXML(QDomElement &RootNode, int Kind) const
{
    RootNode.setAttribute(u"kind"_s, Kind);
    if (Kind != 0 && Kind != 1)
        return;

    const int start = EventTime::SecondOfDay(FStart);
    const int stop = EventTime::SecondOfDay(FStop);
    const QList<std::pair<QString, QString>> values = {
        {u"id"_s, QString::number(FID)},
        {u"enabled"_s, FEnabled ? u"1"_s : u"0"_s},
        {u"day"_s, QString::number(FDay)},
        {u"startH"_s, QString::number(start / 3600)},
        {u"startM"_s, QString::number(start / 60 % 60)},
        {u"stopH"_s, QString::number(stop / 3600)},
        {u"stopM"_s, QString::number(stop / 60 % 60)},
        {u"CCT"_s, QString::number(FCCT)},
        {u"PS"_s, Win1252ToString(FieldBytes(FPS))},
        {u"DPS"_s, Win1252ToString(FieldBytes(FDPS))},
        {u"DPSON"_s, QString::number(FDPSON)},
        {u"DPSPARSE"_s, QString::number(FDPSParse)},
        {u"PTYN"_s, Win1252ToString(FieldBytes(FPTYN))},
        {u"RT"_s, Win1252ToString(FieldBytes(FRT.RT))},
        {u"PTY"_s, QString::number(FPTY)},
        {u"PI"_s, QString::number(FPI)},
        {u"TA"_s, QString::number(FTA)},
        {u"TP"_s, QString::number(FTP)},
        {u"MS"_s, QString::number(FMS)},
        {u"DIMS"_s, QString::number(FDIMS)},
        {u"DIAH"_s, QString::number(FDIAH)},
        {u"DICO"_s, QString::number(FDICO)},
        {u"DIDS"_s, QString::number(FDIDS)},
    };

    QDomDocument doc = RootNode.ownerDocument();
    if (Kind == 0) {
        for (const auto &[name, text] : values) {
            // The element form nests the times as start/H, start/M, stop/H, stop/M.
            if (name == u"startH" || name == u"stopH") {
                QDomElement time = doc.createElement(name == u"startH" ? u"start"_s : u"stop"_s);
                AddTextElement(time, u"H"_s, text);
                RootNode.appendChild(time);
            } else if (name == u"startM" || name == u"stopM") {
                QDomElement time = RootNode.lastChildElement();
                AddTextElement(time, u"M"_s, text);
            } else {
                AddTextElement(RootNode, name, text);
            }
        }
    } else {
        for (const auto &[name, text] : values)
            RootNode.setAttribute(name, text);
    }

    QDomElement targets = doc.createElement(u"Targets"_s);
    for (const TEventTarget *target : FTargets) {
        QDomElement t = doc.createElement(u"Target"_s);
        if (Kind == 0)
            AddTextElement(t, u"DID"_s, QString::number(target->FDPDID));
        else
            t.setAttribute(u"DID"_s, target->FDPDID);
        targets.appendChild(t);
    }
    RootNode.appendChild(targets);
}

bool TEventEntry::LoadFromXML(const QDomElement &RootNode, QString *AError)
{
    const TXmlValue kindValue = ReadXmlAttribute(RootNode, u"kind"_s, xvkInteger);
    bool kindOk = false;
    const int kind = kindValue.Text.toInt(&kindOk);
    if (!kindValue.valid() || !kindOk || kind == -1)
        return true;

    if (kind == 0 || kind == 1) {
        const bool elements = kind == 0;
        auto readInt = [&](const QStringList &path) -> std::optional<qint64> {
            const TXmlValue v = elements ? ReadXmlElement(RootNode, path, 0, xvkInteger)
                                         : ReadXmlAttribute(RootNode, path.constLast(), xvkInteger);
            bool ok = false;
            const qint64 n = v.Text.toLongLong(&ok);
            return v.valid() && ok ? std::optional<qint64>(n) : std::nullopt;
        };
        // Byte fields keep the low 8 bits: a value out of range is kept and shown as its number.
        auto readByte = [&](const QString &name, quint8 &field) {
            if (const auto v = readInt({name}))
                field = quint8(*v);
        };

        if (const auto v = readInt({u"id"_s}))
            FID = qint32(*v);
        if (const auto v = readInt({u"enabled"_s}))
            FEnabled = *v == 1;
        readByte(u"day"_s, FDay);
        readByte(u"CCT"_s, FCCT);
        readByte(u"DPSON"_s, FDPSON);
        readByte(u"DPSPARSE"_s, FDPSParse);
        readByte(u"PTY"_s, FPTY);
        if (const auto v = readInt({u"PI"_s}))
            FPI = qint32(*v);
        readByte(u"TA"_s, FTA);
        readByte(u"TP"_s, FTP);
        readByte(u"MS"_s, FMS);
        readByte(u"DIMS"_s, FDIMS);
        readByte(u"DIAH"_s, FDIAH);
        readByte(u"DICO"_s, FDICO);
        readByte(u"DIDS"_s, FDIDS);

        auto fail = [&](const QString &what, qint64 value) {
            if (AError)
                *AError = u"Invalid %1: %2"_s.arg(what).arg(value);
            Changed();
            return false;
        };
        const qint64 startH =
            readInt(elements ? QStringList{u"start"_s, u"H"_s} : QStringList{u"startH"_s}).value_or(0);
        const qint64 startM =
            readInt(elements ? QStringList{u"start"_s, u"M"_s} : QStringList{u"startM"_s}).value_or(0);
        if (startH < 0 || startH > 23)
            return fail(u"start hour"_s, startH);
        if (startM < 0 || startM > 59)
            return fail(u"start minute"_s, startM);
        FStart = EventTime::Encode(int(startH), int(startM), 0);

        // Attribute form: a stop missing its hour or minute takes the start's.
        const qint64 stopH = readInt(elements ? QStringList{u"stop"_s, u"H"_s} : QStringList{u"stopH"_s})
                                 .value_or(elements ? 0 : startH);
        const qint64 stopM = readInt(elements ? QStringList{u"stop"_s, u"M"_s} : QStringList{u"stopM"_s})
                                 .value_or(elements ? 0 : startM);
        if (stopH < 0 || stopH > 23)
            return fail(u"stop hour"_s, stopH);
        if (stopM < 0 || stopM > 59)
            return fail(u"stop minute"_s, stopM);
        FStop = EventTime::Encode(int(stopH), int(stopM), 0);

        auto readText = [&](const QString &name) -> std::optional<QByteArray> {
            const TXmlValue v =
                elements ? ReadXmlElement(RootNode, {name}, 0, xvkText) : ReadXmlAttribute(RootNode, name, xvkText);
            return v.valid() ? std::optional<QByteArray>(StringToWin1252(v.Text)) : std::nullopt;
        };
        if (const auto t = readText(u"PS"_s))
            SetPaddedField(FPS, *t);
        if (const auto t = readText(u"DPS"_s))
            SetPaddedField(FDPS, *t);
        if (const auto t = readText(u"PTYN"_s))
            SetPaddedField(FPTYN, *t);
        if (const auto t = readText(u"RT"_s))
            SetPaddedField(FRT.RT, *t);

        for (const QDomElement &t : ListXmlElements(RootNode, {u"Targets"_s, u"Target"_s})) {
            const TXmlValue did =
                elements ? ReadXmlElement(t, {u"DID"_s}, 0, xvkInteger) : ReadXmlAttribute(t, u"DID"_s, xvkInteger);
            bool ok = false;
            const int deviceId = did.Text.toInt(&ok);
            if (did.valid() && ok)
                AddTarget(new TEventTarget(-1, -1, deviceId));
        }
    }
    NormalizeTimes();
    Changed();
    return true;
}
