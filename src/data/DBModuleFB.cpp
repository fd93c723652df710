/*
 * Keeps the repository in memory: groups, devices with their configuration bags, events and event
 * targets, loaded from the embedded database by OpenDB and written back by CloseDB through
 * SaveRepository. Each change runs its statements in one TFbBatch first and changes memory only
 * once that scope has ended without a throw. After that it reports the change through the
 * notifier, so a failed write leaves memory as it was. List order is kept in the SUBPOS column.
 * The COMMON and MAP items are stored zlib-compressed. Backup and restore run through the database
 * service with the connection closed, and a restore is allowed only from a backup this object saw
 * complete.
 */
#include "data/DBModuleFB.h"

#include "_conn/dev.h"
#include "common/Common.h"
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
// Used with the English locale for the 14-digit stamp in backup names and in the names of files
// moved aside.
const QString StampPattern = QStringLiteral("yyyymmddhhnnss");
// The loader and the change paths both cut text to these lengths with To8Bit.
constexpr int GroupNameLimit = 64;
constexpr int DeviceIPLimit = 255;

// Pairs little-endian bytes into UTF-16 units. For example, 0x41 0x00 gives 'A'. An odd last byte
// is dropped.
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
    // compressBound gives the worst-case size, so compress2 cannot run out of room. It sets size
    // to the real length, and the buffer is trimmed to that length.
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
    // The first guess is four times the stored size, kept between 256 bytes and 16 MiB. For
    // example, a 10-byte blob starts at 256 and a 1000-byte blob at 4000.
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
        // Z_BUF_ERROR means the output did not fit, so the loop retries with a larger buffer. Any
        // other code fails at once.
        if (rc != Z_BUF_ERROR)
            throw EFbError("configuration item is damaged");
        // std::min makes cap land exactly on the bound, so the loop ends after one try at 16 MiB
        // instead of going on forever. For example, 4000 grows to 16000, then 64000, and so on.
        if (cap >= MaxPlainSize)
            throw EFbError("configuration item is too large");
        cap = std::min(cap * 4, MaxPlainSize);
    }
}

} // namespace

// A caller may pass a clock. Without one, the current local time stamps the rows and the backup
// names.
TDBMFB::TDBMFB(const QString &ARoot, TClock AClock) : FRoot(ARoot), FClock(std::move(AClock))
{
    if (!FClock)
        FClock = [] { return QDateTime::currentDateTime(); };
}

TDBMFB::~TDBMFB()
{
    // The destructor does not save. The repository reaches the file only through CloseDB, which
    // TDBM's destructor calls first.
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
    // Each call reads the clock again, so rows written in one pass can carry slightly different
    // DTC and DTM stamps.
    return DateTimeToDbStamp(FClock());
}

QString TDBMFB::Stamp() const
{
    return FormatDateTimePattern(StampPattern, FClock(), TFormatLocale::english());
}

// The empty database is taken from the Qt resources. An empty result, whether the resource is
// missing or unreadable, makes WriteTemplate fail.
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
    // The result of mkpath is not checked. A folder that cannot be made shows up when the open
    // fails.
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    f.close();
    // The new file gets read and write for owner and group only, and the result of setting that
    // decides whether WriteTemplate succeeds.
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::WriteGroup);
}

void TDBMFB::InitEmbedded(const QString &ALockFolder)
{
    // The flag is static, so the lock folder is set once per process. A folder passed by any later
    // TDBMFB or OpenDB call is ignored.
    static bool done = false;
    if (done)
        return;
    done = true;
    fb::SetLockFolder(ALockFolder);
}

void TDBMFB::Connect()
{
    // The file is attached only when not connected already. Each call starts a new transaction and
    // hands commit errors to SettleCommit.
    if (!FDb.Connected())
        FDb.Attach(DatabasePath());
    FDb.StartTransaction();
    FDb.SetSettle([this](const fb::EFbError &AError) { return SettleCommit(AError); });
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
    // A non-empty text means the engine cannot run. It throws before any folder or file is made.
    if (const QString problem = fb::EngineProblem(); !problem.isEmpty())
        throw EFbError(problem.toStdString());
    QDir().mkpath(QDir(FRoot).filePath(DbFolder));
    const QString path = DatabasePath();
    // Only a missing file is created from the template. An existing file is opened as it is,
    // whatever its version.
    if (!QFileInfo::exists(path) && !WriteTemplate(path))
        throw EFbError("cannot create the database " + QDir::toNativeSeparators(path).toStdString());
    Connect();
    try {
        const TFbStatement::TResult r = fb::ExecSql(FDb, "execute procedure GET_DB_VERSION");
        // A missing row or a missing DBVER column (read as -1) counts as incompatible. An
        // incompatible file is never loaded, so memory stays empty.
        FCompatible = !r.Rows.empty() && r.Int(0, "DBVER", -1) == DbSchema::Version;
        // This flag marks only a file that opened and answered. A throw before this line leaves it
        // unset, so CloseDB does not move that file.
        FIncompatible = !FCompatible;
        if (FCompatible)
            LoadRepository();
        // This is off until the repository is in memory. CloseDB turns it off again before saving.
        FSettleCommits = FCompatible;
    } catch (...) {
        // With FCompatible false, a later CloseDB will not save a load that stopped halfway.
        FCompatible = false;
        Disconnect();
        throw;
    }
}

void TDBMFB::CloseDB()
{
    FSettleCommits = false;
    // Only a compatible database that is still attached gets the repository written back. The
    // tables of another version are never touched.
    if (FDb.Connected() && FCompatible)
        SaveRepository();
    Disconnect();
    // Only a file that opened and reported another version is moved aside; one that could not be
    // opened at all (locked, damaged) stays where it is for the operator to look at.
    if (FIncompatible && QFileInfo::exists(DatabasePath())) {
        FIncompatible = false;
        QDir().mkpath(BackupFolder());
        // The result is backup/tavisk.fdb.iv followed by the 14-digit stamp and .bak.
        const QString target = QDir(BackupFolder()).filePath(IncompatiblePrefix + Stamp() + QStringLiteral(".bak"));
        // The flag is already cleared, so a second CloseDB does not try the move again.
        QFile::rename(DatabasePath(), target); // a failed move is ignored
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TDBMFB::LoadRepository()
{
    // Every read of the load runs inside this one batch scope.
    fb::TFbBatch batch(FDb);
    {
        const auto r = fb::ExecSql(FDb, "select ID, NAME from STRCACHE");
        for (size_t i = 0; i < r.Rows.size(); ++i)
            FStrCache.append(TStrCacheRecord{qint32(r.Int(i, "ID")), FromUtf16Le(r.Bytes(i, "NAME"))});
    }
    {
        // SUBPOS order becomes list order. SaveRepository writes the list index back as SUBPOS, so
        // the order survives a restart.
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
            // A bag whose ID names no device, or names a device that already has one, is let go of
            // here.
            TDevicePhysicalDescriptor *d = FindDevice(quint32(cfg->ID()));
            if (d && !d->DConfig)
                d->DConfig = std::move(cfg);
        }
        // Each device without a bag, including one whose stored bag was unreadable, gets a default
        // one under its own ID. For an unreadable one, SaveRepository then leaves the stored row
        // alone.
        for (TDevicePhysicalDescriptor *d : std::as_const(FDevices))
            if (!d->DConfig) {
                d->DConfig = std::make_unique<TDevConfig>();
                d->DConfig->SetID(qint32(d->ID));
            }
    }
    {
        // ID last: events of one group and day come in the order they were made, the order the
        // running program keeps them in. Without it the engine returns them in whatever order its
        // record versions lie, which an update changes, and a restart could change which of two
        // overlapping events stays on air.
        const auto r = fb::ExecSql(FDb, "select * from EVENTS order by GROUPID, EDAY, ID");
        for (size_t i = 0; i < r.Rows.size(); ++i) {
            // The ID is set again after LoadFromBytes, because the stored values carry an ID of
            // their own. The column's ID wins.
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
        // Each target goes to at most one event, the first one with its event ID. A target whose
        // event is not loaded stays listed without an event.
        QSet<TEventTarget *> attached;
        for (TEventEntry *e : std::as_const(FEvents))
            for (TEventTarget *t : std::as_const(FTargets))
                if (!attached.contains(t) && t->FEVID == e->ID()) {
                    e->AddTarget(t);
                    attached.insert(t);
                }
    }
}

// Devices, groups, events and targets are only updated here, because each add already inserted its
// row. The configuration rows are merged instead: updated, inserted or deleted.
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
            // The list index becomes SUBPOS. For example, after an exchange of devices 0 and 2,
            // their rows swap positions.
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
        // Every DEVC row is listed first. Each device handled below takes its ID off this list,
        // and what is left is deleted at the end.
        QList<qint64> existing;
        const auto r = fb::ExecSql(FDb, "select DPDID from DEVC");
        for (size_t i = 0; i < r.Rows.size(); ++i)
            existing.append(r.Int(i, "DPDID"));
        TFbStatement ins(FDb, "insert into DEVC (DTC, DTM, DPDID, CFG) values (:DTC, :DTM, :DPDID, :CFG)");
        TFbStatement upd(FDb, "update DEVC set DTM=:DTM, CFG=:CFG where DPDID=:DPDID");
        for (TDevicePhysicalDescriptor *d : std::as_const(FDevices)) {
            // A device with no bag in memory is skipped. Its row stays on the list and is deleted
            // below.
            if (!d->DConfig)
                continue;
            const qint64 id = d->DConfig->ID();
            // The unreadable row is taken off the list, so it is neither rewritten nor deleted.
            if (FUnreadableConfigs.contains(quint32(id))) {
                existing.removeOne(id); // kept, untouched
                d->DConfig.reset();
                continue;
            }
            const QByteArray cfg = d->DConfig->SaveTo();
            // removeOne reports whether a row existed, which chooses between update and insert.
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
            // Each bag is freed once written, so the configurations are gone from memory after a
            // save.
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
    // The name goes into the statement text upper-cased. It has been checked above to be COMMON or
    // MAP.
    const auto r = fb::ExecSql(FDb, "select " + AName.toUpper().toStdString() + " from CONFIG");
    if (r.Rows.empty())
        return {};
    const QByteArray blob = r.Bytes(0, AName.toUpper().toLatin1().constData());
    // A missing row, NULL or empty blob reads as empty. Inflate can throw for a damaged or
    // oversized blob, and TDBM::LoadConfigItem turns that into an empty result.
    return blob.isEmpty() ? QByteArray() : Inflate(blob);
}

void TDBMFB::SaveConfigItem(const QString &AName, const QByteArray &AData)
{
    if (!IsConfigItemName(AName))
        throw EFbError("not a configuration item: " + AName.toStdString());
    const std::string column = AName.toUpper().toStdString();
    // The scope is given a check that reads the item back and compares it with AData.
    const TMemoryScope scope(*this, TMemoryStands::Behind,
                             [AName, AData](TDBMFB &AFile) { return AFile.LoadConfigItem(AName) == AData; });
    // Empty data is stored as NULL, which LoadConfigItem reads back as empty, so the check above
    // still holds.
    if (AData.isEmpty())
        fb::ExecSql(FDb, "update config set " + column + " = NULL");
    else
        fb::ExecSql(FDb, "update config set " + column + " = :ITM", {{"ITM", Deflate(AData)}});
}

// ---------------------------------------------------------------------------------------------
// Statements of the changes. They run inside the caller's transaction and leave memory alone.

qint32 TDBMFB::WriteNewGroup(const TGroupDescriptor &AGroup, qint64 APosition)
{
    // The database makes the ID, and returning ID hands it back. DTC and DTM start equal.
    const auto r = fb::ExecSql(FDb,
                               "insert into GROUPS (DTC, DTM, SUBPOS, NAME, ENABLED) "
                               "values (:DTC, :DTM, :SUBPOS, :NAME, :ENABLED) returning ID",
                               {{"DTC", Now()},
                                {"DTM", Now()},
                                {"SUBPOS", APosition},
                                {"NAME", ToUtf16Le(AGroup.Name)},
                                {"ENABLED", qint64(AGroup.Enabled ? 1 : 0)}});
    return qint32(r.Int(0, "ID"));
}

void TDBMFB::WriteGroupRow(const TGroupDescriptor &AGroup, qint64 APosition)
{
    fb::ExecSql(FDb, "update GROUPS set DTM=:DTM, SUBPOS=:SUBPOS, NAME=:NAME, ENABLED=:ENABLED where ID = :ID",
                {{"DTM", Now()},
                 {"SUBPOS", APosition},
                 {"NAME", ToUtf16Le(AGroup.Name)},
                 {"ENABLED", qint64(AGroup.Enabled ? 1 : 0)},
                 {"ID", qint64(AGroup.ID)}});
}

qint32 TDBMFB::WriteNewDevice(const TDevicePhysicalDescriptor &ADevice, qint64 APosition)
{
    const auto r = fb::ExecSql(FDb,
                               "insert into DEVICES (DTC, DTM, GROUPID, SUBPOS, IP, PORT, ENABLED) "
                               "values (:DTC, :DTM, :GROUPID, :SUBPOS, :IP, :PORT, :ENABLED) returning ID",
                               {{"DTC", Now()},
                                {"DTM", Now()},
                                {"GROUPID", qint64(ADevice.GROUPID)},
                                {"SUBPOS", APosition},
                                {"IP", ToUtf16Le(ADevice.IP)},
                                {"PORT", qint64(ADevice.Port)},
                                {"ENABLED", qint64(ADevice.Enabled ? 1 : 0)}});
    return qint32(r.Int(0, "ID"));
}

namespace {

void WriteDeviceValues(fb::TFbDatabase &ADb, qint64 ANow, qint64 AID, const TDeviceChange &AValues, qint64 APosition)
{
    fb::ExecSql(ADb,
                "update DEVICES set DTM=:DTM, GROUPID=:GROUPID, SUBPOS=:SUBPOS, IP=:IP, PORT=:PORT, "
                "ENABLED=:ENABLED where ID = :ID",
                {{"DTM", ANow},
                 {"GROUPID", qint64(AValues.GroupID)},
                 {"SUBPOS", APosition},
                 {"IP", ToUtf16Le(AValues.IP)},
                 {"PORT", qint64(AValues.Port)},
                 {"ENABLED", qint64(AValues.Enabled ? 1 : 0)},
                 {"ID", AID}});
}

// Every value of ASource but its targets and its list, into ADest.
void CopyEventValues(const TEventEntry &ASource, TEventEntry &ADest)
{
    ADest.LoadFromBytes(ASource.SaveToBytes());
    ADest.SetGID(ASource.GID());
    ADest.SetDay(ASource.Day());
    ADest.SetEnabled(ASource.Enabled());
}

} // namespace

void TDBMFB::WriteDeviceRow(const TDevicePhysicalDescriptor &ADevice, qint64 APosition)
{
    // Goes through the same statement as ChangeDevice, using the record's current values.
    WriteDeviceValues(FDb, Now(), qint64(ADevice.ID), TDeviceChange::Of(ADevice), APosition);
}

void TDBMFB::WriteConfig(qint64 AOwner, const QByteArray &AConfig)
{
    // Counts the rows first, then updates an existing one or inserts the first one.
    const auto found = fb::ExecSql(FDb, "select count(*) as N from DEVC where DPDID=:DPDID", {{"DPDID", AOwner}});
    if (found.Int(0, "N") > 0)
        fb::ExecSql(FDb, "update DEVC set DTM=:DTM, CFG=:CFG where DPDID=:DPDID",
                    {{"DTM", Now()}, {"CFG", AConfig}, {"DPDID", AOwner}});
    else
        fb::ExecSql(FDb, "insert into DEVC (DTC, DTM, DPDID, CFG) values (:DTC, :DTM, :DPDID, :CFG)",
                    {{"DTC", Now()}, {"DTM", Now()}, {"DPDID", AOwner}, {"CFG", AConfig}});
}

void TDBMFB::WriteDeleteDevice(qint64 AID)
{
    // Targets and the configuration go before the device row, so no row is left naming a removed
    // device.
    fb::ExecSql(FDb, "delete from ETARGETS where DPDID=:DID", {{"DID", AID}});
    fb::ExecSql(FDb, "delete from DEVC where DPDID=:DID", {{"DID", AID}});
    fb::ExecSql(FDb, "delete from DEVICES where ID=:DID", {{"DID", AID}});
}

void TDBMFB::WriteDeleteEvent(qint64 AID)
{
    fb::ExecSql(FDb, "delete from ETARGETS where EVENTID=:ID", {{"ID", AID}});
    fb::ExecSql(FDb, "delete from EVENTS where ID=:ID", {{"ID", AID}});
}

void TDBMFB::WriteEventRow(const TEventEntry &AEvent)
{
    fb::ExecSql(FDb,
                "update EVENTS set DTM=:DTM, GROUPID=:GROUPID, EDAY=:EDAY, CFG=:CFG, ENABLED=:ENABLED where ID = :ID",
                {{"DTM", Now()},
                 {"GROUPID", qint64(AEvent.GID())},
                 {"EDAY", qint64(AEvent.Day())},
                 {"CFG", AEvent.SaveToBytes()},
                 {"ENABLED", qint64(AEvent.Enabled() ? 1 : 0)},
                 {"ID", qint64(AEvent.ID())}});
}

qint32 TDBMFB::WriteNewEvent(TEventEntry &AEvent)
{
    // The row is inserted without CFG, because the values to store depend on the ID made here.
    const auto r = fb::ExecSql(FDb,
                               "insert into EVENTS (DTC, DTM, GROUPID, EDAY, ENABLED) "
                               "values (:DTC, :DTM, :GROUPID, :EDAY, :ENABLED) returning ID",
                               {{"DTC", Now()},
                                {"DTM", Now()},
                                {"GROUPID", qint64(AEvent.GID())},
                                {"EDAY", qint64(AEvent.Day())},
                                {"ENABLED", qint64(AEvent.Enabled() ? 1 : 0)}});
    // The stored form carries the ID too, known only now; the same transaction writes it, so no
    // row without its values is ever committed.
    AEvent.SetID(qint32(r.Int(0, "ID")));
    fb::ExecSql(FDb, "update EVENTS set CFG=:CFG where ID=:ID",
                {{"CFG", AEvent.SaveToBytes()}, {"ID", qint64(AEvent.ID())}});
    return AEvent.ID();
}

qint32 TDBMFB::WriteNewTarget(qint32 AEventID, qint32 ADeviceID)
{
    const auto r = fb::ExecSql(
        FDb,
        "insert into ETARGETS (DTC, DTM, EVENTID, DPDID) "
        "values (:DTC, :DTM, :EVENTID, :DPDID) returning ID",
        {{"DTC", Now()}, {"DTM", Now()}, {"EVENTID", qint64(AEventID)}, {"DPDID", qint64(ADeviceID)}});
    return qint32(r.Int(0, "ID"));
}

void TDBMFB::WriteDisableEvents(const QList<qint32> &AEventIDs)
{
    for (qint32 id : AEventIDs) {
        const TEventEntry *e = FindEvent(id);
        if (!e)
            continue;
        // The disabled values go into a copy, so the live event is changed only after the commit,
        // by DisableInMemory.
        TEventEntry values(nullptr, e->ID());
        CopyEventValues(*e, values);
        values.SetID(e->ID());
        values.SetEnabled(false);
        WriteEventRow(values);
    }
}

// ---------------------------------------------------------------------------------------------
// Memory after a commit

void TDBMFB::Announce(TRecordKind AKind, quint32 AID, TRecordChange AChange)
{
    FNotifier.RecordChanged(AKind, AID, AChange);
}

void TDBMFB::DropTargetsOf(qint32 AEventID, qint32 ADeviceID)
{
    // Loops over a copy, because entries are removed from FTargets during the loop. A -1 argument
    // matches nothing, since both tests need an ID of 0 or more. For example, (-1, 7) drops only
    // device 7's targets.
    const QList<TEventTarget *> snapshot = FTargets;
    for (TEventTarget *t : snapshot) {
        if (!((t->FEVID >= 0 && t->FEVID == AEventID) || (t->FDPDID >= 0 && t->FDPDID == ADeviceID)))
            continue;
        if (TEventEntry *e = FindEvent(t->FEVID))
            e->RemoveTarget(t);
        FTargets.removeOne(t);
        delete t;
    }
}

void TDBMFB::DisableInMemory(const QList<qint32> &AEventIDs)
{
    for (qint32 id : AEventIDs)
        if (TEventEntry *e = FindEvent(id))
            e->SetEnabled(false);
}

void TDBMFB::DropDevice(TDevicePhysicalDescriptor *ARecord)
{
    ARecord->LastEvents.clear();
    // The device object is unlinked only when it still points at this record. The record itself is
    // not freed here, because the caller frees it after the announcement.
    if (ARecord->DevRef && ARecord->DevRef->Config() == ARecord)
        ARecord->DevRef->SetConfig(nullptr);
    ARecord->DevRef = nullptr;
    DropTargetsOf(-1, qint32(ARecord->ID));
    // The unreadable mark leaves with the record.
    FUnreadableConfigs.remove(ARecord->ID);
    FDevices.removeOne(ARecord);
}

void TDBMFB::DropEvent(TEventEntry *AEvent)
{
    DropTargetsOf(AEvent->ID(), -1);
    FEvents.removeOne(AEvent);
    // Only unlisted and unlinked from the devices' lists. The caller decides whether to free it.
    ForgetEvent(AEvent);
}

void TDBMFB::ForgetEvent(const TEventEntry *AEvent)
{
    // The devices' lists of carried events point at events they do not own; the status view reads
    // them after the event is freed otherwise.
    for (TDevicePhysicalDescriptor *d : std::as_const(FDevices))
        d->LastEvents.removeAll(const_cast<TEventEntry *>(AEvent));
}

// ---------------------------------------------------------------------------------------------
// Groups

TGroupDescriptor *TDBMFB::GetGroup(int AIndex) const
{
    // An index out of range gives nullptr. The same holds for GetDevice, GetEvent and GetTarget.
    return AIndex >= 0 && AIndex < FGroups.size() ? FGroups.at(AIndex) : nullptr;
}

TGroupDescriptor *TDBMFB::FindGroup(quint32 AID) const
{
    for (TGroupDescriptor *g : FGroups)
        if (g->ID == AID)
            return g;
    return nullptr;
}

bool TDBMFB::IsNewGroup(const TGroupDescriptor *AGroup) const
{
    // New means not null and neither listed as that pointer nor matched by its ID.
    return AGroup && !FindGroup(AGroup->ID) && !FGroups.contains(AGroup);
}

void TDBMFB::KeepNewGroup(TGroupDescriptor *AGroup, qint32 AID)
{
    AGroup->ID = quint32(AID);
    // Goes last, matching the SUBPOS written from FGroups.size() before it was appended.
    FGroups.append(AGroup);
    Announce(TRecordKind::Group, AGroup->ID, TRecordChange::Added);
}

void TDBMFB::AddGroup(TGroupDescriptor *AGroup)
{
    if (!IsNewGroup(AGroup))
        return;
    qint32 id = 0;
    {
        // If the insert throws, the group is neither kept nor announced, and its ID stays
        // unchanged.
        fb::TFbBatch tx(FDb);
        id = WriteNewGroup(*AGroup, FGroups.size());
    }
    KeepNewGroup(AGroup, id);
}

void TDBMFB::ChangeGroup(TGroupDescriptor *AGroup, const QString &AName, bool AEnabled)
{
    const qsizetype pos = FGroups.indexOf(AGroup);
    if (pos < 0)
        return;
    // The change is prepared on a copy and written first. *AGroup changes only after the batch
    // scope ends without a throw.
    TGroupDescriptor values = *AGroup;
    values.Name = To8Bit(AName, GroupNameLimit);
    values.Enabled = AEnabled;
    {
        fb::TFbBatch tx(FDb);
        WriteGroupRow(values, pos);
    }
    *AGroup = values;
    Announce(TRecordKind::Group, AGroup->ID, TRecordChange::Changed);
}

void TDBMFB::RemoveGroup(TGroupDescriptor *AGroup)
{
    TGroupDescriptor *g = AGroup ? FindGroup(AGroup->ID) : nullptr;
    if (!g)
        return;
    // Lists are taken before anything is removed, since DropDevice and DropEvent change the lists
    // searched here.
    const QList<TDevicePhysicalDescriptor *> devices = FindDevices(g->ID);
    const QList<TEventEntry *> events = FindEvents(qint32(g->ID));
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        for (const TDevicePhysicalDescriptor *d : devices)
            WriteDeleteDevice(d->ID);
        for (const TEventEntry *e : events)
            WriteDeleteEvent(e->ID());
        fb::ExecSql(FDb, "delete from GROUPS where ID=:GRPID", {{"GRPID", qint64(g->ID)}});
    }
    for (TDevicePhysicalDescriptor *d : devices) {
        // An open form is hidden while its device object is still linked to the record.
        if (d->DevRef && d->DevRef->FormAvailable() && OnHideDeviceForm)
            OnHideDeviceForm(d->DevRef);
        DropDevice(d);
    }
    for (TEventEntry *e : events)
        DropEvent(e);
    FGroups.removeOne(g);
    // Announced while the records still exist, freed after.
    for (const TDevicePhysicalDescriptor *d : devices)
        Announce(TRecordKind::Device, d->ID, TRecordChange::Removed);
    for (const TEventEntry *e : events)
        Announce(TRecordKind::Event, quint32(e->ID()), TRecordChange::Removed);
    Announce(TRecordKind::Group, g->ID, TRecordChange::Removed);
    for (TDevicePhysicalDescriptor *d : devices)
        FreeDeviceRecord(d);
    qDeleteAll(events);
    delete g;
}

void TDBMFB::ExchangeGroup(TGroupDescriptor *AGroup1, TGroupDescriptor *AGroup2)
{
    const qsizetype a = FGroups.indexOf(AGroup1);
    const qsizetype b = FGroups.indexOf(AGroup2);
    if (a < 0 || b < 0 || a == b)
        return;
    {
        fb::TFbBatch tx(FDb);
        // Positions are written crosswise. For example, with groups at 0 and 2, the first row gets
        // SUBPOS 2 and the second 0, and then the list is swapped to match.
        WriteGroupRow(*AGroup1, b);
        WriteGroupRow(*AGroup2, a);
    }
    FGroups.swapItemsAt(a, b);
    Announce(TRecordKind::Group, AGroup1->ID, TRecordChange::Moved);
    Announce(TRecordKind::Group, AGroup2->ID, TRecordChange::Moved);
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
    // A device object maps to its record through the ID of the record it holds.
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
    // A record already listed under the device's ID is preferred. AddDeviceRecord then ignores it
    // as already there, so only the link is set.
    TDevicePhysicalDescriptor *record = FindDevice(ADevice);
    if (!record)
        record = ADevice->Config();
    if (!record)
        return;
    // Linked first, so the announcement of a new record finds its device object.
    record->DevRef = ADevice;
    AddDeviceRecord(record);
}

void TDBMFB::AddDeviceRecord(TDevicePhysicalDescriptor *ARecord, TGroupDescriptor *ANewGroup)
{
    // An ID of 0 means the record was never stored. A record with another ID is rejected when a
    // listed record already has that ID.
    if (!ARecord || FDevices.contains(ARecord) || (ARecord->ID != 0 && FindDevice(ARecord->ID)))
        return;
    if (ANewGroup && !IsNewGroup(ANewGroup))
        return;
    // The configuration is stored under its own ID: it must name the device, or it would be
    // discarded at the next load.
    std::unique_ptr<TDevConfig> fresh;
    TDevConfig *cfg = ARecord->DConfig.get();
    if (!cfg) {
        fresh = std::make_unique<TDevConfig>();
        cfg = fresh.get();
    }
    // The old owner ID and group are kept, because SetID and GROUPID change inside the try and are
    // restored when it throws.
    const qint32 oldOwner = cfg->ID();
    const quint32 oldGroup = ARecord->GROUPID;
    qint32 id = 0;
    qint32 groupID = 0;
    try {
        fb::TFbBatch tx(FDb);
        if (ANewGroup) {
            groupID = WriteNewGroup(*ANewGroup, FGroups.size());
            ARecord->GROUPID = quint32(groupID);
        }
        id = WriteNewDevice(*ARecord, FDevices.size());
        cfg->SetID(id);
        // The bag is stored under the new ID in the same batch as the device row.
        WriteConfig(id, cfg->SaveTo());
    } catch (...) {
        cfg->SetID(oldOwner);
        ARecord->GROUPID = oldGroup;
        throw;
    }
    // The group first: its node is there when the device's announcement looks for it.
    if (ANewGroup)
        KeepNewGroup(ANewGroup, groupID);
    ARecord->ID = quint32(id);
    if (fresh)
        ARecord->DConfig = std::move(fresh);
    FDevices.append(ARecord);
    Announce(TRecordKind::Device, ARecord->ID, TRecordChange::Added);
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

void TDBMFB::RemoveDeviceRecord(TDevicePhysicalDescriptor *ARecord, const QList<qint32> &ADisableEvents)
{
    TDevicePhysicalDescriptor *d = ARecord && FDevices.contains(ARecord) ? ARecord : nullptr;
    if (!d)
        return;
    // Events to announce as changed are those to disable plus those targeting this device. For
    // example, disable {3} with targets in events 3 and 5 gives {3, 5}.
    QList<qint32> touched = ADisableEvents;
    for (const TEventTarget *t : FindTargetsByDevice(qint32(d->ID)))
        if (!touched.contains(t->FEVID))
            touched.append(t->FEVID);
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        // The disabled events are written in the same batch as the delete.
        WriteDisableEvents(ADisableEvents);
        WriteDeleteDevice(d->ID);
    }
    DisableInMemory(ADisableEvents);
    DropDevice(d);
    for (qint32 id : std::as_const(touched))
        if (FindEvent(id))
            Announce(TRecordKind::Event, quint32(id), TRecordChange::Changed);
    Announce(TRecordKind::Device, d->ID, TRecordChange::Removed);
    FreeDeviceRecord(d);
}

void TDBMFB::RemoveDevices(quint32 AGroupID)
{
    const QList<TDevicePhysicalDescriptor *> devices = FindDevices(AGroupID);
    if (devices.isEmpty())
        return;
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        for (const TDevicePhysicalDescriptor *d : devices)
            WriteDeleteDevice(d->ID);
    }
    for (TDevicePhysicalDescriptor *d : devices) {
        // As in RemoveGroup, open forms are hidden first, and records are freed only after every
        // announcement.
        if (d->DevRef && d->DevRef->FormAvailable() && OnHideDeviceForm)
            OnHideDeviceForm(d->DevRef);
        DropDevice(d);
    }
    for (const TDevicePhysicalDescriptor *d : devices)
        Announce(TRecordKind::Device, d->ID, TRecordChange::Removed);
    for (TDevicePhysicalDescriptor *d : devices)
        FreeDeviceRecord(d);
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
    {
        fb::TFbBatch tx(FDb);
        WriteDeviceRow(*ARecord1, b);
        WriteDeviceRow(*ARecord2, a);
    }
    FDevices.swapItemsAt(a, b);
    Announce(TRecordKind::Device, ARecord1->ID, TRecordChange::Moved);
    Announce(TRecordKind::Device, ARecord2->ID, TRecordChange::Moved);
}

void TDBMFB::ChangeDevice(TDevicePhysicalDescriptor *ADevice, const TDeviceChange &AChange,
                          TGroupDescriptor *ANewGroup)
{
    const qsizetype pos = FDevices.indexOf(ADevice);
    if (pos < 0 || (ANewGroup && !IsNewGroup(ANewGroup)))
        return;
    TDeviceChange values = AChange;
    // The IP is cut to 8-bit text and 255 characters, the same as on load.
    values.IP = To8Bit(AChange.IP, DeviceIPLimit);
    // A device that moves to another group goes last in the order, where its node goes last in its
    // new group; the record that was last takes its place.
    const bool moves = ANewGroup || values.GroupID != ADevice->GROUPID;
    // Example: with devices [A, B, C, D] and B moving, B's row gets SUBPOS 3 and D's gets 1, and
    // the list becomes [A, D, C, B]. If B is already last, nothing is swapped.
    TDevicePhysicalDescriptor *last = moves ? FDevices.constLast() : nullptr;
    if (last == ADevice)
        last = nullptr;
    const qsizetype lastPos = FDevices.size() - 1;
    QList<qint32> touched = values.DisableEvents;
    if (values.DetachTargets)
        for (const TEventTarget *t : FindTargetsByDevice(qint32(ADevice->ID)))
            if (!touched.contains(t->FEVID))
                touched.append(t->FEVID);
    // The reset bag is written only when asked for, when the device has a bag, and when its stored
    // bag was readable.
    const bool writeConfig = values.ResetConfig && ADevice->DConfig && !FUnreadableConfigs.contains(ADevice->ID);
    {
        fb::TFbBatch tx(FDb);
        if (ANewGroup)
            values.GroupID = quint32(WriteNewGroup(*ANewGroup, FGroups.size()));
        WriteDisableEvents(values.DisableEvents);
        if (values.DetachTargets)
            fb::ExecSql(FDb, "delete from ETARGETS where DPDID=:DID", {{"DID", qint64(ADevice->ID)}});
        WriteDeviceValues(FDb, Now(), qint64(ADevice->ID), values, last ? lastPos : pos);
        if (last)
            WriteDeviceRow(*last, pos);
        if (writeConfig) {
            // The reset is built on a copy loaded from the current bytes, so the bag in memory
            // changes only after the commit, at the reset below.
            TDevConfig reset;
            const QByteArray stored = ADevice->DConfig->SaveTo();
            reset.LoadFrom(stored.constData(), stored.size());
            reset.Defaults(-1);
            reset.SetID(qint32(ADevice->ID));
            WriteConfig(qint64(ADevice->ID), reset.SaveTo());
        }
    }
    if (ANewGroup)
        KeepNewGroup(ANewGroup, qint32(values.GroupID));
    DisableInMemory(values.DisableEvents);
    if (values.DetachTargets)
        DropTargetsOf(-1, qint32(ADevice->ID));
    ADevice->GROUPID = values.GroupID;
    ADevice->IP = values.IP;
    ADevice->Port = values.Port;
    ADevice->Enabled = values.Enabled;
    if (values.ResetConfig && ADevice->DConfig) {
        ADevice->DConfig->Defaults(-1);
        ADevice->DConfig->SetID(qint32(ADevice->ID));
    }
    if (last)
        FDevices.swapItemsAt(pos, lastPos);
    for (qint32 id : std::as_const(touched))
        if (FindEvent(id))
            Announce(TRecordKind::Event, quint32(id), TRecordChange::Changed);
    Announce(TRecordKind::Device, ADevice->ID, TRecordChange::Changed);
    // Moves are announced only when a swap happened.
    if (last) {
        Announce(TRecordKind::Device, ADevice->ID, TRecordChange::Moved);
        Announce(TRecordKind::Device, last->ID, TRecordChange::Moved);
    }
}

void TDBMFB::SetDevicesEnabled(const QList<TDevicePhysicalDescriptor *> &ADevices, bool AEnabled)
{
    // Records not in the repository and repeats are dropped, so each device is written once.
    QList<TDevicePhysicalDescriptor *> listed;
    for (TDevicePhysicalDescriptor *d : ADevices)
        if (FDevices.contains(d) && !listed.contains(d))
            listed.append(d);
    if (listed.isEmpty())
        return;
    {
        fb::TFbBatch tx(FDb);
        for (const TDevicePhysicalDescriptor *d : std::as_const(listed)) {
            TDeviceChange values = TDeviceChange::Of(*d);
            values.Enabled = AEnabled;
            // The current index is kept as SUBPOS, so the order does not change.
            WriteDeviceValues(FDb, Now(), qint64(d->ID), values, FDevices.indexOf(d));
        }
    }
    for (TDevicePhysicalDescriptor *d : std::as_const(listed))
        d->Enabled = AEnabled;
    for (const TDevicePhysicalDescriptor *d : std::as_const(listed))
        Announce(TRecordKind::Device, d->ID, TRecordChange::Changed);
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
    // For an event already listed, the result is its 1-based position, not its ID. A null event
    // gives 0.
    if (const qsizetype at = FEvents.indexOf(AEvent); at >= 0)
        return qint32(at + 1);
    InsertEvent(AEvent, {});
    return AEvent->ID();
}

void TDBMFB::InsertEvent(TEventEntry *AEvent, const QList<qint32> &ATargetDevices)
{
    if (!AEvent || FEvents.contains(AEvent))
        return;
    // WriteNewEvent sets the ID before the batch ends, so the old ID is put back when anything
    // throws.
    const qint32 oldID = AEvent->ID();
    QList<qint32> targetIDs;
    try {
        fb::TFbBatch tx(FDb);
        const qint32 id = WriteNewEvent(*AEvent);
        // Target rows are written in the same batch. targetIDs[i] belongs to ATargetDevices[i].
        for (qint32 did : ATargetDevices)
            targetIDs.append(WriteNewTarget(id, did));
    } catch (...) {
        AEvent->SetID(oldID);
        throw;
    }
    // Memory follows only after the commit: the event is listed and its targets are built from the
    // returned IDs.
    FEvents.append(AEvent);
    for (qsizetype i = 0; i < ATargetDevices.size(); ++i) {
        auto *t = new TEventTarget(targetIDs.at(i), AEvent->ID(), ATargetDevices.at(i));
        FTargets.append(t);
        AEvent->AddTarget(t);
    }
    Announce(TRecordKind::Event, quint32(AEvent->ID()), TRecordChange::Added);
}

void TDBMFB::ChangeEvent(TEventEntry *AEvent, const TEventEntry &AValues, const QList<qint32> &ATargetDevices)
{
    if (!AEvent || !FEvents.contains(AEvent))
        return;
    // The new values sit in a copy that keeps AEvent's ID, so the event is untouched if the write
    // throws.
    TEventEntry values(nullptr, AEvent->ID());
    CopyEventValues(AValues, values);
    values.SetID(AEvent->ID());
    QList<qint32> targetIDs;
    {
        fb::TFbBatch tx(FDb);
        WriteEventRow(values);
        // The old targets are replaced in the same transaction: a kill between the two would leave
        // an event without targets, which runs on every device of its group.
        fb::ExecSql(FDb, "delete from ETARGETS where EVENTID=:ID", {{"ID", qint64(AEvent->ID())}});
        for (qint32 did : ATargetDevices)
            targetIDs.append(WriteNewTarget(AEvent->ID(), did));
    }
    // Drops and frees the listed targets of the event.
    DropTargetsOf(AEvent->ID(), -1);
    // Targets the repository never listed are only let go of.
    for (TEventTarget *t : QList<TEventTarget *>(AEvent->Targets()))
        AEvent->RemoveTarget(t);
    CopyEventValues(values, *AEvent);
    // The ID is set again, because the values copied in with LoadFromBytes carry an ID of their
    // own.
    AEvent->SetID(values.ID());
    for (qsizetype i = 0; i < ATargetDevices.size(); ++i) {
        auto *t = new TEventTarget(targetIDs.at(i), AEvent->ID(), ATargetDevices.at(i));
        FTargets.append(t);
        AEvent->AddTarget(t);
    }
    Announce(TRecordKind::Event, quint32(AEvent->ID()), TRecordChange::Changed);
}

void TDBMFB::EnableEvent(TEventEntry *AEvent, bool AEnabled)
{
    if (!AEvent || !FEvents.contains(AEvent))
        return;
    // Same pattern as ChangeEvent: a copy is written, and the live event changes after the commit.
    TEventEntry values(nullptr, AEvent->ID());
    CopyEventValues(*AEvent, values);
    values.SetID(AEvent->ID());
    values.SetEnabled(AEnabled);
    {
        fb::TFbBatch tx(FDb);
        WriteEventRow(values);
    }
    AEvent->SetEnabled(AEnabled);
    Announce(TRecordKind::Event, quint32(AEvent->ID()), TRecordChange::Changed);
}

void TDBMFB::RemoveEvent(TEventEntry *AEvent)
{
    if (!AEvent || !FEvents.contains(AEvent))
        return;
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        WriteDeleteEvent(AEvent->ID());
    }
    // The event is unlisted but not freed here, unlike in RemoveEvents. Its ID is still readable
    // for the announcement.
    DropEvent(AEvent);
    Announce(TRecordKind::Event, quint32(AEvent->ID()), TRecordChange::Removed);
}

void TDBMFB::RemoveEvents(qint32 AGroupID)
{
    const QList<TEventEntry *> events = FindEvents(AGroupID);
    if (events.isEmpty())
        return;
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        for (const TEventEntry *e : events)
            WriteDeleteEvent(e->ID());
    }
    for (TEventEntry *e : events)
        DropEvent(e);
    for (const TEventEntry *e : events)
        Announce(TRecordKind::Event, quint32(e->ID()), TRecordChange::Removed);
    // Freed only after every announcement.
    qDeleteAll(events);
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
    // A target already listed gives its 1-based position. A null target gives 0.
    if (const qsizetype at = FTargets.indexOf(ATarget); at >= 0)
        return qint32(at + 1);
    qint32 id = 0;
    {
        fb::TFbBatch tx(FDb);
        id = WriteNewTarget(ATarget->FEVID, ATarget->FDPDID);
    }
    // The ID is taken only after the insert is committed. If it throws, the target stays unlisted.
    ATarget->FID = id;
    FTargets.append(ATarget);
    if (FindEvent(ATarget->FEVID))
        Announce(TRecordKind::Event, quint32(ATarget->FEVID), TRecordChange::Changed);
    return ATarget->FID;
}

void TDBMFB::RemoveTarget(TEventTarget *ATarget)
{
    if (!ATarget || !FTargets.contains(ATarget))
        return;
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        fb::ExecSql(FDb, "delete from ETARGETS where ID=:ID", {{"ID", qint64(ATarget->FID)}});
    }
    // The event ID is kept, because the target is freed before the announcement.
    const qint32 eventID = ATarget->FEVID;
    if (TEventEntry *e = FindEvent(eventID))
        e->RemoveTarget(ATarget);
    FTargets.removeOne(ATarget);
    delete ATarget;
    if (FindEvent(eventID))
        Announce(TRecordKind::Event, quint32(eventID), TRecordChange::Changed);
}

void TDBMFB::RemoveTargets(qint32 AEventID, qint32 ADeviceID)
{
    QList<TEventTarget *> gone;
    QList<qint32> events;
    for (TEventTarget *t : std::as_const(FTargets))
        if ((t->FEVID >= 0 && t->FEVID == AEventID) || (t->FDPDID >= 0 && t->FDPDID == ADeviceID)) {
            gone.append(t);
            if (!events.contains(t->FEVID))
                events.append(t->FEVID);
        }
    if (gone.isEmpty())
        return;
    // After the close only memory is left to change, as when the program ends.
    if (FDb.Connected()) {
        fb::TFbBatch tx(FDb);
        for (const TEventTarget *t : std::as_const(gone))
            fb::ExecSql(FDb, "delete from ETARGETS where ID=:ID", {{"ID", qint64(t->FID)}});
    }
    for (TEventTarget *t : std::as_const(gone)) {
        if (TEventEntry *e = FindEvent(t->FEVID))
            e->RemoveTarget(t);
        FTargets.removeOne(t);
        delete t;
    }
    for (qint32 id : std::as_const(events))
        if (FindEvent(id))
            Announce(TRecordKind::Event, quint32(id), TRecordChange::Changed);
}

// ---------------------------------------------------------------------------------------------
// Fingerprints

T128BitDigest TDBMFB::GetPassFinger(int ALevel)
{
    // The maintenance level reads the MPASSMD5 pair, and every other level reads PASSMD5. Without
    // a CONFIG row, the result is a default digest.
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
    // Always writes the PASSMD5 pair, and the check reads it back as level 0.
    const TMemoryScope scope(*this, TMemoryStands::Behind,
                             [AFinger](TDBMFB &AFile) { return AFile.GetPassFinger(0) == AFinger; });
    fb::ExecSql(FDb, "update config set PASSMD5H=:PASSMD5H, PASSMD5L=:PASSMD5L",
                {{"PASSMD5H", AFinger.High()}, {"PASSMD5L", AFinger.Low()}});
}

void TDBMFB::StoreSettingsItem(const QString &AName, const QByteArray &AData,
                               const std::optional<T128BitDigest> &AUserFinger)
{
    const TMemoryScope scope(*this, TMemoryStands::Behind, [AName, AData, AUserFinger](TDBMFB &AFile) {
        // The check covers the item and, when one is given, the user fingerprint.
        return AFile.LoadConfigItem(AName) == AData && (!AUserFinger || AFile.GetPassFinger(0) == *AUserFinger);
    });
    // One batch, so the item and the fingerprint are stored together or not at all.
    fb::TFbBatch tx(FDb);
    SaveConfigItem(AName, AData);
    if (AUserFinger)
        StorePassFinger(0, *AUserFinger);
}

// ---------------------------------------------------------------------------------------------
// Backup and restore

void TDBMFB::RunService(const std::function<void(fb::TFbService &)> &AStart, const TDbProgress &AProgress, bool &AOk)
{
    // AOk stays false unless the poll loop ends without an error. A failed attach or an inactive
    // service returns quietly.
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
            // Every 500 ms the progress callback runs and pending events are processed. For
            // example, a two-second backup reports about four times.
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
    // The connection is closed for the service and reopened only if it was open before.
    Disconnect();
    QDir().mkpath(BackupFolder());
    const QString result =
        QDir(BackupFolder()).filePath(DbFileName + QLatin1Char('.') + Stamp() + QStringLiteral(".bak"));
    // A backup made in the same second gets the same name. Removing the name first stops an
    // earlier success from vouching for this run.
    FCompletedBackups.remove(result);
    bool ok = false;
    RunService([&](fb::TFbService &svc) { svc.StartBackup(DatabasePath(), result); }, AProgress, ok);
    const QFileInfo info(result);
    // A backup counts as complete only when the service succeeded and the file is not empty.
    if (ok && info.exists() && info.size() > 0)
        FCompletedBackups.insert(result);
    if (wasOpen)
        Connect();
    return result;
}

bool TDBMFB::BackupCompleted(const QString &ABackupFile) const
{
    // The size is checked again here, so a backup file deleted or emptied since then is refused.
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
        // The live file is replaced only when the rename succeeds. Otherwise it stays, and the
        // backup is kept.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(DatabasePath()).constData()) == 0) {
            if (ADoClearBackup) {
                QFile::remove(ABackupFile);
                FCompletedBackups.remove(ABackupFile);
            }
        }
    }
    // The temporary file is removed in every case. After a successful rename it no longer exists.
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
    // Once unmarked, the next ChangeDevice reset or SaveRepository writes this device's bag again.
    FUnreadableConfigs.remove(ADeviceID);
}

TDeviceChange TDeviceChange::Of(const TDevicePhysicalDescriptor &ADevice)
{
    // Copies the record's current values. The other members keep their TDeviceChange defaults.
    TDeviceChange v;
    v.GroupID = ADevice.GROUPID;
    v.IP = ADevice.IP;
    v.Port = ADevice.Port;
    v.Enabled = ADevice.Enabled;
    return v;
}
