// The database file: template, version check, archive, backup and restore, configuration items,
// fingerprints.

#include "DbTestUtil.h"

#include "config/DeviceRecord.h"
#include "data/DbSchema.h"
#include "scheduler/EventEntry.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <set>

namespace {

std::set<std::string> Names(TDBMFB &ADb, const char *ASql, const char *AColumn)
{
    std::set<std::string> names;
    const auto r = fb::ExecSql(ADb.Database(), ASql);
    for (size_t i = 0; i < r.Rows.size(); ++i)
        names.insert(r.Bytes(i, AColumn).trimmed().toStdString());
    return names;
}

} // namespace

TEST_F(DbTest, FreshDatabaseIsTheTemplateWithTheFullSchemaAndLoadsNothing)
{
    const QByteArray tmpl = TDBMFB::TemplateBytes();
    ASSERT_GT(tmpl.size(), 4096);
    // Header page: page size at offset 16.
    EXPECT_EQ(quint8(tmpl.at(16)) | (quint8(tmpl.at(17)) << 8), DbSchema::PageSize);

    const QString copy = QDir(Root()).filePath(QStringLiteral("copy/t.fdb"));
    ASSERT_TRUE(TDBMFB::WriteTemplate(copy));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), tmpl);
    EXPECT_TRUE(QFileInfo(copy).isWritable());

    ASSERT_FALSE(QDir(Root()).exists(QStringLiteral("conf")));
    TDBMFB db(Root());
    db.OpenDB();
    EXPECT_TRUE(QFileInfo::exists(DbPath()));
    EXPECT_TRUE(db.Compatible());
    EXPECT_EQ(db.GetGroupCount(), 0);
    EXPECT_EQ(db.GetDeviceCount(), 0);
    EXPECT_EQ(db.GetEventCount(), 0);
    EXPECT_EQ(db.GetTargetCount(), 0);
    EXPECT_TRUE(db.StrCache().isEmpty());

    const std::set<std::string> tables = {"CONFIG", "GROUPS", "DEVICES", "DEVC", "EVENTS", "ETARGETS", "STRCACHE"};
    EXPECT_EQ(Names(db, "select RDB$RELATION_NAME as N from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0", "N"), tables);
    EXPECT_EQ(Names(db, "select RDB$INDEX_NAME as N from RDB$INDICES where RDB$SYSTEM_FLAG = 0", "N"),
              (std::set<std::string>{"PK_CONFIG", "PK_GROUPS", "PK_DEVICES", "PK_DEVC", "PK_EVENTS", "PK_ETARGETS",
                                     "PK_STRCACHE"}));
    EXPECT_EQ(Names(db,
                    "select RDB$CONSTRAINT_NAME as N from RDB$RELATION_CONSTRAINTS "
                    "where RDB$CONSTRAINT_TYPE in ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE', 'CHECK') and "
                    "RDB$RELATION_NAME in ('CONFIG', 'GROUPS', 'DEVICES', 'DEVC', 'EVENTS', 'ETARGETS', 'STRCACHE')",
                    "N"),
              (std::set<std::string>{"PK_CONFIG", "PK_GROUPS", "PK_DEVICES", "PK_DEVC", "PK_EVENTS", "PK_ETARGETS",
                                     "PK_STRCACHE"}));
    EXPECT_EQ(
        Names(db,
              "select RDB$TRIGGER_NAME as N from RDB$TRIGGERS where RDB$SYSTEM_FLAG = 0 "
              "and RDB$TRIGGER_TYPE = 1 and RDB$TRIGGER_SEQUENCE = 0 and RDB$TRIGGER_INACTIVE = 0",
              "N"),
        (std::set<std::string>{"GROUPS_BI0", "DEVICES_BI0", "DEVC_BI0", "EVENTS_BI0", "ETARGETS_BI0", "STRCACHE_BI0"}));
    EXPECT_EQ(Names(db, "select RDB$PROCEDURE_NAME as N from RDB$PROCEDURES where RDB$SYSTEM_FLAG = 0", "N"),
              (std::set<std::string>{"GET_DB_VERSION"}));
    const auto gens = fb::ExecSql(db.Database(), "select gen_id(GEN_CONFIG_ID, 0) as C, gen_id(GEN_GROUPS_ID, 0) as G, "
                                                 "gen_id(GEN_STRCACHE_ID, 0) as S from RDB$DATABASE");
    EXPECT_EQ(gens.Int(0, "C", -1), 1);
    EXPECT_EQ(gens.Int(0, "G", -1), 0);
    EXPECT_EQ(gens.Int(0, "S", -1), 0);
    const auto dialect =
        fb::ExecSql(db.Database(), "select MON$SQL_DIALECT as D, MON$PAGE_SIZE as P from MON$DATABASE");
    EXPECT_EQ(dialect.Int(0, "D"), 3);
    EXPECT_EQ(dialect.Int(0, "P"), 4096);
    const auto cfg = fb::ExecSql(db.Database(), "select * from CONFIG");
    ASSERT_EQ(cfg.Rows.size(), 1u);
    EXPECT_EQ(cfg.Int(0, "ID"), 1);
    EXPECT_EQ(cfg.Int(0, "DBVERSION"), 2);
    EXPECT_EQ(cfg.Int(0, "DTCLEAN", -1), 0);
    EXPECT_TRUE(cfg.IsNull(0, "COMMON"));
    EXPECT_TRUE(cfg.IsNull(0, "MAP"));
    EXPECT_EQ(cfg.Int(0, "PASSMD5H", -1), 0);
    EXPECT_EQ(cfg.Int(0, "PASSMD5L", -1), 0);
    db.CloseDB();
    EXPECT_TRUE(QFileInfo::exists(DbPath()));
    EXPECT_FALSE(QDir(Root()).exists(QStringLiteral("backup")));
}

TEST_F(DbTest, FirstIdsAreOneAndGroupsGetTheirListPosition)
{
    TDBMFB db(Root());
    db.OpenDB();
    auto *g1 = new TGroupDescriptor{0, true, QStringLiteral("North")};
    auto *g2 = new TGroupDescriptor{0, false, QStringLiteral("South")};
    db.AddGroup(g1);
    db.AddGroup(g2);
    EXPECT_EQ(g1->ID, 1u);
    EXPECT_EQ(g2->ID, 2u);
    const auto r = fb::ExecSql(db.Database(), "select ID, SUBPOS, ENABLED from GROUPS order by ID");
    ASSERT_EQ(r.Rows.size(), 2u);
    EXPECT_EQ(r.Int(0, "SUBPOS", -1), 0);
    EXPECT_EQ(r.Int(1, "SUBPOS", -1), 1);
    EXPECT_EQ(r.Int(0, "ENABLED", -1), 1);
    EXPECT_EQ(r.Int(1, "ENABLED", -1), 0);

    auto *d = new TDevicePhysicalDescriptor;
    d->GROUPID = g1->ID;
    d->IP = QStringLiteral("10.0.0.1");
    d->Port = 7000;
    db.AddDeviceRecord(d);
    EXPECT_EQ(d->ID, 1u);
    ASSERT_NE(d->DConfig, nullptr);
    EXPECT_EQ(d->DConfig->ID(), 1);

    auto *e = new TEventEntry(nullptr, -1);
    e->SetGID(qint32(g1->ID));
    EXPECT_EQ(db.AddEvent(e), 1);
    EXPECT_EQ(e->ID(), 1);
    EXPECT_EQ(db.AddEvent(e), 1); // listed already: its position + 1, nothing written
    EXPECT_EQ(Count(db, "EVENTS"), 1);

    auto *t = new TEventTarget(-1, e->ID(), qint32(d->ID));
    EXPECT_EQ(db.AddTarget(t), 1);
    EXPECT_EQ(t->FID, 1);
    db.CloseDB();
    delete e;
}

TEST_F(DbTest, IncompatibleVersionLoadsNothingAndIsArchivedOnClose)
{
    {
        TDBMFB db(Root());
        db.OpenDB();
        db.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
        fb::ExecSql(db.Database(), "update CONFIG set DBVERSION = :V", {{"V", qint64(3)}});
        db.CloseDB();
    }
    TDBMFB db(Root(), FixedClock());
    db.OpenDB();
    EXPECT_FALSE(db.Compatible());
    EXPECT_EQ(db.GetGroupCount(), 0);
    db.CloseDB();
    EXPECT_FALSE(QFileInfo::exists(DbPath()));
    const QStringList archived = QDir(db.BackupFolder()).entryList(QDir::Files);
    EXPECT_EQ(archived, QStringList{QStringLiteral("tavisk.fdb.iv20240513101530.bak")});

    // The next start makes a fresh database from the template.
    TDBMFB again(Root());
    again.OpenDB();
    EXPECT_TRUE(again.Compatible());
    EXPECT_EQ(again.GetGroupCount(), 0);
    again.CloseDB();
}

TEST_F(DbTest, DamagedDatabaseFileGivesAClearErrorAndStaysClosed)
{
    QDir().mkpath(QDir(Root()).filePath(QStringLiteral("conf")));
    QFile f(DbPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray junk(65536, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919) & 0xFF);
    f.write(junk);
    f.close();

    TDBMFB db(Root());
    try {
        db.OpenDB();
        FAIL() << "a damaged file must not open";
    } catch (const fb::EFbError &e) {
        EXPECT_NE(std::string(e.what()).find("tavisk.fdb"), std::string::npos) << e.what();
        EXPECT_GT(std::string(e.what()).size(), 40u) << e.what();
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(db.Compatible());
    db.CloseDB(); // not a version mismatch: the file is not archived
    EXPECT_TRUE(QFileInfo::exists(DbPath()));
    EXPECT_FALSE(QDir(Root()).exists(QStringLiteral("backup")));
}

TEST_F(DbTest, EmbeddedEngineIsInstalled)
{
    EXPECT_EQ(fb::EngineProblem(), QString());
}

TEST_F(DbTest, BackupIsNamedFromTheClockAndRestoreBringsItBack)
{
    TDBMFB db(Root(), FixedClock());
    db.OpenDB();
    db.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("Kept")});
    int progressCalls = 0;
    const QString backup = db.BackupDatabase([&] { ++progressCalls; });
    EXPECT_EQ(backup, QDir(Root()).filePath(QStringLiteral("backup/tavisk.fdb.20240513101530.bak")));
    EXPECT_TRUE(QFileInfo(backup).size() > 0);
    EXPECT_TRUE(db.BackupCompleted(backup));
    ASSERT_TRUE(db.Connected()); // reopened after the backup

    db.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("After backup")});
    EXPECT_EQ(Count(db, "GROUPS"), 2);
    db.RestoreDatabase(backup, {}, false);
    ASSERT_TRUE(db.Connected());
    EXPECT_EQ(Count(db, "GROUPS"), 1);
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_FALSE(QFileInfo::exists(DbPath() + QStringLiteral(".restore")));
    db.CloseDB();
}

TEST_F(DbTest, RestoreIsSkippedWhenTheBackupDidNotComplete)
{
    TDBMFB db(Root(), FixedClock());
    db.OpenDB();
    db.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("Live")});
    // A folder where the backup file should go makes the service fail.
    const QString expected = QDir(Root()).filePath(QStringLiteral("backup/tavisk.fdb.20240513101530.bak"));
    ASSERT_TRUE(QDir().mkpath(expected));
    const QString backup = db.BackupDatabase({});
    EXPECT_EQ(backup, expected);
    EXPECT_FALSE(db.BackupCompleted(backup));
    ASSERT_TRUE(db.Connected());

    db.RestoreDatabase(backup, {}, true);
    db.RestoreDatabase(QDir(Root()).filePath(QStringLiteral("backup/none.bak")), {}, false);
    ASSERT_TRUE(db.Connected());
    EXPECT_EQ(Count(db, "GROUPS"), 1);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    db.CloseDB();
}

TEST_F(DbTest, ConfigItemsAreZlibBlobsAndEmptyMeansNull)
{
    TDBMFB db(Root());
    db.OpenDB();
    EXPECT_TRUE(db.LoadConfigItem(QStringLiteral("COMMON")).isEmpty()); // NULL in the template

    const QByteArray item = QByteArray("\x01", 1) + QByteArray(300, 'x');
    db.SaveConfigItem(QStringLiteral("COMMON"), item);
    EXPECT_EQ(db.LoadConfigItem(QStringLiteral("COMMON")), item);
    const QByteArray raw = fb::ExecSql(db.Database(), "select COMMON from CONFIG").Bytes(0, "COMMON");
    ASSERT_GT(raw.size(), 2);
    EXPECT_EQ(quint8(raw.at(0)), 0x78); // zlib header, not Qt's length-prefixed form
    QByteArray plain(item.size(), '\0');
    uLongf size = uLongf(plain.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(plain.data()), &size,
                         reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size())),
              Z_OK);
    EXPECT_EQ(plain, item);

    db.SaveConfigItem(QStringLiteral("COMMON"), QByteArray());
    EXPECT_TRUE(fb::ExecSql(db.Database(), "select COMMON from CONFIG").IsNull(0, "COMMON"));
    EXPECT_TRUE(db.LoadConfigItem(QStringLiteral("COMMON")).isEmpty());

    // An empty (not NULL) blob reads as empty too.
    fb::ExecSql(db.Database(), "update CONFIG set COMMON = :B", {{"B", QByteArray()}});
    EXPECT_TRUE(db.LoadConfigItem(QStringLiteral("COMMON")).isEmpty());

    for (const char *bad : {"DBVERSION", "PASSMD5H", "COMMON from CONFIG; --", "", "COMMON,MAP", "CONFIG"}) {
        EXPECT_THROW(db.LoadConfigItem(QString::fromLatin1(bad)), fb::EFbError) << bad;
        EXPECT_THROW(db.SaveConfigItem(QString::fromLatin1(bad), item), fb::EFbError) << bad;
    }
    EXPECT_EQ(fb::ExecSql(db.Database(), "select DBVERSION from CONFIG").Int(0, "DBVERSION"), 2);
    db.CloseDB();
}

TEST_F(DbTest, PasswordFingerprintsAreStoredAsTwoLittleEndianHalves)
{
    TDBMFB db(Root());
    db.OpenDB();
    EXPECT_TRUE(db.GetPassFinger(0).IsZero());

    T128BitDigest f;
    for (int i = 0; i < 16; ++i)
        f.Bytes[size_t(i)] = quint8(0xF1 + i); // high bit set: the halves are negative
    db.StorePassFinger(1, f);                  // the level is ignored: always the user fingerprint
    EXPECT_EQ(db.GetPassFinger(0), f);
    const auto r = fb::ExecSql(db.Database(), "select PASSMD5H, PASSMD5L, MPASSMD5H, MPASSMD5L from CONFIG");
    EXPECT_EQ(quint64(r.Int(0, "PASSMD5H")), 0xF8F7F6F5F4F3F2F1ull);
    EXPECT_EQ(quint64(r.Int(0, "PASSMD5L")), 0x00FFFEFDFCFBFAF9ull);
    // The maintenance fingerprint comes with the template and is never written.
    const T128BitDigest m = db.GetPassFinger(1);
    EXPECT_EQ(m, T128BitDigest::FromHalves(r.Int(0, "MPASSMD5H"), r.Int(0, "MPASSMD5L")));
    db.CloseDB();
}
