// The repository: order, ownership and the rows it writes at once or at close.

#include "DbTestUtil.h"

#include "_conn/dev.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"

#include <memory>

namespace {

TDevicePhysicalDescriptor *NewDevice(quint32 AGroupID, const QString &AIP, qint32 APort = 4001)
{
    auto *d = new TDevicePhysicalDescriptor;
    d->GROUPID = AGroupID;
    d->IP = AIP;
    d->Port = APort;
    d->Enabled = true;
    return d;
}

TEventEntry *NewEvent(qint32 AGroupID, quint8 ADay)
{
    auto *e = new TEventEntry(nullptr, -1);
    e->SetGID(AGroupID);
    e->SetDay(ADay);
    e->SetEnabled(true);
    return e;
}

// Events outlive the repository (the scheduler owns them), so tests free what they loaded.
void FreeEvents(TDBMFB &ADb)
{
    for (int i = ADb.GetEventCount() - 1; i >= 0; --i) {
        TEventEntry *e = ADb.GetEvent(i);
        ADb.RemoveEvent(e);
        delete e;
    }
}

} // namespace

class RepositoryTest : public DbTest
{
};

TEST_F(RepositoryTest, ExchangedGroupsAndDevicesKeepTheirOrderAcrossCloseAndOpen)
{
    {
        auto db = Open();
        for (const char *name : {"A", "B", "C"})
            db->AddGroup(new TGroupDescriptor{0, true, QString::fromLatin1(name)});
        for (const char *ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
            db->AddDeviceRecord(NewDevice(1, QString::fromLatin1(ip)));
        db->ExchangeGroup(db->GetGroup(0), db->GetGroup(2));
        db->ExchangeGroup(db->GetGroup(1), db->GetGroup(1)); // same record: nothing
        db->ExchangeGroup(db->GetGroup(0), nullptr);         // not listed: nothing
        db->ExchangeDeviceRecords(db->GetDevice(0), db->GetDevice(1));
        db->CloseDB();
    }
    auto db = Open();
    ASSERT_EQ(db->GetGroupCount(), 3);
    EXPECT_EQ(db->GetGroup(0)->Name, QStringLiteral("C"));
    EXPECT_EQ(db->GetGroup(1)->Name, QStringLiteral("B"));
    EXPECT_EQ(db->GetGroup(2)->Name, QStringLiteral("A"));
    EXPECT_EQ(db->GetGroup(0)->ID, 3u);
    ASSERT_EQ(db->GetDeviceCount(), 3);
    EXPECT_EQ(db->GetDevice(0)->IP, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(db->GetDevice(1)->IP, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(db->GetDevice(2)->IP, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(db->GetDevice(0)->Port, 4001);
    EXPECT_TRUE(db->GetDevice(0)->Enabled);
    db->CloseDB();
}

TEST_F(RepositoryTest, RemovingAGroupRemovesItsDevicesEventsAndTargetsAtOnce)
{
    auto db = Open();
    auto *keep = new TGroupDescriptor{0, true, QStringLiteral("Keep")};
    auto *drop = new TGroupDescriptor{0, true, QStringLiteral("Drop")};
    db->AddGroup(keep);
    db->AddGroup(drop);
    auto *dKeep = NewDevice(keep->ID, QStringLiteral("k"));
    auto *dDrop = NewDevice(drop->ID, QStringLiteral("d"));
    db->AddDeviceRecord(dKeep);
    db->AddDeviceRecord(dDrop);
    TEventEntry *eKeep = NewEvent(qint32(keep->ID), 0);
    TEventEntry *eDrop = NewEvent(qint32(drop->ID), 1);
    db->AddEvent(eKeep);
    db->AddEvent(eDrop);
    // A target of the kept event on the dropped device goes too; one on the kept device stays.
    auto *t1 = new TEventTarget(-1, eKeep->ID(), qint32(dKeep->ID));
    auto *t2 = new TEventTarget(-1, eKeep->ID(), qint32(dDrop->ID));
    auto *t3 = new TEventTarget(-1, eDrop->ID(), qint32(dKeep->ID));
    for (TEventTarget *t : {t1, t2, t3})
        db->AddTarget(t);
    eKeep->AddTarget(t1);
    eKeep->AddTarget(t2);
    eDrop->AddTarget(t3);

    const quint32 dropID = drop->ID;
    db->RemoveGroup(drop); // frees the record, its devices and its events
    EXPECT_EQ(db->FindGroup(dropID), nullptr);
    EXPECT_EQ(db->GetGroupCount(), 1);
    EXPECT_EQ(db->GetDeviceCount(), 1);
    EXPECT_EQ(db->GetEventCount(), 1);
    ASSERT_EQ(db->GetTargetCount(), 1);
    EXPECT_EQ(db->GetTarget(0), t1);
    EXPECT_EQ(eKeep->Targets(), QList<TEventTarget *>{t1});

    EXPECT_EQ(Count(*db, "GROUPS"), 1);
    EXPECT_EQ(Count(*db, "DEVICES"), 1);
    EXPECT_EQ(Count(*db, "EVENTS"), 1);
    EXPECT_EQ(Count(*db, "ETARGETS"), 1);
    EXPECT_EQ(Count(*db, "ETARGETS", "ID = 1"), 1);

    db->RemoveGroup(keep);
    EXPECT_EQ(db->GetEventCount(), 0);
    EXPECT_EQ(Count(*db, "EVENTS"), 0);
    db->CloseDB();
}

TEST_F(RepositoryTest, RemoveEventLeavesTheObjectAndRemoveTargetsMatchesOneSide)
{
    auto db = Open();
    db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
    TEventEntry *e1 = NewEvent(1, 0);
    TEventEntry *e2 = NewEvent(1, 2);
    db->AddEvent(e1);
    db->AddEvent(e2);
    for (int i = 0; i < 9; ++i) {
        auto *t = new TEventTarget(-1, i % 2 ? e1->ID() : e2->ID(), 5 + i % 3); // devices 5, 6, 7
        db->AddTarget(t);
        (i % 2 ? e1 : e2)->AddTarget(t);
    }
    db->RemoveTargets(0, 7);
    EXPECT_EQ(db->GetTargetCount(), 6);
    EXPECT_TRUE(db->FindTargetsByDevice(7).isEmpty());
    EXPECT_EQ(db->FindTargetsByDevice(5).size(), 3);
    EXPECT_EQ(Count(*db, "ETARGETS", "DPDID = 7"), 0);
    EXPECT_EQ(Count(*db, "ETARGETS"), 6);
    for (TEventTarget *t : e1->Targets())
        EXPECT_NE(t->FDPDID, 7);

    db->RemoveEvent(e1);
    EXPECT_EQ(db->FindEvent(e1->ID()), nullptr);
    EXPECT_TRUE(e1->Targets().isEmpty()); // its targets were detached and freed
    EXPECT_EQ(Count(*db, "EVENTS"), 1);
    EXPECT_EQ(db->FindTargetsByEvent(e1->ID()).size(), 0);
    delete e1; // still ours
    FreeEvents(*db);
    db->CloseDB();
}

TEST_F(RepositoryTest, EventStreamIsWrittenAtCloseAndLoadedBack)
{
    qint32 id = 0;
    QByteArray stream;
    {
        auto db = Open();
        TEventEntry *e = NewEvent(3, 4);
        e->FPI = 0x1234;
        e->FPS = {'N', 'E', 'W', 'S', ' ', ' ', ' ', ' '};
        db->AddEvent(e);
        id = e->ID();
        stream = e->SaveToBytes();
        // Stored with the row at once, not only at close.
        EXPECT_EQ(fb::ExecSql(db->Database(), "select CFG from EVENTS").Bytes(0, "CFG"), stream);
        db->CloseDB();
        FreeEvents(*db);
    }
    auto db = Open();
    ASSERT_EQ(db->GetEventCount(), 1);
    TEventEntry *e = db->GetEvent(0);
    EXPECT_EQ(e->ID(), id);
    EXPECT_EQ(e->GID(), 3);
    EXPECT_EQ(e->Day(), 4);
    EXPECT_EQ(e->FPI, 0x1234);
    EXPECT_EQ(e->SaveToBytes(), stream);
    FreeEvents(*db);
    db->CloseDB();
}

TEST_F(RepositoryTest, DeviceConfigurationRowsFollowTheDevices)
{
    {
        auto db = Open();
        db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
        db->AddDeviceRecord(NewDevice(1, QStringLiteral("a")));
        db->AddDeviceRecord(NewDevice(1, QStringLiteral("b")));
        // A configuration row of a device that no longer exists, and none for device 2.
        TDevConfig orphan;
        orphan.SetID(99);
        fb::ExecSql(db->Database(), "insert into DEVC (DTC, DTM, DPDID, CFG) values (0, 0, :D, :C)",
                    {{"D", qint64(99)}, {"C", orphan.SaveTo()}});
        db->CloseDB();
        // Closing writes a row per device, under the bag's own ID, and drops the orphan.
        EXPECT_EQ(db->GetDevice(0)->DConfig, nullptr);
    }
    auto db = Open();
    ASSERT_EQ(db->GetDeviceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(db->GetDevice(i)->DConfig, nullptr);
        EXPECT_EQ(db->GetDevice(i)->DConfig->ID(), qint32(db->GetDevice(i)->ID));
    }
    EXPECT_EQ(Count(*db, "DEVC"), 2);
    EXPECT_EQ(Count(*db, "DEVC", "DPDID = 99"), 0);
    EXPECT_EQ(Count(*db, "DEVC", "DPDID = 2"), 1);

    // A row appearing behind the repository's back names no device: the next close deletes it.
    TDevConfig orphan;
    orphan.SetID(42);
    fb::ExecSql(db->Database(), "insert into DEVC (DTC, DTM, DPDID, CFG) values (0, 0, :D, :C)",
                {{"D", qint64(42)}, {"C", orphan.SaveTo()}});
    db->CloseDB();
    db = Open();
    EXPECT_EQ(Count(*db, "DEVC", "DPDID = 42"), 0);
    EXPECT_EQ(Count(*db, "DEVC"), 2);
    db->CloseDB();
}

TEST_F(RepositoryTest, TextsAreStoredAsUtf16AndReadBackAsEightBitText)
{
    {
        auto db = Open();
        db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("Zürich €") + QString(70, QLatin1Char('x'))});
        auto *d = NewDevice(1, QStringLiteral("encoder.example"));
        db->AddDeviceRecord(d);
        const QByteArray name = fb::ExecSql(db->Database(), "select NAME from GROUPS").Bytes(0, "NAME");
        EXPECT_EQ(name.left(4), QByteArray("Z\0\xfc\0", 4));
        db->GetGroup(0)->Name = QStringLiteral("Zürich €\u4e2d");
        d->Port = 9100;
        db->CloseDB();
    }
    auto db = Open();
    EXPECT_EQ(db->GetGroup(0)->Name, QStringLiteral("Zürich €?")); // not in the code page
    EXPECT_EQ(db->GetDevice(0)->IP, QStringLiteral("encoder.example"));
    EXPECT_EQ(db->GetDevice(0)->Port, 9100);
    db->CloseDB();
}

TEST_F(RepositoryTest, RemovingADeviceDeletesItsRowAndTargets)
{
    auto db = Open();
    db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
    auto *a = NewDevice(1, QStringLiteral("a"));
    auto *b = NewDevice(1, QStringLiteral("b"));
    db->AddDeviceRecord(a);
    db->AddDeviceRecord(b);
    TEventEntry *e = NewEvent(1, 0);
    db->AddEvent(e);
    auto *t = new TEventTarget(-1, e->ID(), qint32(a->ID));
    db->AddTarget(t);
    e->AddTarget(t);
    db->RemoveDeviceRecord(a);
    EXPECT_EQ(db->GetDeviceCount(), 1);
    EXPECT_EQ(db->GetDevice(0), b);
    EXPECT_TRUE(e->Targets().isEmpty());
    EXPECT_EQ(Count(*db, "DEVICES"), 1);
    EXPECT_EQ(Count(*db, "ETARGETS"), 0);
    EXPECT_EQ(db->FindDevices(1).size(), 1);
    EXPECT_TRUE(db->FindDevices(2).isEmpty());
    FreeEvents(*db);
    db->CloseDB();
}

TEST_F(RepositoryTest, DeviceObjectsReachTheirRecordsBothWays)
{
    auto db = Open();
    db->AddGroup(new TGroupDescriptor{0, true, QStringLiteral("G")});
    TCustomDevice dev1(nullptr), dev2(nullptr);
    auto *r1 = NewDevice(1, QStringLiteral("one"));
    auto *r2 = NewDevice(1, QStringLiteral("two"));
    dev1.SetConfig(r1);
    dev2.SetConfig(r2);
    db->AddDevice(&dev1);
    db->AddDevice(&dev2);
    db->AddDevice(&dev1); // listed already: only the back reference is set again
    EXPECT_EQ(db->GetDeviceCount(), 2);
    EXPECT_EQ(r1->ID, 1u);
    EXPECT_EQ(r1->DevRef, &dev1);
    EXPECT_EQ(db->FindDevice(&dev2), r2);
    db->ExchangeDevice(&dev1, &dev2);
    EXPECT_EQ(db->GetDevice(0), r2);

    db->RemoveDevice(&dev1);
    EXPECT_EQ(dev1.Config(), nullptr);
    EXPECT_EQ(db->GetDeviceCount(), 1);
    EXPECT_EQ(Count(*db, "DEVICES"), 1);

    bool hidden = false;
    db->OnHideDeviceForm = [&](TCustomDevice *) { hidden = true; };
    db->RemoveDevices(1);
    EXPECT_EQ(dev2.Config(), nullptr);
    EXPECT_FALSE(hidden); // no window was open
    EXPECT_EQ(Count(*db, "DEVICES"), 0);
    db->CloseDB();
}
