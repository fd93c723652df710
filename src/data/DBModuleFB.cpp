#include "data/DBModuleFB.h"

#include "_conn/dev.h"
#include "app/Common.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DbSchema.h"
#include "data/DbText.h"
#include "scheduler/EventEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cstdio>

using fb::EFbError;
using fb::TFbStatement;

namespace {

const QString DbFolder = QStringLiteral("conf");
const QString DbFileName = QStringLiteral("tavisk.fdb");
const QString BackupFolderName = QStringLiteral("backup");
const QString IncompatiblePrefix = QStringLiteral("tavisk.fdb.iv");
const QString StampPattern = QStringLiteral("yyyymmddhhnnss");
constexpr int GroupNameLimit = 64;
constexpr int DeviceIPLimit = 255;

QString FromUtf16Le(const QByteArray &AData)
{
    QString out;
    out.reserve(AData.size() / 2);
    for (qsizetype i = 0; i + 1 < AData.size(); i += 2)
        out.append(QChar(char16_t(uchar(AData.at(i)) | (uchar(AData.at(i + 1)) << 8))));
    return out;
}

// Records keep 8-bit text: what the code page lacks reads as "?", and the length is limited.
QString To8Bit(const QString &AText, int ALimit)
{
    return Win1252ToString(StringToWin1252(AText)).left(ALimit);
}

QByteArray Deflate(const QByteArray &AData)
{
    uLongf size = compressBound(uLong(AData.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const int rc =
        compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(AData.constData()),
                  uLong(AData.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        throw EFbError("cannot compress configuration item");
    out.resize(qsizetype(size));
    return out;
}

QByteArray Inflate(const QByteArray &AData)
{
    // The stored form does not carry the plain size: grow the buffer until it fits, up to a bound
    // far above any real item, so a damaged item cannot take all memory.
    constexpr uLongf MaxPlainSize = 16u << 20;
    uLongf cap = uLongf(std::clamp<qsizetype>(AData.size() * 4, 256, MaxPlainSize));
    for (;;) {
        QByteArray out(qsizetype(cap), Qt::Uninitialized);
        uLongf size = cap;
        const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                                  reinterpret_cast<const Bytef *>(AData.constData()), uLong(AData.size()));
        if (rc == Z_OK) {
            out.resize(qsizetype(size));
            return out;
        }
        if (rc != Z_BUF_ERROR)
            throw EFbError("configuration item is damaged");
        if (cap >= MaxPlainSize)
            throw EFbError("configuration item is too large");
        cap = std::min(cap * 4, MaxPlainSize);
    }
}

} // namespace

TDBMFB::TDBMFB(const QString &ARoot, TClock AClock) : FRoot(ARoot), FClock(std::move(AClock))
{
    if (!FClock)
        FClock = [] { return QDateTime::currentDateTime(); };
}

TDBMFB::~TDBMFB()
{
    Disconnect();
    qDeleteAll(FGroups);
    for (TDevicePhysicalDescriptor *d : std::as_const(FDevices))
        FreeDeviceRecord(d);
    qDeleteAll(FTargets);
    // The events belong to the scheduler once loaded; only the list goes.
}

QString TDBMFB::DatabasePath() const
{
    return QDir(FRoot).filePath(DbFolder + QLatin1Char('/') + DbFileName);
}

QString TDBMFB::BackupFolder() const
{
    return QDir(FRoot).filePath(BackupFolderName);
}

qint64 TDBMFB::Now() const
{
    return DateTimeToDbStamp(FClock());
}

QString TDBMFB::Stamp() const
{
    return FormatDateTimePattern(StampPattern, FClock(), TFormatLocale::english());
}

QByteArray TDBMFB::TemplateBytes()
{
    QFile f(QStringLiteral(":/data/FDB_EMPTY"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TDBMFB::WriteTemplate(const QString &APath)
{
    const QByteArray bytes = TemplateBytes();
    if (bytes.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::WriteGroup);
}

void TDBMFB::InitEmbedded(const QString &ALockFolder)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fb::SetLockFolder(ALockFolder);
}

void TDBMFB::Connect()
{
    FDb.Attach(DatabasePath());
    FDb.StartTransaction();
}

void TDBMFB::Disconnect() noexcept
{
    FDb.Close();
}

// ---------------------------------------------------------------------------------------------
// Open and close

void TDBMFB::OpenDB()
{
    InitEmbedded(QDir(FRoot).filePath(DbFolder + QStringLiteral("/fblock")));
    if (const QString problem = fb::EngineProblem(); !problem.isEmpty())
        throw EFbError(problem.toStdString());
    QDir().mkpath(QDir(FRoot).filePath(DbFolder));
    const QString path = DatabasePath();
    if (!QFileInfo::exists(path) && !WriteTemplate(path))
        throw EFbError("cannot create the database " + QDir::toNativeSeparators(path).toStdString());
    Connect();
    try {
        const TFbStatement::TResult r = fb::ExecSql(FDb, "execute procedure GET_DB_VERSION");
        FCompatible = !r.Rows.empty() && r.Int(0, "DBVER", -1) == DbSchema::Version;
        FIncompatible = !FCompatible;
        if (FCompatible)
            LoadRepository();
    } catch (...) {
        FCompatible = false;
        Disconnect();
        throw;
    }
}

void TDBMFB::CloseDB()
{
    if (FDb.Connected() && FCompatible)
        SaveRepository();
    Disconnect();
    // Only a file that opened and reported another version is moved aside; one that could not be
    // opened at all (locked, damaged) stays where it is for the operator to look at.
    if (FIncompatible && QFileInfo::exists(DatabasePath())) {
        FIncompatible = false;
        QDir().mkpath(BackupFolder());
        const QString target = QDir(BackupFolder()).filePath(IncompatiblePrefix + Stamp() + QStringLiteral(".bak"));
        QFile::rename(DatabasePath(), target); // a failed move is ignored
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TDBMFB::LoadRepository()
{
    fb::TFbBatch batch(FDb);
    {
        const auto r = fb::ExecSql(FDb, "select ID, NAME from STRCACHE");
        for (size_t i = 0; i < r.Rows.size(); ++i)
            FStrCache.append(TStrCacheRecord{qint32(r.Int(i, "ID")), FromUtf16Le(r.Bytes(i, "NAME"))});
    }
    {
        const auto r = fb::ExecSql(FDb, "select * from GROUPS order by SUBPOS");
        for (size_t i = 0; i < r.Rows.size(); ++i) {
            auto *g = new TGroupDescriptor;
            g->ID = quint32(r.Int(i, "ID"));
            g->Name = To8Bit(FromUtf16Le(r.Bytes(i, "NAME")), GroupNameLimit);
            g->Enabled = r.Int(i, "ENABLED") != 0;
            FGroups.append(g);
        }
    }
    {
        const auto r = fb::ExecSql(FDb, "select * from DEVICES order by SUBPOS");
        for (size_t i = 0; i < r.Rows.size(); ++i) {
            auto *d = new TDevicePhysicalDescriptor;
            d->ID = quint32(r.Int(i, "ID"));
            d->GROUPID = quint32(r.Int(i, "GROUPID"));
            d->IP = To8Bit(FromUtf16Le(r.Bytes(i, "IP")), DeviceIPLimit);
            d->Port = qint32(r.Int(i, "PORT"));
            d->Enabled = r.Int(i, "ENABLED") != 0;
            FDevices.append(d);
        }
    }
    {
        // A bag goes to the device named by its own ID (from the stream), not by the DPDID column.
        const auto r = fb::ExecSql(FDb, "select * from DEVC");
        for (size_t i = 0; i < r.Rows.size(); ++i) {
            auto cfg = std::make_unique<TDevConfig>();
            const QByteArray data = r.Bytes(i, "CFG");
            if (!cfg->LoadFrom(data.constData(), data.size())) {
                // The operator's defaults are in that row: it stays as stored until new ones are saved.
                const auto id = quint32(r.Int(i, "DPDID"));
                FUnreadableConfigs.insert(id);
                FLoadFindings.append(QStringLiteral("The configuration of device %1 cannot be read; it is kept as "
                                                    "stored and the device has no defaults")
                                         .arg(id));
                continue;
            }
            TDevicePhysicalDescriptor *d = FindDevice(quint32(cfg->ID()));
            if (d && !d->DConfig)
                d->DConfig = std::move(cfg);
        }
        for (TDevicePhysicalDescriptor *d : std::as_const(FDevices))
            if (!d->DConfig) {
                d->DConfig = std::make_unique<TDevConfig>();
                d->DConfig->SetID(qint32(d->ID));
            }
    }
    {
        const auto r = fb::ExecSql(FDb, "select * from EVENTS order by GROUPID, EDAY");
        for (size_t i = 0; i < r.Rows.size(); ++i) {
            auto *e = new TEventEntry(nullptr, qint32(r.Int(i, "ID")));
            e->SetGID(qint32(r.Int(i, "GROUPID")));
            e->SetDay(quint8(r.Int(i, "EDAY")));
            e->SetEnabled(r.Int(i, "ENABLED") != 0);
            // A row without its values (one an older version inserted bare) must not go on air blank.
            if (!e->LoadFromBytes(r.Bytes(i, "CFG"))) {
                e->SetEnabled(false);
                FLoadFindings.append(
                    QStringLiteral("Event %1 has no stored values; it is loaded disabled").arg(e->ID()));
            }
            e->SetID(qint32(r.Int(i, "ID")));
            FEvents.append(e);
        }
    }
    {
        const auto r = fb::ExecSql(FDb, "select * from ETARGETS");
        for (size_t i = 0; i < r.Rows.size(); ++i)
            FTargets.append(
                new TEventTarget(qint32(r.Int(i, "ID")), qint32(r.Int(i, "EVENTID")), qint32(r.Int(i, "DPDID"))));
        QSet<TEventTarget *> attached;
        for (TEventEntry *e : std::as_const(FEvents))
            for (TEventTarget *t : std::as_const(FTargets))
                if (!attached.contains(t) && t->FEVID == e->ID()) {
                    e->AddTarget(t);
                    attached.insert(t);
                }
    }
}

void TDBMFB::SaveRepository()
{
    fb::TFbBatch batch(FDb);
    {
        TFbStatement st(FDb, "update DEVICES set DTM=:DTM, GROUPID=:GROUPID, SUBPOS=:SUBPOS, IP=:IP, PORT=:PORT, "
                             "ENABLED=:ENABLED where ID = :ID");
        for (int i = 0; i < FDevices.size(); ++i) {
            const TDevicePhysicalDescriptor *d = FDevices.at(i);
            st.Bind("DTM", Now());
            st.Bind("GROUPID", qint64(d->GROUPID));
            st.Bind("SUBPOS", qint64(i));
            st.Bind("IP", ToUtf16Le(d->IP));
            st.Bind("PORT", qint64(d->Port));
            st.Bind("ENABLED", qint64(d->Enabled ? 1 : 0));
            st.Bind("ID", qint64(d->ID));
            st.Execute();
        }
    }
    {
        TFbStatement st(FDb, "update GROUPS set DTM=:DTM, SUBPOS=:SUBPOS, NAME=:NAME, ENABLED=:ENABLED "
                             "where ID = :ID");
        for (int i = 0; i < FGroups.size(); ++i) {
            const TGroupDescriptor *g = FGroups.at(i);
            st.Bind("DTM", Now());
            st.Bind("SUBPOS", qint64(i));
            st.Bind("NAME", ToUtf16Le(g->Name));
            st.Bind("ENABLED", qint64(g->Enabled ? 1 : 0));
            st.Bind("ID", qint64(g->ID));
            st.Execute();
        }
    }
    {
        QList<qint64> existing;
        const auto r = fb::ExecSql(FDb, "select DPDID from DEVC");
        for (size_t i = 0; i < r.Rows.size(); ++i)
            existing.append(r.Int(i, "DPDID"));
        TFbStatement ins(FDb, "insert into DEVC (DTC, DTM, DPDID, CFG) values (:DTC, :DTM, :DPDID, :CFG)");
        TFbStatement upd(FDb, "update DEVC set DTM=:DTM, CFG=:CFG where DPDID=:DPDID");
        for (TDevicePhysicalDescriptor *d : std::as_const(FDevices)) {
            if (!d->DConfig)
                continue;
            const qint64 id = d->DConfig->ID();
            if (FUnreadableConfigs.contains(quint32(id))) {
                existing.removeOne(id); // kept, untouched
                d->DConfig.reset();
                continue;
            }
            const QByteArray cfg = d->DConfig->SaveTo();
            if (!existing.removeOne(id)) {
                ins.Bind("DTC", Now());
                ins.Bind("DTM", Now());
                ins.Bind("DPDID", id);
                ins.Bind("CFG", cfg);
                ins.Execute();
            } else {
                upd.Bind("DTM", Now());
                upd.Bind("CFG", cfg);
                upd.Bind("DPDID", id);
                upd.Execute();
            }
            d->DConfig.reset();
        }
        TFbStatement del(FDb, "delete from DEVC where DPDID=:DID");
        for (qint64 id : std::as_const(existing)) {
            del.Bind("DID", id);
            del.Execute();
        }
    }
    {
        TFbStatement st(FDb, "update EVENTS set DTM=:DTM, GROUPID=:GROUPID, EDAY=:EDAY, CFG=:CFG, ENABLED=:ENABLED "
                             "where ID = :ID");
        for (const TEventEntry *e : std::as_const(FEvents)) {
            st.Bind("DTM", Now());
            st.Bind("GROUPID", qint64(e->GID()));
            st.Bind("EDAY", qint64(e->Day()));
            st.Bind("CFG", e->SaveToBytes());
            st.Bind("ENABLED", qint64(e->Enabled() ? 1 : 0));
            st.Bind("ID", qint64(e->ID()));
            st.Execute();
        }
    }
    {
        TFbStatement st(FDb, "update ETARGETS set DTM=:DTM, EVENTID=:EVENTID, DPDID=:DPDID where ID = :ID");
        for (const TEventTarget *t : std::as_const(FTargets)) {
            st.Bind("DTM", Now());
            st.Bind("EVENTID", qint64(t->FEVID));
            st.Bind("DPDID", qint64(t->FDPDID));
            st.Bind("ID", qint64(t->FID));
            st.Execute();
        }
    }
}

void TDBMFB::DeleteRow(const char *ASelect, const char *ADelete, const char *AParam, qint64 AID)
{
    if (!FDb.Connected())
        return;
    const auto r = fb::ExecSql(FDb, ASelect, {{AParam, AID}});
    if (!r.Rows.empty())
        fb::ExecSql(FDb, ADelete, {{AParam, AID}});
}

// ---------------------------------------------------------------------------------------------
// Configuration items

bool TDBMFB::IsConfigItemName(const QString &AName)
{
    // The name becomes part of the statement text, so only the item columns themselves pass.
    return AName.compare(QLatin1String("COMMON"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("MAP"), Qt::CaseInsensitive) == 0;
}

QByteArray TDBMFB::LoadConfigItem(const QString &AName)
{
    if (!IsConfigItemName(AName))
        throw EFbError("not a configuration item: " + AName.toStdString());
    const auto r = fb::ExecSql(FDb, "select " + AName.toUpper().toStdString() + " from CONFIG");
    if (r.Rows.empty())
        return {};
    const QByteArray blob = r.Bytes(0, AName.toUpper().toLatin1().constData());
    return blob.isEmpty() ? QByteArray() : Inflate(blob);
}

void TDBMFB::SaveConfigItem(const QString &AName, const QByteArray &AData)
{
    if (!IsConfigItemName(AName))
        throw EFbError("not a configuration item: " + AName.toStdString());
    const std::string column = AName.toUpper().toStdString();
    if (AData.isEmpty())
        fb::ExecSql(FDb, "update config set " + column + " = NULL");
    else
        fb::ExecSql(FDb, "update config set " + column + " = :ITM", {{"ITM", Deflate(AData)}});
}

// ---------------------------------------------------------------------------------------------
// Groups

TGroupDescriptor *TDBMFB::GetGroup(int AIndex) const
{
    return AIndex >= 0 && AIndex < FGroups.size() ? FGroups.at(AIndex) : nullptr;
}

TGroupDescriptor *TDBMFB::FindGroup(quint32 AID) const
{
    for (TGroupDescriptor *g : FGroups)
        if (g->ID == AID)
            return g;
    return nullptr;
}

void TDBMFB::AddGroup(TGroupDescriptor *AGroup)
{
    if (!AGroup || FindGroup(AGroup->ID) || FGroups.contains(AGroup))
        return;
    FGroups.append(AGroup);
    const auto r = fb::ExecSql(FDb,
                               "insert into GROUPS (DTC, DTM, SUBPOS, NAME, ENABLED) "
                               "values (:DTC, :DTM, :SUBPOS, :NAME, :ENABLED) returning ID",
                               {{"DTC", Now()},
                                {"DTM", Now()},
                                {"SUBPOS", qint64(FGroups.size() - 1)},
                                {"NAME", ToUtf16Le(AGroup->Name)},
                                {"ENABLED", qint64(AGroup->Enabled ? 1 : 0)}});
    AGroup->ID = quint32(r.Int(0, "ID"));
}

void TDBMFB::RemoveGroup(TGroupDescriptor *AGroup)
{
    TGroupDescriptor *g = AGroup ? FindGroup(AGroup->ID) : nullptr;
    if (!g)
        return;
    fb::TFbBatch batch(FDb);
    RemoveDevices(g->ID);
    RemoveEvents(qint32(g->ID));
    DeleteRow("select * from GROUPS where ID=:GRPID", "delete from GROUPS where ID=:GRPID", "GRPID", g->ID);
    FGroups.removeOne(g);
    delete g;
}

void TDBMFB::ExchangeGroup(TGroupDescriptor *AGroup1, TGroupDescriptor *AGroup2)
{
    const qsizetype a = FGroups.indexOf(AGroup1);
    const qsizetype b = FGroups.indexOf(AGroup2);
    if (a < 0 || b < 0 || a == b)
        return;
    FGroups.swapItemsAt(a, b);
}

// ---------------------------------------------------------------------------------------------
// Devices

TDevicePhysicalDescriptor *TDBMFB::GetDevice(int AIndex) const
{
    return AIndex >= 0 && AIndex < FDevices.size() ? FDevices.at(AIndex) : nullptr;
}

TDevicePhysicalDescriptor *TDBMFB::FindDevice(const TCustomDevice *ADevice) const
{
    if (!ADevice || !ADevice->Config())
        return nullptr;
    return FindDevice(ADevice->Config()->ID);
}

TDevicePhysicalDescriptor *TDBMFB::FindDevice(quint32 AID) const
{
    for (TDevicePhysicalDescriptor *d : FDevices)
        if (d->ID == AID)
            return d;
    return nullptr;
}

QList<TDevicePhysicalDescriptor *> TDBMFB::FindDevices(quint32 AGroupID) const
{
    QList<TDevicePhysicalDescriptor *> list;
    for (TDevicePhysicalDescriptor *d : FDevices)
        if (d->GROUPID == AGroupID)
            list.append(d);
    return list;
}

void TDBMFB::AddDevice(TCustomDevice *ADevice)
{
    if (!ADevice)
        return;
    TDevicePhysicalDescriptor *record = FindDevice(ADevice);
    if (!record)
        record = ADevice->Config();
    if (record)
        AddDeviceRecord(record, ADevice);
}

void TDBMFB::AddDeviceRecord(TDevicePhysicalDescriptor *ARecord, TCustomDevice *ADevice)
{
    if (!ARecord)
        return;
    TDevicePhysicalDescriptor *record = FindDevice(ARecord->ID);
    if (!record || (ARecord->ID == 0 && record != ARecord)) {
        record = ARecord;
        FDevices.append(record);
        const auto r = fb::ExecSql(FDb,
                                   "insert into DEVICES (DTC, DTM, GROUPID, SUBPOS, IP, PORT, ENABLED) "
                                   "values (:DTC, :DTM, :GROUPID, :SUBPOS, :IP, :PORT, :ENABLED) returning ID",
                                   {{"DTC", Now()},
                                    {"DTM", Now()},
                                    {"GROUPID", qint64(record->GROUPID)},
                                    {"SUBPOS", qint64(FDevices.size() - 1)},
                                    {"IP", ToUtf16Le(record->IP)},
                                    {"PORT", qint64(record->Port)},
                                    {"ENABLED", qint64(record->Enabled ? 1 : 0)}});
        record->ID = quint32(r.Int(0, "ID"));
        // The configuration is stored under its own ID: it must name the device, or it would be
        // discarded at the next load.
        if (!record->DConfig)
            record->DConfig = std::make_unique<TDevConfig>();
        record->DConfig->SetID(qint32(record->ID));
    }
    if (ADevice)
        record->DevRef = ADevice;
}

// At destruction the device objects are gone already (their owner detached them first), so the
// record's device reference must not be followed here.
void TDBMFB::FreeDeviceRecord(TDevicePhysicalDescriptor *ARecord)
{
    delete ARecord;
}

void TDBMFB::RemoveDevice(TCustomDevice *ADevice)
{
    RemoveDeviceRecord(FindDevice(ADevice));
}

void TDBMFB::RemoveDeviceRecord(TDevicePhysicalDescriptor *ARecord)
{
    TDevicePhysicalDescriptor *d = ARecord ? FindDevice(ARecord->ID) : nullptr;
    if (!d)
        return;
    d->DConfig.reset();
    d->LastEvents.clear();
    if (d->DevRef && d->DevRef->Config() == d)
        d->DevRef->SetConfig(nullptr);
    d->DevRef = nullptr;
    DeleteRow("select * from DEVICES where ID=:DID", "delete from DEVICES where ID=:DID", "DID", d->ID);
    RemoveTargets(0, qint32(d->ID));
    FDevices.removeOne(d);
    delete d;
}

void TDBMFB::RemoveDevices(quint32 AGroupID)
{
    for (TDevicePhysicalDescriptor *d : FindDevices(AGroupID)) {
        d->DConfig.reset();
        d->LastEvents.clear();
        if (d->DevRef) {
            if (d->DevRef->FormAvailable() && OnHideDeviceForm)
                OnHideDeviceForm(d->DevRef);
            if (d->DevRef->Config() == d)
                d->DevRef->SetConfig(nullptr);
            d->DevRef = nullptr;
        }
        DeleteRow("select * from DEVICES where ID=:DID", "delete from DEVICES where ID=:DID", "DID", d->ID);
        RemoveTargets(0, qint32(d->ID));
        FDevices.removeOne(d);
        delete d;
    }
}

void TDBMFB::ExchangeDevice(TCustomDevice *ADevice1, TCustomDevice *ADevice2)
{
    if (ADevice1 == ADevice2)
        return;
    ExchangeDeviceRecords(FindDevice(ADevice1), FindDevice(ADevice2));
}

void TDBMFB::ExchangeDeviceRecords(TDevicePhysicalDescriptor *ARecord1, TDevicePhysicalDescriptor *ARecord2)
{
    const qsizetype a = FDevices.indexOf(ARecord1);
    const qsizetype b = FDevices.indexOf(ARecord2);
    if (a < 0 || b < 0 || a == b)
        return;
    FDevices.swapItemsAt(a, b);
}

// ---------------------------------------------------------------------------------------------
// Events

TEventEntry *TDBMFB::GetEvent(int AIndex) const
{
    return AIndex >= 0 && AIndex < FEvents.size() ? FEvents.at(AIndex) : nullptr;
}

TEventEntry *TDBMFB::FindEvent(qint32 AEventID) const
{
    for (TEventEntry *e : FEvents)
        if (e->ID() >= 0 && e->ID() == AEventID)
            return e;
    return nullptr;
}

QList<TEventEntry *> TDBMFB::FindEvents(qint32 AGroupID) const
{
    QList<TEventEntry *> list;
    for (TEventEntry *e : FEvents)
        if (e->GID() >= 0 && e->GID() == AGroupID)
            list.append(e);
    return list;
}

qint32 TDBMFB::AddEvent(TEventEntry *AEvent)
{
    if (!AEvent)
        return 0;
    if (const qsizetype at = FEvents.indexOf(AEvent); at >= 0)
        return qint32(at + 1);
    FEvents.append(AEvent);
    // Row and values in one commit: a row without its values would load as a blank event.
    fb::TFbBatch batch(FDb);
    const auto r = fb::ExecSql(FDb,
                               "insert into EVENTS (DTC, DTM, GROUPID, EDAY, CFG, ENABLED) "
                               "values (:DTC, :DTM, :GROUPID, :EDAY, :CFG, :ENABLED) returning ID",
                               {{"DTC", Now()},
                                {"DTM", Now()},
                                {"GROUPID", qint64(AEvent->GID())},
                                {"EDAY", qint64(AEvent->Day())},
                                {"CFG", AEvent->SaveToBytes()},
                                {"ENABLED", qint64(AEvent->Enabled() ? 1 : 0)}});
    AEvent->SetID(qint32(r.Int(0, "ID")));
    // The stored form carries the ID too, known only now.
    fb::ExecSql(FDb, "update EVENTS set CFG=:CFG where ID=:ID",
                {{"CFG", AEvent->SaveToBytes()}, {"ID", qint64(AEvent->ID())}});
    return AEvent->ID();
}

void TDBMFB::RemoveEvent(TEventEntry *AEvent)
{
    if (!AEvent || !FEvents.contains(AEvent))
        return;
    DeleteRow("select * from EVENTS where ID=:ID", "delete from EVENTS where ID=:ID", "ID", AEvent->ID());
    RemoveTargets(AEvent->ID(), 0);
    FEvents.removeOne(AEvent);
    ForgetEvent(AEvent);
}

void TDBMFB::ForgetEvent(const TEventEntry *AEvent)
{
    // The devices' lists of carried events point at events they do not own; the status view reads
    // them after the event is freed otherwise.
    for (TDevicePhysicalDescriptor *d : std::as_const(FDevices))
        d->LastEvents.removeAll(const_cast<TEventEntry *>(AEvent));
}

void TDBMFB::RemoveEvents(qint32 AGroupID)
{
    for (TEventEntry *e : FindEvents(AGroupID)) {
        DeleteRow("select * from EVENTS where ID=:ID", "delete from EVENTS where ID=:ID", "ID", e->ID());
        RemoveTargets(e->ID(), 0);
        FEvents.removeOne(e);
        ForgetEvent(e);
        delete e;
    }
}

// ---------------------------------------------------------------------------------------------
// Targets

TEventTarget *TDBMFB::GetTarget(int AIndex) const
{
    return AIndex >= 0 && AIndex < FTargets.size() ? FTargets.at(AIndex) : nullptr;
}

QList<TEventTarget *> TDBMFB::FindTargets(qint32 AEventID, qint32 ADeviceID) const
{
    QList<TEventTarget *> list;
    for (TEventTarget *t : FTargets)
        if (t->FEVID >= 0 && t->FEVID == AEventID && t->FDPDID >= 0 && t->FDPDID == ADeviceID)
            list.append(t);
    return list;
}

QList<TEventTarget *> TDBMFB::FindTargetsByEvent(qint32 AEventID) const
{
    QList<TEventTarget *> list;
    for (TEventTarget *t : FTargets)
        if (t->FEVID >= 0 && t->FEVID == AEventID)
            list.append(t);
    return list;
}

QList<TEventTarget *> TDBMFB::FindTargetsByDevice(qint32 ADeviceID) const
{
    QList<TEventTarget *> list;
    for (TEventTarget *t : FTargets)
        if (t->FDPDID >= 0 && t->FDPDID == ADeviceID)
            list.append(t);
    return list;
}

qint32 TDBMFB::AddTarget(TEventTarget *ATarget)
{
    if (!ATarget)
        return 0;
    if (const qsizetype at = FTargets.indexOf(ATarget); at >= 0)
        return qint32(at + 1);
    FTargets.append(ATarget);
    const auto r = fb::ExecSql(
        FDb,
        "insert into ETARGETS (DTC, DTM, EVENTID, DPDID) "
        "values (:DTC, :DTM, :EVENTID, :DPDID) returning ID",
        {{"DTC", Now()}, {"DTM", Now()}, {"EVENTID", qint64(ATarget->FEVID)}, {"DPDID", qint64(ATarget->FDPDID)}});
    ATarget->FID = qint32(r.Int(0, "ID"));
    return ATarget->FID;
}

void TDBMFB::RemoveTarget(TEventTarget *ATarget)
{
    if (!ATarget || !FTargets.contains(ATarget))
        return;
    DeleteRow("select * from ETARGETS where ID=:ID", "delete from ETARGETS where ID=:ID", "ID", ATarget->FID);
    if (TEventEntry *e = FindEvent(ATarget->FEVID))
        e->RemoveTarget(ATarget);
    FTargets.removeOne(ATarget);
    delete ATarget;
}

void TDBMFB::RemoveTargets(qint32 AEventID, qint32 ADeviceID)
{
    const QList<TEventTarget *> snapshot = FTargets;
    for (TEventTarget *t : snapshot)
        if ((t->FEVID >= 0 && t->FEVID == AEventID) || (t->FDPDID >= 0 && t->FDPDID == ADeviceID))
            RemoveTarget(t);
}

// ---------------------------------------------------------------------------------------------
// Fingerprints

T128BitDigest TDBMFB::GetPassFinger(int ALevel)
{
    if (ALevel == PassFinger::MaintenanceLevel) {
        const auto r = fb::ExecSql(FDb, "select MPASSMD5H,MPASSMD5L from CONFIG");
        return r.Rows.empty() ? T128BitDigest()
                              : T128BitDigest::FromHalves(r.Int(0, "MPASSMD5H"), r.Int(0, "MPASSMD5L"));
    }
    const auto r = fb::ExecSql(FDb, "select PASSMD5H,PASSMD5L from CONFIG");
    return r.Rows.empty() ? T128BitDigest() : T128BitDigest::FromHalves(r.Int(0, "PASSMD5H"), r.Int(0, "PASSMD5L"));
}

void TDBMFB::StorePassFinger(int, const T128BitDigest &AFinger)
{
    fb::ExecSql(FDb, "update config set PASSMD5H=:PASSMD5H, PASSMD5L=:PASSMD5L",
                {{"PASSMD5H", AFinger.High()}, {"PASSMD5L", AFinger.Low()}});
}

// ---------------------------------------------------------------------------------------------
// Backup and restore

void TDBMFB::RunService(const std::function<void(fb::TFbService &)> &AStart, const TDbProgress &AProgress, bool &AOk)
{
    AOk = false;
    fb::TFbService svc;
    try {
        svc.Attach();
    } catch (const EFbError &) {
        return;
    }
    if (!svc.Active())
        return;
    try {
        AStart(svc);
        QElapsedTimer tick;
        tick.start();
        while (svc.Poll()) {
            if (tick.elapsed() >= 500) {
                tick.restart();
                if (AProgress)
                    AProgress();
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents();
            }
        }
        AOk = true;
    } catch (const EFbError &) {
        // Reported through the result only; the caller goes on with the live database.
    }
    svc.Detach();
}

QString TDBMFB::BackupDatabase(const TDbProgress &AProgress)
{
    const bool wasOpen = FDb.Connected();
    Disconnect();
    QDir().mkpath(BackupFolder());
    const QString result =
        QDir(BackupFolder()).filePath(DbFileName + QLatin1Char('.') + Stamp() + QStringLiteral(".bak"));
    FCompletedBackups.remove(result);
    bool ok = false;
    RunService([&](fb::TFbService &svc) { svc.StartBackup(DatabasePath(), result); }, AProgress, ok);
    const QFileInfo info(result);
    if (ok && info.exists() && info.size() > 0)
        FCompletedBackups.insert(result);
    if (wasOpen)
        Connect();
    return result;
}

bool TDBMFB::BackupCompleted(const QString &ABackupFile) const
{
    return FCompletedBackups.contains(ABackupFile) && QFileInfo(ABackupFile).size() > 0;
}

void TDBMFB::RestoreDatabase(const QString &ABackupFile, const TDbProgress &AProgress, bool ADoClearBackup)
{
    // Only a backup known to be complete may replace the live database.
    if (!BackupCompleted(ABackupFile))
        return;
    const bool wasOpen = FDb.Connected();
    Disconnect();
    // Restore beside the live file first, so a failed restore leaves the database untouched.
    const QString temp = DatabasePath() + QStringLiteral(".restore");
    QFile::remove(temp);
    bool ok = false;
    RunService([&](fb::TFbService &svc) { svc.StartRestore(ABackupFile, temp); }, AProgress, ok);
    if (ok && QFileInfo(temp).size() > 0) {
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(DatabasePath()).constData()) == 0) {
            if (ADoClearBackup) {
                QFile::remove(ABackupFile);
                FCompletedBackups.remove(ABackupFile);
            }
        }
    }
    QFile::remove(temp);
    if (wasOpen)
        Connect();
}

// ---------------------------------------------------------------------------------------------
// Unreadable device configurations

bool TDBMFB::ConfigUnreadable(quint32 ADeviceID) const
{
    return FUnreadableConfigs.contains(ADeviceID);
}

void TDBMFB::ReplaceUnreadableConfig(quint32 ADeviceID)
{
    FUnreadableConfigs.remove(ADeviceID);
}
