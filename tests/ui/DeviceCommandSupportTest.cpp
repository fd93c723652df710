// What the device commands do to events and configurations, on a real repository file: a device
// leaving its group disables exactly the events it alone was targeted by; a clone starts with its
// own identity.

#include "config/DeviceRecord.h"
#include "data/DBModuleFB.h"
#include "data/FbApi.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "station/DeviceCommandSupport.h"
#include "ui/Device_Form.h"
#include "ui/RdsLineEdit.h"

#include "DeviceTestRig.h"

#include <QComboBox>
#include <QPushButton>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own repository file in a fresh temporary directory, so no test sees another's
// rows; the fixture opens it in SetUp and closes it in TearDown.
class DeviceCommandSupportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory is checked before it is used, because an invalid QTemporaryDir would give
        // the repository an unusable path.
        ASSERT_TRUE(Temp.isValid());
        Db = std::make_unique<TDBMFB>(Temp.path());
        Db->OpenDB();
        // Compatible() is asserted right after OpenDB, so every test starts on a file the
        // repository accepts.
        ASSERT_TRUE(Db->Compatible());
    }
    // Pointers are gathered first because they are read from Db, which is closed and reset next;
    // the deletes come only after the repository is gone.
    void TearDown() override
    {
        // Events outlive the repository (the scheduler owns them).
        std::vector<TEventEntry *> events;
        for (int i = 0; i < Db->GetEventCount(); ++i)
            events.push_back(Db->GetEvent(i));
        Db->CloseDB();
        Db.reset();
        for (TEventEntry *e : events)
            delete e;
    }

    // Adds an enabled device record at a fixed address to group AGroup, with an empty
    // configuration. The record is handed to the repository and not deleted here.
    TDevicePhysicalDescriptor *Device(quint32 AGroup)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup;
        d->IP = QStringLiteral("10.0.0.1");
        d->Port = 4001;
        d->Enabled = true;
        d->DConfig = std::make_unique<TDevConfig>();
        Db->AddDeviceRecord(d);
        // d->ID is read only after AddDeviceRecord, so the configuration takes the ID the stored
        // record has; the commands test expects DConfig->ID() to equal the record's ID.
        d->DConfig->SetID(qint32(d->ID));
        return d;
    }
    // Adds an enabled event of group AGroup with one target per device in ATargets; an empty list
    // gives an event with no targets at all. Each target is both stored and attached to the event,
    // so repository lookups and e->Targets() agree.
    TEventEntry *Event(qint32 AGroup, const std::vector<TDevicePhysicalDescriptor *> &ATargets)
    {
        auto *e = new TEventEntry(nullptr, -1);
        e->SetGID(AGroup);
        e->SetEnabled(true);
        Db->AddEvent(e);
        for (TDevicePhysicalDescriptor *d : ATargets) {
            auto *t = new TEventTarget(-1, e->ID(), qint32(d->ID));
            Db->AddTarget(t);
            e->AddTarget(t);
        }
        return e;
    }

    QTemporaryDir Temp;
    std::unique_ptr<TDBMFB> Db;
};

} // namespace

// Four events cover every case: only the moving device, both devices, only the staying device, and
// no targets. Only the first should be disabled when the moving device leaves.
TEST_F(DeviceCommandSupportTest, LeavingTheGroupDisablesOnlyTheEventsItAloneWasTargetedBy)
{
    auto *grp = new TGroupDescriptor; // the repository owns its records
    grp->Name = QStringLiteral("South");
    grp->Enabled = true;
    Db->AddGroup(grp);
    const TGroupDescriptor &g = *grp;
    TDevicePhysicalDescriptor *moving = Device(g.ID);
    TDevicePhysicalDescriptor *staying = Device(g.ID);
    TEventEntry *onlyMoving = Event(qint32(g.ID), {moving});
    TEventEntry *both = Event(qint32(g.ID), {moving, staying});
    TEventEntry *onlyStaying = Event(qint32(g.ID), {staying});
    TEventEntry *all = Event(qint32(g.ID), {});

    // The event shared with the staying device and the untargeted event are both left out, so the
    // list holds exactly onlyMoving.
    const QList<TEventEntry *> lone = EventsTargetingOnly(*Db, qint32(moving->ID));
    EXPECT_EQ(lone, QList<TEventEntry *>{onlyMoving});

    // The change starts from the device's current values; it both drops the device's target rows
    // and disables the events found above, in one call.
    TDeviceChange change = TDeviceChange::Of(*moving);
    change.DetachTargets = true;
    change.DisableEvents = EventIDs(lone);
    Db->ChangeDevice(moving, change);
    EXPECT_FALSE(onlyMoving->Enabled());
    EXPECT_TRUE(both->Enabled());
    EXPECT_TRUE(onlyStaying->Enabled());
    EXPECT_TRUE(all->Enabled());
    EXPECT_TRUE(Db->FindTargetsByDevice(qint32(moving->ID)).isEmpty());
    EXPECT_EQ(both->Targets().size(), 1) << "the event keeps its other target";
    // 2 counts the staying device's targets on both and onlyStaying; the move must leave them
    // untouched.
    EXPECT_EQ(Db->FindTargetsByDevice(qint32(staying->ID)).size(), 2);
    EXPECT_TRUE(onlyMoving->Targets().isEmpty());

    // Stored at once, not at close: the rows already say so (read on a second connection, which
    // sees committed rows only).
    TDBMFB other(Temp.path());
    other.OpenDB();
    // The scheduler takes the events the second repository read, so they are not leaked when the
    // test ends.
    TEventScheduler adopted; // the events a repository reads are its list's
    for (int i = 0; i < other.GetEventCount(); ++i)
        adopted.AddEvent(other.GetEvent(i));
    const auto row = fb::ExecSql(other.Database(), "select ENABLED from EVENTS where ID=:ID",
                                 {{"ID", qint64(onlyMoving->ID())}});
    // The fallback -1 cannot equal 0, so a missing row fails the check rather than passing it.
    EXPECT_EQ(row.Int(0, "ENABLED", -1), 0);
    const auto left = fb::ExecSql(other.Database(), "select count(*) as N from ETARGETS where DPDID=:D",
                                  {{"D", qint64(moving->ID)}});
    EXPECT_EQ(left.Int(0, "N", -1), 0);
}

// Host names compare with case, so "Encoder.local" counts as a change; a different port alone also
// counts.
TEST_F(DeviceCommandSupportTest, AddressChangeIsCaseAndPortSensitive)
{
    TDevicePhysicalDescriptor d;
    d.IP = QStringLiteral("encoder.local");
    d.Port = 4001;
    EXPECT_FALSE(DeviceAddressChanged(d, QStringLiteral("encoder.local"), 4001));
    EXPECT_TRUE(DeviceAddressChanged(d, QStringLiteral("Encoder.local"), 4001));
    EXPECT_TRUE(DeviceAddressChanged(d, QStringLiteral("encoder.local"), 4002));
}

// A clone must keep the defaults and window placement but start with an empty identity and no
// read-back values.
TEST(CloneConfig, TakesDefaultsAndPlacementButNotTheIdentity)
{
    TDevConfig src;
    src.GetPropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-1");
    src.GetPropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Source site");
    src.GetPropIG(dciPS, dcgReadBack)->SetAsAnsiString("READ PS ");
    src.GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString("DEF PS  ");
    src.GetPropIG(dciPI, dcgDefaults)->SetAsInteger(0xC201);
    src.GetPropIG(dciCCT, dcgDefaults)->SetAsInteger(2);
    src.SetFormParameters(TFormParameters{10, 20, 800, 500, true});

    TDevConfig clone;
    // A stale serial already in the clone shows that CopyCloneConfig clears the identity rather
    // than just skipping it.
    clone.GetPropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("stale");
    CopyCloneConfig(src, clone);
    EXPECT_TRUE(clone.GetPropIG(dciSerialNumber, dcgIdentity)->AsAnsiString().isEmpty());
    EXPECT_TRUE(clone.GetPropIG(dciSiteName, dcgIdentity)->AsAnsiString().isEmpty());
    EXPECT_TRUE(clone.GetPropIG(dciPS, dcgReadBack)->AsAnsiString().isEmpty());
    EXPECT_EQ(clone.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("DEF PS  "));
    EXPECT_EQ(clone.GetPropIG(dciPI, dcgDefaults)->AsInteger(), 0xC201);
    EXPECT_EQ(clone.GetPropIG(dciCCT, dcgDefaults)->AsInteger(), 2);
    EXPECT_EQ(clone.FormParameters(), (TFormParameters{10, 20, 800, 500, true}));
}

// A save in the device window must reach the file at once, not when the repository closes.
TEST_F(DeviceCommandSupportTest, SavedDefaultsAreInTheFileAtOnce)
{
    TDevicePhysicalDescriptor *rec = Device(1);
    TQtMainThreadDispatcher disp;
    {
        TCustomDeviceManager mgr(&disp);
        TCustomDevice *dev = mgr.CreateDevice<TDevUECPa, TConn1TCPfun, TpaUECP>(rec);
        rec->DevRef = dev;
        // The factory's callback is what the form's Save calls; here it stores the record through
        // Db->StoreDevice.
        InstallDeviceFormFactory(dev, [this](TDevicePhysicalDescriptor *ARec, bool) { Db->StoreDevice(ARec); });
        auto *form = dynamic_cast<TDeviceForm *>(dev->Form());
        ASSERT_NE(form, nullptr);
        form->Defaults().CCT->setCurrentIndex(0);
        form->Defaults().PS->setText(QStringLiteral("KEPT"));
        // The PI field takes hex text: "C201" is read back as the integer 0xC201.
        form->Defaults().PI->setText(QStringLiteral("C201"));
        form->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();

        // What a kill would leave: the row as another attachment reads it now, without closing the
        // repository (the repository's own connection could see its own uncommitted work).
        TDBMFB other(Temp.path());
        other.OpenDB();
        ASSERT_TRUE(other.Compatible());
        const auto row = fb::ExecSql(other.Database(), "select CFG from DEVC where DPDID=:D", {{"D", qint64(rec->ID)}});
        ASSERT_EQ(row.Rows.size(), 1u);
        TDevConfig stored;
        ASSERT_TRUE(stored.LoadFrom(row.Bytes(0, "CFG")));
        EXPECT_EQ(stored.GetPropIG(dciPS, dcgDefaults)->AsAnsiString(), QByteArray("KEPT"));
        EXPECT_EQ(stored.GetPropIG(dciPI, dcgDefaults)->AsInteger(), 0xC201);
        EXPECT_EQ(stored.GetPropIG(dciCCT, dcgDefaults)->AsInteger(), 0);
        // DevRef is cleared before mgr.Clear, so the record is not left pointing at a device the
        // manager is releasing.
        rec->DevRef = nullptr;
        mgr.Clear();
    }
}
