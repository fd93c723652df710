#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QBuffer;
class QIODevice;
class TCustomConfig;

// One typed value of a property bag, keyed by (ID, Group). The payload is an untyped byte buffer;
// the As* accessors are views on it (integers little-endian).
class TConfigProperty
{
public:
    TConfigProperty(TCustomConfig *AOwner, qint32 CrOrd, qint32 AID, const QString &AName, qint32 AGroup);
    virtual ~TConfigProperty() = default;

    TConfigProperty(const TConfigProperty &) = delete;
    TConfigProperty &operator=(const TConfigProperty &) = delete;

    TCustomConfig *Owner() const { return FOwner; }
    qint32 ID() const { return FID; }
    const QString &Name() const { return FName; }
    qint32 Group() const { return FGroup; }
    // Null exactly when DataSize() is 0.
    const quint8 *Data() const;
    quint32 DataSize() const { return quint32(FData.size()); }
    qint32 CreateOrder() const { return FCreateOrder; }
    qint32 SortIdx() const { return FSortIdx; }
    // A changed key re-sorts the owner.
    void SetSortIdx(qint32 AValue);

    void Clear();
    void Store(const void *AData, quint32 ADataSize);
    // Copies name, group, sort key (without re-sorting) and payload; ID, creation order and owner stay.
    void Assign(const TConfigProperty *CP);

    // Short payloads read as 0.
    quint8 AsByte() const;
    void SetAsByte(quint8 AValue);
    quint16 AsWord() const;
    void SetAsWord(quint16 AValue);
    qint32 AsInteger() const;
    void SetAsInteger(qint32 AValue);
    // The payload bytes themselves (the buffer is shared, not copied, until one side changes).
    QByteArray AsArray() const { return FData; }
    void SetAsArray(const QByteArray &AValue);
    // 8-bit text: the payload bytes, no terminator.
    QByteArray AsAnsiString() const { return FData; }
    void SetAsAnsiString(const QByteArray &AValue) { SetAsArray(AValue); }
    // UTF-16LE, no terminator; an odd last byte is ignored.
    QString AsString() const;
    void SetAsString(const QString &AValue);
    // A new buffer owned by the caller; empty when the payload is shorter than 4 bytes.
    std::unique_ptr<QBuffer> AsMemoryStream() const;
    // Stores the device's whole content; null changes nothing.
    void SetAsMemoryStream(QIODevice *AStream);

    // One property record of the bag's stream form.
    void SaveToStream(QIODevice &AStream) const;
    void AppendTo(QByteArray &AOut) const;
    // XML element "Prop" of the given kind (0 values as child elements, 1 as attributes).
    void SaveToXML(QDomElement &RootNode, int Kind) const;
    // Reads a "Prop" element; fields the element lacks stay as they are. Returns false when the
    // element has no usable "kind" or an unusable payload size.
    bool LoadFromXML(const QDomElement &RootNode);

private:
    friend class TCustomConfig;

    TCustomConfig *FOwner;
    QString FName;
    qint32 FID;
    qint32 FGroup;
    QByteArray FData; // kept empty (null) when there is no payload
    qint32 FSortIdx = 0;
    qint32 FCreateOrder;
};

// Called for every property read from XML that matches one of the bag; clearing CanAdd keeps the
// bag's value.
using TOnConfigPropAddEvent = std::function<void(TCustomConfig *Sender, TConfigProperty *Prop, bool &CanAdd)>;

// Ordered bag of owned properties, unique by (ID, Group).
class TCustomConfig
{
public:
    TCustomConfig();
    virtual ~TCustomConfig();

    TCustomConfig(const TCustomConfig &) = delete;
    TCustomConfig &operator=(const TCustomConfig &) = delete;

    qint32 ID() const { return FID; }
    void SetID(qint32 AValue) { FID = AValue; }
    int Count() const { return int(FProps.size()); }

    // Lookups answer null when nothing matches.
    TConfigProperty *GetProp(int index) const;
    TConfigProperty *GetPropI(qint32 index) const;
    TConfigProperty *GetPropIG(qint32 propID, qint32 groupID) const;
    // Name compared ignoring letter case.
    TConfigProperty *GetPropS(const QString &index) const;
    TConfigProperty *Prop(int index) const { return GetProp(index); }
    TConfigProperty *PropI(qint32 index) const { return GetPropI(index); }
    TConfigProperty *PropIG(qint32 propID, qint32 groupID) const { return GetPropIG(propID, groupID); }
    TConfigProperty *PropS(const QString &index) const { return GetPropS(index); }
    int IndexOf(const TConfigProperty *AProp) const;

    void Clear();
    // Returns the existing (AID, AGroup) property unchanged, else appends a new one.
    TConfigProperty *AddProp(qint32 AID, const QString &AName, qint32 AGroup);
    // Assigns ACP into the bag's (ID, Group) twin; returns the twin or null.
    TConfigProperty *AssignProp(const TConfigProperty *ACP);
    void Exchange(TConfigProperty *Prop1, TConfigProperty *Prop2);
    // Adds what CC has and this bag lacks, copies every value of CC; keeps the rest.
    void Assign(const TCustomConfig *CC);

    // Sort keys back to creation order for group AGroup (-1: every group).
    virtual void Defaults(qint32 AGroup);
    virtual void Sort();

    // Stream form. Saving leaves the list in creation order.
    virtual QByteArray SaveTo();
    virtual void SaveToStream(QIODevice &AStream);
    // A stream that is cut short or whose sizes do not fit is rejected as a whole: the bag stays
    // untouched and false is returned. Records for unknown (ID, Group) pairs are skipped.
    virtual bool LoadFrom(const char *AData, qsizetype ADataSize);
    bool LoadFrom(const QByteArray &AData) { return LoadFrom(AData.constData(), AData.size()); }
    // Reads from the device's current position; on success the position moves past the bag, on
    // rejection it stays.
    virtual bool LoadFromStream(QIODevice &AStream);

    // XML form into/from an element supplied by the caller. Kind 1 writes values as attributes,
    // any other kind as child elements (kind 0).
    virtual void SaveToXML(QDomElement &RootNode, int Kind);
    // Returns false when the element carries no usable "kind" (nothing is read then).
    virtual bool LoadFromXML(const QDomElement &RootNode, const TOnConfigPropAddEvent &OnAdd = {});

protected:
    void SetSortEnabled(bool AValue) { FSortEnabled = AValue; }
    bool SortEnabled() const { return FSortEnabled; }

private:
    void OrderByCreation();
    bool LoadBytes(const char *AData, qsizetype ADataSize, qsizetype &AConsumed);

    qint32 FID = 0;
    std::vector<std::unique_ptr<TConfigProperty>> FProps;
    bool FSortEnabled = true;
};
