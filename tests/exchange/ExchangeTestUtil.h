/*
 * Shared helpers and a fixture for the group exchange tests. Small helpers write device config
 * properties and build radio texts. TPathDialog and TClashAnswer answer the file dialog and the
 * name-clash question with preset values and record what they were asked. TViewLog records shown
 * errors and repository announcements. ExchangeTest opens a TDBMFB in the DbTest root, can build a
 * sample of two groups with devices and events, and imports a file through
 * GroupExchange::ImportGroup with these fakes. State() snapshots every count, so a test can show
 * that a failed import changed nothing.
 */
#pragma once

#include "DbTestUtil.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/GroupExchange.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"

#include <QFile>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Always writes to the dcgDefaults group; SetText below takes the group as an argument instead,
// since identity texts live in dcgIdentity.
inline void SetInt(TDevConfig &ACfg, TDevConfigPropID AID, qint32 AValue)
{
    ACfg.PropIG(AID, dcgDefaults)->SetAsInteger(AValue);
}

inline void SetText(TDevConfig &ACfg, TDevConfigPropID AID, qint32 AGroup, const QByteArray &AValue)
{
    ACfg.PropIG(AID, AGroup)->SetAsAnsiString(AValue);
}

inline TRadioText Rt(quint8 ABufferControl, const char *AText)
{
    TRadioText rt;
    rt.BufferControl = ABufferControl;
    // Copies qstrlen bytes, so the terminating zero of AText is not copied into RT.
    std::copy(AText, AText + qstrlen(AText), rt.RT.begin());
    return rt;
}


// Answers the file dialogs with fixed paths and remembers the proposed name.
class TPathDialog : public GroupExchange::IGroupFileDialog
{
public:
    QString ExportPath;
    QString ImportPath;
    QString Proposed;
    int Asked = 0;
    // Each ask bumps Asked, so a test can tell whether the dialog was shown at all; an empty
    // ExportPath or ImportPath is what the dialog returns when a test leaves it unset.
    QString AskExportFile(const QString &AProposedName) override
    {
        ++Asked;
        Proposed = AProposedName;
        return ExportPath;
    }
    QString AskImportFile() override
    {
        ++Asked;
        return ImportPath;
    }
};

// Stands in for the group dialog: answers with Choice (no value: Cancel).
class TClashAnswer : public GroupExchange::IGroupNameClash
{
public:
    std::optional<GroupExchange::TGroupNameChoice> Choice;
    QStringList AskedFor;
    int GroupsShown = 0;
    // Records the file name and how many groups were offered, then returns the preset Choice
    // unchanged.
    std::optional<GroupExchange::TGroupNameChoice> ResolveNameClash(const QString &AFileName,
                                                                    const QList<TGroupDescriptor *> &AGroups) override
    {
        AskedFor.append(AFileName);
        GroupsShown = int(AGroups.size());
        return Choice;
    }
};

// Records the errors shown, and what the repository announced to the views, in order.
struct TViewLog
{
    QStringList Calls;
    QStringList Errors;
    // Context object for the connections made in Follow: a second Follow replaces it and drops the
    // old connections, and destroying the log drops them, so the lambdas never run on a dead
    // TViewLog.
    std::unique_ptr<QObject> Listening;
    // Only ShowError is filled in; every other view callback keeps the default of
    // TGroupExchangeViews.
    GroupExchange::TGroupExchangeViews Views()
    {
        GroupExchange::TGroupExchangeViews v;
        v.ShowError = [this](const QString &AText) { Errors.append(AText); };
        return v;
    }
    void Follow(TDBMFB &ARepository)
    {
        Listening = std::make_unique<QObject>();
        TRepositoryNotifier *n = ARepository.Notifier();
        // The name is looked up when the signal arrives, so the group or device must already be
        // findable by its ID at the moment GroupAdded or DeviceAdded is emitted.
        QObject::connect(n, &TRepositoryNotifier::GroupAdded, Listening.get(), [this, &ARepository](quint32 AID) {
            Calls.append(QStringLiteral("GroupAdded ") + ARepository.FindGroup(AID)->Name);
        });
        QObject::connect(n, &TRepositoryNotifier::DeviceAdded, Listening.get(), [this, &ARepository](quint32 AID) {
            Calls.append(QStringLiteral("DeviceAdded ") + ARepository.FindDevice(AID)->IP);
        });
        QObject::connect(n, &TRepositoryNotifier::EventAdded, Listening.get(),
                         [this](quint32) { Calls.append(QStringLiteral("EventAdded")); });
    }
};

class ExchangeTest : public DbTest
{
protected:
    // Group "Site A": a fully set device, a fresh one and three events; a second group around it.
    TGroupDescriptor *BuildSample()
    {
        // "Other" also gets a device and an event, so a test can check that work on "Site A"
        // leaves them alone.
        TGroupDescriptor *other = AddGroup(u"Other"_s, true);
        TGroupDescriptor *g = AddGroup(u"Site A"_s, true);
        AddDevice(other->ID, u"10.9.9.9"_s, 4001, true);
        TDevicePhysicalDescriptor *d1 = AddDevice(g->ID, u"10.0.0.1"_s, 4001, true);
        // The second device is disabled, uses a host name rather than an address and keeps a
        // fresh, empty config.
        TDevicePhysicalDescriptor *d2 = AddDevice(g->ID, u"rds.example"_s, 5000, false);
        TDevConfig &c = *d1->DConfig;
        // The site name carries a byte above ASCII; the DPS text below holds & and <, and the
        // radio text holds double quotes, which are all characters that need care in XML.
        SetText(c, dciSiteName, dcgIdentity, QByteArray("North \xE9"));
        SetText(c, dciSerialNumber, dcgIdentity, QByteArray("SN-0001"));
        SetInt(c, dciCCT, 0);
        SetText(c, dciPS, dcgDefaults, QByteArray("RADIO 1 "));
        SetText(c, dciPTYN, dcgDefaults, QByteArray("NEWS"));
        SetInt(c, dciPTY, 1);
        SetInt(c, dciPI, 0xA11C);
        SetInt(c, dciTA, 1);
        SetInt(c, dciTP, 1);
        SetInt(c, dciMS, 1);
        SetInt(c, dciDIMS, 1);
        SetInt(c, dciDICO, 0);
        SetInt(c, dciDIDS, 0);
        SetText(c, dciDPS, dcgDefaults, QByteArray("Scrolling & <text>"));
        SetInt(c, dciDPSOn, 1);
        SetInt(c, dciDPSParse, 9);
        c.SetRadioTexts(dcgDefaults, {Rt(0x1B, "Hello \"world\""), Rt(0x00, "Second")});

        // Events: day 0 from 08:00 to 09:30 on d1 with PS, PI and CCT set; day 2 from 10:00 to
        // 11:30 on both devices, disabled; day 6 from 23:00 to 23:30 with no targets and a radio
        // text.
        TEventEntry *e1 = AddEvent(g->ID, 0, 8, 9, {d1->ID});
        e1->FPS = {'M', 'O', 'R', 'N', 'I', 'N', 'G', ' '};
        e1->FPI = 0x1234;
        e1->FCCT = 1;
        AddEvent(g->ID, 2, 10, 11, {d1->ID, d2->ID})->SetEnabled(false);
        TEventEntry *e3 = AddEvent(g->ID, 6, 23, 23, {});
        e3->FRT.BufferControl = 0x1B;
        const char rt[] = "Radio text \xC4";
        // sizeof(rt) - 1 leaves out the terminating zero.
        std::copy(rt, rt + sizeof(rt) - 1, e3->FRT.RT.begin());
        AddEvent(other->ID, 0, 8, 9, {});
        return g;
    }
    void SetUp() override
    {
        DbTest::SetUp();
        // The repository lives in the test's root directory and uses the fixed clock from DbTest.
        Db = std::make_unique<TDBMFB>(Root(), FixedClock());
        Db->OpenDB();
        ASSERT_TRUE(Db->Compatible());
    }
    void TearDown() override
    {
        // Closes only an open repository, so a SetUp that failed before or during OpenDB still
        // tears down.
        if (Db && Db->Connected())
            Db->CloseDB();
        Db.reset();
    }

    QString FilePath(const char *AName) const { return QDir(Root()).filePath(QString::fromLatin1(AName)); }
    void WriteFile(const QString &APath, const QByteArray &AData) const
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }
    static QByteArray ReadFile(const QString &APath)
    {
        QFile f(APath);
        // A file that cannot be opened reads as an empty array, so a missing export shows up as
        // empty data.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TGroupDescriptor *AddGroup(const QString &AName, bool AEnabled)
    {
        auto *g = new TGroupDescriptor{0, AEnabled, AName};
        Db->AddGroup(g);
        return g;
    }
    TDevicePhysicalDescriptor *AddDevice(quint32 AGroupID, const QString &AIP, qint32 APort, bool AEnabled)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroupID;
        d->IP = AIP;
        d->Port = APort;
        d->Enabled = AEnabled;
        d->DConfig = std::make_unique<TDevConfig>();
        Db->AddDeviceRecord(d);
        return d;
    }
    TEventEntry *AddEvent(quint32 AGroupID, quint8 ADay, int AStartH, int AStopH, const QList<quint32> &ATargets)
    {
        // Each event is created against the fixture's scheduler with -1 as its second argument.
        auto *e = new TEventEntry(&Events, -1);
        e->SetGID(qint32(AGroupID));
        e->SetDay(ADay);
        // Stop first: both lie after the new event's 00:00, so no exchange of the two applies.
        e->SetStopTime(EventTime::Encode(AStopH, 30, 0));
        e->SetStartTime(EventTime::Encode(AStartH, 0, 0));
        e->SetEnabled(true);
        Db->AddEvent(e);
        for (quint32 device : ATargets) {
            auto *t = new TEventTarget(-1, e->ID(), qint32(device));
            Db->AddTarget(t);
            e->AddTarget(t);
        }
        return e;
    }

    // Rows of every table and sizes of every list, to show that nothing changed.
    QList<qint64> State()
    {
        QList<qint64> s;
        // Five table row counts, then the repository's four counts and the scheduler's event
        // count, always in this order, so two snapshots compare element by element.
        for (const char *table : {"GROUPS", "DEVICES", "DEVC", "EVENTS", "ETARGETS"})
            s.append(Count(*Db, table));
        s << Db->GetGroupCount() << Db->GetDeviceCount() << Db->GetEventCount() << Db->GetTargetCount()
          << Events.Count();
        return s;
    }

    GroupExchange::TExchangeResult Import(const QByteArray &AFile)
    {
        // Each call overwrites the same in.xml in the root, and the dialog answers the import
        // question with that path.
        WriteFile(FilePath("in.xml"), AFile);
        Dialog.ImportPath = FilePath("in.xml");
        return GroupExchange::ImportGroup(*Db, Events, Dialog, Clash, Log.Views());
    }

    // Declared first so that it outlives the repository: it owns the events.
    TEventScheduler Events;
    std::unique_ptr<TDBMFB> Db;
    TPathDialog Dialog;
    TClashAnswer Clash;
    TViewLog Log;
};
