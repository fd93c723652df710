// The repository after a crash and with damaged rows: nothing blank goes on air, nothing the
// operator stored is written over.

#include "DbTestUtil.h"

#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"

#include <cstring>
#include <memory>

namespace {

class RepositoryDamageTest : public DbTest
{
protected:
    static void FreeEvents(TDBMFB &ADb)
    {
        for (int i = ADb.GetEventCount() - 1; i >= 0; --i) {
            TEventEntry *e = ADb.GetEvent(i);
            ADb.RemoveEvent(e);
            delete e;
        }
    }
    static QByteArray StoredConfig(TDBMFB &ADb, quint32 ADeviceID)
    {
        const auto r = fb::ExecSql(ADb.Database(), "select CFG from DEVC where DPDID=:D", {{"D", qint64(ADeviceID)}});
        return r.Rows.empty() ? QByteArray() : r.Bytes(0, "CFG");
    }
    // A group with one device whose default PS is APS; returns the device's ID.
    static quint32 DeviceWithDefaults(TDBMFB &ADb, const char *APS)
    {
        ADb.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = ADb.GetGroup(0)->ID;
        d->IP = QStringLiteral("10.0.0.1");
        d->Port = 4001;
        d->Enabled = true;
        ADb.AddDeviceRecord(d);
        d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray(APS));
        return d->ID;
    }
};

} // namespace

TEST_F(RepositoryDamageTest, EventAddedJustBeforeACrashLoadsWithItsValues)
{
    qint32 id = 0;
    {
        auto db = Open();
        db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
        auto *e = new TEventEntry(nullptr, -1);
        e->SetGID(qint32(db->GetGroup(0)->ID));
        e->SetDay(2);
        e->SetEnabled(true);
        e->FPS.fill(' ');
        std::memcpy(e->FPS.data(), "NEWEVENT", 8);
        e->FPI = 0x1234;
        id = db->AddEvent(e);
        // No close: the program ends here.
        db.reset();
        delete e;
    }
    auto db = Open();
    ASSERT_EQ(db->GetEventCount(), 1);
    const TEventEntry *e = db->GetEvent(0);
    EXPECT_EQ(e->ID(), id);
    EXPECT_TRUE(e->Enabled());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FPS.data()), 8), QByteArray("NEWEVENT"));
    EXPECT_EQ(e->FPI, 0x1234);
    EXPECT_TRUE(db->LoadFindings().isEmpty());
    FreeEvents(*db);
}

TEST_F(RepositoryDamageTest, EventRowWithoutValuesLoadsDisabledAndIsReported)
{
    {
        auto db = Open();
        db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
        // As an older version left it: the row alone.
        fb::ExecSql(db->Database(),
                    "insert into EVENTS (DTC, DTM, GROUPID, EDAY, ENABLED) values (0, 0, :G, 1, 1)",
                    {{"G", qint64(db->GetGroup(0)->ID)}});
        db->CloseDB();
    }
    auto db = Open();
    ASSERT_EQ(db->GetEventCount(), 1);
    EXPECT_FALSE(db->GetEvent(0)->Enabled());
    ASSERT_EQ(db->LoadFindings().size(), 1);
    EXPECT_TRUE(db->LoadFindings().front().contains(QStringLiteral("loaded disabled")));
    FreeEvents(*db);
}

TEST_F(RepositoryDamageTest, UnreadableDeviceConfigurationIsKeptUntilNewDefaultsAreSaved)
{
    quint32 id = 0;
    QByteArray cut;
    {
        auto db = Open();
        id = DeviceWithDefaults(*db, "STORED  ");
        db->CloseDB();
    }
    {
        // Cut short by one byte, and left without the save at close.
        auto db = Open();
        const QByteArray stored = StoredConfig(*db, id);
        ASSERT_GT(stored.size(), 1);
        cut = stored.left(stored.size() - 1);
        fb::ExecSql(db->Database(), "update DEVC set CFG=:C where DPDID=:D", {{"C", cut}, {"D", qint64(id)}});
    }
    {
        auto db = Open();
        EXPECT_TRUE(db->ConfigUnreadable(id));
        ASSERT_EQ(db->LoadFindings().size(), 1);
        EXPECT_TRUE(db->LoadFindings().front().contains(QString::number(id)));
        // Shown as having no defaults.
        const TDevicePhysicalDescriptor *d = db->FindDevice(id);
        ASSERT_TRUE(d && d->DConfig);
        TDevConfig fresh;
        EXPECT_EQ(d->DConfig->PropIG(dciPS, dcgDefaults)->AsAnsiString(),
                  fresh.PropIG(dciPS, dcgDefaults)->AsAnsiString());
        db->CloseDB();
    }
    {
        auto db = Open();
        EXPECT_EQ(StoredConfig(*db, id), cut); // the save at close left the row alone
        EXPECT_TRUE(db->ConfigUnreadable(id));
        db->CloseDB();
    }
    {
        // A command storing the record at once (here: the enabled flag) leaves the row alone too.
        auto db = Open();
        TDevicePhysicalDescriptor *d = db->FindDevice(id);
        ASSERT_TRUE(d);
        d->Enabled = !d->Enabled;
        db->StoreDevice(d);
        EXPECT_EQ(StoredConfig(*db, id), cut);
    }
    {
        // New defaults saved by the operator replace it at once.
        auto db = Open();
        TDevicePhysicalDescriptor *d = db->FindDevice(id);
        ASSERT_TRUE(d && d->DConfig);
        d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("NEW DEF "));
        db->ReplaceUnreadableConfig(id);
        db->StoreDevice(d);
        EXPECT_NE(StoredConfig(*db, id), cut);
    }
    auto db = Open();
    EXPECT_FALSE(db->ConfigUnreadable(id));
    EXPECT_TRUE(db->LoadFindings().isEmpty());
    EXPECT_EQ(db->FindDevice(id)->DConfig->PropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("NEW DEF "));
}

TEST_F(RepositoryDamageTest, BatchLeftByAnExceptionStoresNothingOfIt)
{
    auto db = Open();
    db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
    const qint64 before = Count(*db, "GROUPS");
    try {
        fb::TFbBatch batch(db->Database());
        fb::ExecSql(db->Database(), "update GROUPS set ENABLED=0");
        db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("H")});
        throw std::runtime_error("a failure half-way through the save");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(Count(*db, "GROUPS"), before);
    EXPECT_EQ(Count(*db, "GROUPS", "ENABLED=0"), 0);
    db->CloseDB();
    db->OpenDB();
    EXPECT_EQ(Count(*db, "GROUPS"), before);
}

TEST_F(RepositoryDamageTest, DamagedOrOversizedConfigurationItemIsRefusedWithinABound)
{
    auto db = Open();
    db->SaveConfigItem(QStringLiteral("COMMON"), QByteArray("\x01", 1));
    EXPECT_EQ(db->LoadConfigItem(QStringLiteral("COMMON")), QByteArray("\x01", 1));
    // 32 MiB of zeros packs into a few kilobytes: far more than any real item unpacks to.
    const QByteArray bomb = qCompress(QByteArray(32 << 20, '\0')).mid(4); // without Qt's size prefix
    const QByteArray cases[] = {bomb, QByteArray("not packed at all")};
    for (const QByteArray &stored : cases) {
        fb::ExecSql(db->Database(), "update config set COMMON = :ITM", {{"ITM", stored}});
        EXPECT_THROW(db->LoadConfigItem(QStringLiteral("COMMON")), fb::EFbError);
    }
}
