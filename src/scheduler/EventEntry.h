#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QFlags>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "config/RadioText.h"

#include <array>

class QIODevice;
class TEventScheduler;

// Event times are day-count doubles (see DateTimeToDays in app/Common.h) compared to the second, so
// everything that compares them goes through SecondOfDay instead of comparing the doubles.
namespace EventTime {
constexpr int SecsPerDay = 86400;

double FromSeconds(int ASecondOfDay);
double Encode(int AHour, int AMinute, int ASecond);
// Time of day to the second (milliseconds rounded first, then dropped); 0 for a non-finite value.
int SecondOfDay(double ADateTime);
// 0 Monday ... 6 Sunday.
int Weekday(double ADateTime);
// "hh:nn:ss".
QString TimeText(double ADateTime);
} // namespace EventTime

class TEventTarget
{
public:
    explicit TEventTarget(qint32 AID = -1, qint32 AEventID = -1, qint32 ADeviceID = -1)
        : FID(AID), FEVID(AEventID), FDPDID(ADeviceID)
    {
    }

    qint32 FID;    // -1 until stored
    qint32 FEVID;  // the event's ID, -1 until stored
    qint32 FDPDID; // the device ID ("DID" in XML)
};

// An empty slot of the spread day view.
struct TPeriod
{
    double FStart = 0.0;
    double FStop = 30.0 / EventTime::SecsPerDay;
};

enum TEventEntryStatus
{
    eesEmptyPS = 1,
    eesEmptyPTYN = 2,
    eesEmptyRT = 4,
    eesEmptyDPS = 8,
    eesDPSoverPS = 16,
    eesEmptyPI = 32
};
Q_DECLARE_FLAGS(TEventEntryStatusSet, TEventEntryStatus)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEventEntryStatusSet)

// Display names of event values. Values outside the known range are shown as their number.
QString CCTName(int AValue);
QString OnOffName(int AValue); // FTA, FTP, FDPSON
QString MSName(int AValue);
QString DIMSName(int AValue);
QString DIAHName(int AValue);
QString DICOName(int AValue);
QString DIDSName(int AValue);
QString DPSParseName(int AValue);
QString PTYNameRDS(int APTY);
QString PTYNameRBDS(int APTY);
// The 32 programme type names of each list, indexed by PTY.
extern const std::array<const char *, 32> PTY_RDS_NAMES;
extern const std::array<const char *, 32> PTY_RBDS_NAMES;

// One scheduled event. It belongs to at most one TEventScheduler; every change of a value the list is
// sorted by (start, stop, day, group, enabled, targets) is reported to the owner so its order holds.
// The targets are not owned: the repository owns them.
class TEventEntry
{
public:
    static constexpr int StreamVersion = 3;
    static constexpr int StreamSize = 188;

    explicit TEventEntry(TEventScheduler *AOwner = nullptr, qint32 AID = -1);
    virtual ~TEventEntry();
    TEventEntry(const TEventEntry &) = delete;
    TEventEntry &operator=(const TEventEntry &) = delete;

    double StartTime() const { return FStart; }
    virtual void SetStartTime(double ATime);
    double StopTime() const { return FStop; }
    virtual void SetStopTime(double ATime);
    virtual void NormalizeTimes();

    TEventScheduler *Owner() const { return FOwner; }
    virtual void SetOwner(TEventScheduler *AOwner);

    // Little-endian stream form, version 3, 188 bytes. Reading accepts versions 1 and 2 (fields
    // they lack keep their value); a short or damaged stream leaves the event unchanged and fails.
    virtual bool SaveToStream(QIODevice &AStream) const;
    virtual bool LoadFromStream(QIODevice &AStream);
    QByteArray SaveToBytes() const;
    bool LoadFromBytes(const QByteArray &AData);

    // Kind 0: child elements, kind 1: attributes. A load fails only on an hour or minute out of
    // range; AError then receives the reason.
    virtual void SaveToXML(QDomElement &RootNode, int Kind) const;
    virtual bool LoadFromXML(const QDomElement &RootNode, QString *AError = nullptr);

    qint32 ID() const { return FID; }
    void SetID(qint32 AID) { FID = AID; }
    quint8 Day() const { return FDay; }
    void SetDay(quint8 ADay);
    qint32 GID() const { return FGroupID; }
    void SetGID(qint32 AGID);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AEnabled);

    // Texts decoded with the code table of FCCT, up to the first zero byte.
    QString _PS() const;
    QString _DPS() const;
    QString _PTYN() const;
    QString _RT() const;

    int TargetCount() const { return int(FTargets.size()); }
    const QList<TEventTarget *> &Targets() const { return FTargets; }
    TEventTarget *Target(int AIndex) const;
    TEventTarget *TargetDID(qint32 ADID) const;
    void AddTarget(TEventTarget *ATarget);
    void RemoveTarget(TEventTarget *ATarget);

    TEventEntryStatusSet Check() const;
    QString ToString() const;

private:
    void Changed();

    double FStart;
    double FStop;
    quint8 FDay = 0;
    qint32 FGroupID = 0;
    bool FEnabled = false;
    QList<TEventTarget *> FTargets;
    TEventScheduler *FOwner = nullptr;
    qint32 FID;

public:
    // RDS values; they do not take part in the list order, so they are plain fields.
    quint8 FCCT = 0;
    std::array<quint8, 8> FPS{};
    std::array<quint8, 64> FDPS{};
    quint8 FDPSON = 0;
    quint8 FDPSParse = 0;
    std::array<quint8, 8> FPTYN{};
    TRadioText FRT;
    quint8 FPTY = 0;
    quint8 FTA = 0;
    quint8 FTP = 0;
    quint8 FMS = 0;
    quint8 FDIMS = 0;
    quint8 FDIAH = 0;
    quint8 FDICO = 0;
    quint8 FDIDS = 0;
    qint32 FPI = 0;
};
