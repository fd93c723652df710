// Import: the whole file is read and checked first and stored in one transaction; every refusal
// leaves the database, the repository and the event list as they were.

#include "ExchangeTestUtil.h"

#include "data/DbError.h"

#include "data/GroupExport.h"
#include "data/GroupImport.h"

using namespace GroupExchange;

namespace {

// Wraps a group body in the XML declaration, the root element and a Group element. The default
// attributes give a valid name with Enabled set.
QByteArray File(const QByteArray &AGroupBody, const QByteArray &AGroupAttributes = R"(Name="Imported" Enabled="1")")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><QuintrelScheduler><Group )" + AGroupAttributes + ">" +
           AGroupBody + "</Group></QuintrelScheduler>";
}

QByteArray EventXml(const QByteArray &AAttributes, const QByteArray &ATargets = {})
{
    // Every event gets kind="1" and a Targets element, even an empty one, so a test only varies
    // the attributes and target list it is about.
    return R"(<Event kind="1" )" + AAttributes + "><Targets>" + ATargets + "</Targets></Event>";
}

// What must come over: everything but IDs and group IDs.
QString DeviceSignature(const TDevicePhysicalDescriptor &ADevice)
{
    // The signature covers address, port, enabled flag, the Windows-1252 site name and serial
    // number, and the text form of the default configuration, so a copy with new IDs matches its
    // source.
    const TDevConfig &c = *ADevice.DConfig;
    QString s = u"%1:%2 %3 "_s.arg(ADevice.IP).arg(ADevice.Port).arg(ADevice.Enabled);
    s += Win1252ToString(c.PropIG(dciSiteName, dcgIdentity)->AsAnsiString()) + u'|';
    s += Win1252ToString(c.PropIG(dciSerialNumber, dcgIdentity)->AsAnsiString()) + u'|';
    return s + c.ToString(dcgDefaults);
}

template <std::size_t N> QByteArray Text(const std::array<quint8, N> &AField)
{
    const auto *data = reinterpret_cast<const char *>(AField.data());
    // qstrnlen stops at N, so a field with no terminating zero is still read only within its
    // bounds.
    QByteArray text(data, qsizetype(qstrnlen(data, N)));
    // Trailing spaces are dropped, so "AB" padded with spaces and "AB" padded with zeros compare
    // equal.
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

// What an event carries through the file. Its texts come back padded with spaces instead of zeros,
// and its radio text without the buffer control byte, as the event's own reader has it.
std::string EventSignature(const TEventEntry &AEvent)
{
    QByteArray s;
    // Start and stop times are compared as seconds of the day; every value is followed by a comma
    // so neighbouring numbers cannot run together.
    for (int v : {int(AEvent.Day()), int(AEvent.Enabled()), EventTime::SecondOfDay(AEvent.StartTime()),
                  EventTime::SecondOfDay(AEvent.StopTime()), int(AEvent.FCCT), int(AEvent.FDPSON),
                  int(AEvent.FDPSParse), int(AEvent.FPTY), int(AEvent.FTA), int(AEvent.FTP), int(AEvent.FMS),
                  int(AEvent.FDIMS), int(AEvent.FDIAH), int(AEvent.FDICO), int(AEvent.FDIDS), int(AEvent.FPI)})
        s += QByteArray::number(v) + ',';
    // The four texts follow, separated by '|', so a text that moved into its neighbouring field
    // gives a different string.
    s += Text(AEvent.FPS) + '|' + Text(AEvent.FDPS) + '|' + Text(AEvent.FPTYN) + '|' + Text(AEvent.FRT.RT);
    return s.toStdString();
}

} // namespace

using ImportTest = ExchangeTest;

TEST_F(ImportTest, RoundTripIntoTheSameInstallationAsksForANewNameAndRemapsTargets)
{
    TGroupDescriptor *source = BuildSample();
    const quint32 sourceID = source->ID;
    const QList<TDevicePhysicalDescriptor *> sourceDevices = Db->FindDevices(sourceID);
    const QList<TEventEntry *> sourceEvents = Db->FindEvents(qint32(sourceID));
    ASSERT_EQ(sourceDevices.size(), 2);
    ASSERT_EQ(sourceEvents.size(), 3);
    // Set before the round trip so that the check further down shows it reset to 0 afterwards.
    sourceDevices[0]->LastTaskID = 2;

    Dialog.ExportPath = FilePath("site.xml");
    ASSERT_EQ(ExportGroup(*Db, source, Dialog, Log.Views()), TExchangeResult::Done);

    // The dialog's choice asks for a disabled group, so the check on Enabled shows the file's
    // attribute winning.
    Clash.Choice = TGroupNameChoice{u"Site B"_s, false};
    Dialog.ImportPath = Dialog.ExportPath;
    Log.Follow(*Db);
    ASSERT_EQ(ImportGroup(*Db, Events, Dialog, Clash, Log.Views()), TExchangeResult::Done);
    // The clash dialog is asked once, with the name read from the file.
    EXPECT_EQ(Clash.AskedFor, QStringList{u"Site A"_s});
    // The dialog is shown the two groups that existed before the import.
    EXPECT_EQ(Clash.GroupsShown, 2);
    EXPECT_TRUE(Log.Errors.isEmpty());

    ASSERT_EQ(Db->GetGroupCount(), 3);
    TGroupDescriptor *copy = Db->GetGroup(2);
    EXPECT_EQ(copy->Name, u"Site B"_s);
    EXPECT_TRUE(copy->Enabled); // the file's Enabled="1" overrides the dialog
    EXPECT_NE(copy->ID, sourceID);

    const QList<TDevicePhysicalDescriptor *> devices = Db->FindDevices(copy->ID);
    ASSERT_EQ(devices.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(devices[i]->ID, sourceDevices[i]->ID);
        EXPECT_EQ(devices[i]->DConfig->ID(), qint32(devices[i]->ID));
        EXPECT_EQ(DeviceSignature(*devices[i]), DeviceSignature(*sourceDevices[i]));
        EXPECT_EQ(devices[i]->DConfig->RadioTexts(dcgDefaults).size(),
                  sourceDevices[i]->DConfig->RadioTexts(dcgDefaults).size());
    }
    // After the round trip the source device's LastTaskID reads 0, not the 2 set above.
    EXPECT_EQ(sourceDevices[0]->LastTaskID, 0);

    const QList<TEventEntry *> events = Db->FindEvents(qint32(copy->ID));
    ASSERT_EQ(events.size(), 3);
    // Maps each source device ID to its copy by position, to check that every target was
    // renumbered.
    QHash<qint32, qint32> deviceMap = {{qint32(sourceDevices[0]->ID), qint32(devices[0]->ID)},
                                       {qint32(sourceDevices[1]->ID), qint32(devices[1]->ID)}};
    for (int i = 0; i < 3; ++i) {
        const TEventEntry *was = sourceEvents[i];
        const TEventEntry *now = events[i];
        EXPECT_NE(now->ID(), was->ID());
        EXPECT_EQ(now->Owner(), &Events);
        // The event's stream holds its RDS values, not the radio text's buffer control byte.
        EXPECT_EQ(EventSignature(*now), EventSignature(*was));
        ASSERT_EQ(now->TargetCount(), was->TargetCount());
        for (int t = 0; t < now->TargetCount(); ++t) {
            EXPECT_EQ(now->Target(t)->FDPDID, deviceMap.value(was->Target(t)->FDPDID));
            // Each new target points to its new event, and its positive FID shows that it was
            // given its own stored ID.
            EXPECT_EQ(now->Target(t)->FEVID, now->ID());
            EXPECT_GT(now->Target(t)->FID, 0);
        }
    }
    // Announced once, after the commit: the group, its devices, its events.
    EXPECT_EQ(Log.Calls, (QStringList{u"GroupAdded Site B"_s, u"DeviceAdded 10.0.0.1"_s, u"DeviceAdded rds.example"_s,
                                      u"EventAdded"_s, u"EventAdded"_s, u"EventAdded"_s}));
    // Stops recording before the database object is replaced, so the reload adds nothing to
    // Log.Calls.
    Log.Listening.reset();

    // Stored at once, the configurations and event streams included: a reload sees the same group.
    EXPECT_EQ(Count(*Db, "EVENTS", u"CFG is null and GROUPID = %1"_s.arg(copy->ID).toLatin1().constData()), 0);
    EXPECT_EQ(Count(*Db, "EVENTS", u"GROUPID = %1"_s.arg(copy->ID).toLatin1().constData()), 3);
    // The configuration of the second copied device is stored as exactly one row.
    EXPECT_EQ(Count(*Db, "DEVC", u"DPDID = %1"_s.arg(devices[1]->ID).toLatin1().constData()), 1);
    const QString deviceBefore = DeviceSignature(*devices[1]);
    const std::string eventBefore = EventSignature(*events[1]);
    const quint32 copyID = copy->ID;
    // Closes the database and opens a new instance on the same root, so what follows is read back
    // from storage, not from memory.
    Db->CloseDB();
    Db = std::make_unique<TDBMFB>(Root(), FixedClock());
    Db->OpenDB();
    ASSERT_NE(Db->FindGroup(copyID), nullptr);
    const QList<TDevicePhysicalDescriptor *> reloaded = Db->FindDevices(copyID);
    const QList<TEventEntry *> reloadedEvents = Db->FindEvents(qint32(copyID));
    ASSERT_EQ(reloaded.size(), 2);
    ASSERT_EQ(reloadedEvents.size(), 3);
    EXPECT_EQ(DeviceSignature(*reloaded[1]), deviceBefore);
    EXPECT_EQ(EventSignature(*reloadedEvents[1]), eventBefore);
    EXPECT_EQ(reloadedEvents[1]->TargetCount(), 2);
    // The reloaded events belong to nobody: free them here.
    for (int i = Db->GetEventCount() - 1; i >= 0; --i) {
        TEventEntry *e = Db->GetEvent(i);
        Db->RemoveEvent(e);
        delete e;
    }
}

TEST_F(ImportTest, CancelInTheGroupDialogChangesNothing)
{
    BuildSample();
    Dialog.ExportPath = FilePath("site.xml");
    ASSERT_EQ(ExportGroup(*Db, Db->GetGroup(1), Dialog, Log.Views()), TExchangeResult::Done);
    const QList<qint64> before = State();
    // An empty choice makes the clash dialog act as cancelled.
    Clash.Choice.reset();
    Dialog.ImportPath = Dialog.ExportPath;
    Log.Follow(*Db);
    EXPECT_EQ(ImportGroup(*Db, Events, Dialog, Clash, Log.Views()), TExchangeResult::Cancelled);
    EXPECT_EQ(Clash.AskedFor.size(), 1);
    // State() is compared as a whole, so any row written before the cancel would show here.
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(Log.Calls.isEmpty());
}

TEST_F(ImportTest, NameRulesCaseDifferentNameAndEnabled)
{
    AddGroup(u"Studio"_s, true);
    struct TCase
    {
        QByteArray Attributes;
        QString Name;
        bool Enabled;
    } cases[] = {
        {R"(Name="STUDIO")", u"STUDIO"_s, false},          // case differs: no dialog, disabled
        {R"(Name="studio" Enabled="1")", u"studio"_s, true}, // the file's flag when it is an integer
        {R"(Name="Studio2" Enabled="yes")", u"Studio2"_s, false},
        {R"(Name="Studio3" Enabled="0")", u"Studio3"_s, false},
        {"Name=\"" + QByteArray(70, 'x') + "\"", QString(64, u'x'), false},
        {"Name=\"\xCE\xA9mega \xC3\xA9\"", u"?mega \u00E9"_s, false}, // 8-bit names: no omega in the code page
    };
    for (const TCase &c : cases) {
        // Each case adds one more group, so the group just imported is the last one by index.
        ASSERT_EQ(Import(File({}, c.Attributes)), TExchangeResult::Done) << c.Attributes.constData();
        const TGroupDescriptor *g = Db->GetGroup(Db->GetGroupCount() - 1);
        EXPECT_EQ(g->Name, c.Name);
        EXPECT_EQ(g->Enabled, c.Enabled) << c.Attributes.constData();
    }
    // None of the cases above clashed exactly, so the dialog was never asked.
    EXPECT_TRUE(Clash.AskedFor.isEmpty());

    // An exact clash without Enabled keeps the dialog's choice.
    Clash.Choice = TGroupNameChoice{u"Studio Copy"_s, true};
    // On an exact clash with no Enabled attribute, both the new name and the enabled flag come
    // from the dialog's choice.
    ASSERT_EQ(Import(File({}, R"(Name="Studio")")), TExchangeResult::Done);
    EXPECT_EQ(Db->GetGroup(Db->GetGroupCount() - 1)->Name, u"Studio Copy"_s);
    EXPECT_TRUE(Db->GetGroup(Db->GetGroupCount() - 1)->Enabled);
}

TEST_F(ImportTest, UnusableAddressesAndPortsGiveDisabledDevices)
{
    struct TCase
    {
        QByteArray Attributes;
        QString IP;
        qint32 Port;
        bool Enabled;
    } cases[] = {
        {R"(ID="1" Address="10.0.0.1" Port="4001" Enabled="1")", u"10.0.0.1"_s, 4001, true},
        {R"(ID="2" Port="4001" Enabled="1")", u"Invalid"_s, 4001, false},
        {R"(ID="3" Address="" Port="4001" Enabled="1")", u"Invalid"_s, 4001, false},
        {R"(ID="4" Address="  " Port="4001" Enabled="1")", u"Invalid"_s, 4001, false},
        {R"(ID="5" Address="h" Port="0" Enabled="1")", u"h"_s, 0, false},
        {R"(ID="6" Address="h" Port="65536" Enabled="1")", u"h"_s, 0, false},
        {R"(ID="7" Address="h" Port="-5" Enabled="1")", u"h"_s, 0, false},
        {R"(ID="8" Address="h" Port="x" Enabled="1")", u"h"_s, 0, false},
        {R"(ID="9" Address="h" Enabled="1")", u"h"_s, 0, false},
        {R"(ID="10" Address="h" Port="65535" Enabled="2")", u"h"_s, 65535, false},
        {R"(ID="11" Address="h" Port="$FA1" Enabled="1")", u"h"_s, 4001, true},
        {"Address=\"" + QByteArray(300, 'a') + R"(" Port="1" Enabled="1")", QString(255, u'a'), 1, true},
    };
    QByteArray body;
    for (const TCase &c : cases)
        body += "<Device " + c.Attributes + "/>";
    ASSERT_EQ(Import(File(body)), TExchangeResult::Done);
    // Index 0 is used because this fixture starts empty, so the imported group is the only one.
    const QList<TDevicePhysicalDescriptor *> devices = Db->FindDevices(Db->GetGroup(0)->ID);
    // Every device is kept, in file order, including the one with no ID attribute.
    ASSERT_EQ(devices.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(devices[i]->IP, cases[i].IP) << cases[i].Attributes.constData();
        EXPECT_EQ(devices[i]->Port, cases[i].Port) << cases[i].Attributes.constData();
        EXPECT_EQ(devices[i]->Enabled, cases[i].Enabled) << cases[i].Attributes.constData();
    }
}

TEST_F(ImportTest, DefaultsAreReadAndTextsCutToTheirRdsWidths)
{
    // The site name is UTF-8 é in the file and must come back as the Windows-1252 byte 0xE9.
    const QByteArray body = R"(<Device ID="7" Address="h" Port="1" Enabled="1" SiteName="Caf)"
                            "\xC3\xA9"
                            R"(" SN="S1"><Defaults><CCT>2</CCT><PS>TWELVE CHARS</PS><PTYN>PTYN TOO LONG</PTYN>)"
                            R"(<PTY>x</PTY><PI>$A11C</PI><TA>1</TA><TP>99999999999</TP><MS>0</MS>)"
                            R"(<DPS>)" + QByteArray(70, 'd') + R"(</DPS><DPSON>1</DPSON><RT>)"
                            R"(<RadioText Text=")" + QByteArray(80, 'r') + R"(" Trans="13" AB="1"/>)"
                            R"(<RadioText Text="B" Trans="x"/></RT></Defaults></Device>)";
    ASSERT_EQ(Import(File(body)), TExchangeResult::Done) << Log.Errors.join(u'\n').toStdString();
    const TDevConfig &c = *Db->GetDevice(0)->DConfig;
    auto num = [&](TDevConfigPropID AID) { return c.PropIG(AID, dcgDefaults)->AsInteger(); };
    auto text = [&](TDevConfigPropID AID) { return c.PropIG(AID, dcgDefaults)->AsAnsiString(); };
    EXPECT_EQ(num(dciCCT), 2);
    // A value that fails to parse, or that does not fit in 32 bits, leaves the fresh value -1
    // instead of refusing the file.
    EXPECT_EQ(num(dciPTY), -1); // not an integer: the fresh value
    // $A11C is read as hex, the same form as the device port.
    EXPECT_EQ(num(dciPI), 0xA11C);
    EXPECT_EQ(num(dciTA), 1);
    EXPECT_EQ(num(dciTP), -1); // beyond 32 bits: the fresh value
    EXPECT_EQ(num(dciMS), 0);
    EXPECT_EQ(num(dciDIMS), -1); // absent
    EXPECT_EQ(num(dciDPSOn), 1);
    // PS and PTYN are cut to 8 bytes and DPS to 64; radio text is cut to 64 as well.
    EXPECT_EQ(text(dciPS), QByteArray("TWELVE C"));
    EXPECT_EQ(text(dciPTYN), QByteArray("PTYN TOO"));
    EXPECT_EQ(text(dciDPS), QByteArray(64, 'd'));
    EXPECT_EQ(c.PropIG(dciSiteName, dcgIdentity)->AsAnsiString(), QByteArray("Caf\xE9"));
    EXPECT_EQ(c.PropIG(dciSerialNumber, dcgIdentity)->AsAnsiString(), QByteArray("S1"));
    const QList<TRadioText> rts = c.RadioTexts(dcgDefaults);
    ASSERT_EQ(rts.size(), 2);
    // Trans 13 and AB 1 rebuild the buffer control byte: 13 << 1 | 1 = 0x1B.
    EXPECT_EQ(rts[0].BufferControl, 0x1B);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(rts[0].RT.data()), 64), QByteArray(64, 'r'));
    // A Trans that is not a number, with AB missing, gives buffer control 0; the short text "B" is
    // followed by a zero.
    EXPECT_EQ(rts[1].BufferControl, 0);
    EXPECT_EQ(rts[1].RT[0], 'B');
    EXPECT_EQ(rts[1].RT[1], 0);
}

TEST_F(ImportTest, TargetsNamingNoDeviceAreDroppedAndAnEventLeftWithoutAnyIsDisabled)
{
    // The file gives two devices IDs 10 and 20 and the third none. Targets are resolved against
    // these file IDs, not database IDs.
    const QByteArray body =
        R"(<Device ID="10" Address="a" Port="1" Enabled="1"/><Device ID="20" Address="b" Port="1" Enabled="1"/>)"
        R"(<Device Address="c" Port="1" Enabled="1"/>)" +
        EventXml(R"(id="1" enabled="1" day="0" startH="1")", R"(<Target DID="10"/><Target DID="99"/>)") +
        EventXml(R"(id="2" enabled="1" day="1" startH="2")", R"(<Target DID="98"/><Target DID="0"/>)") +
        EventXml(R"(id="3" enabled="1" day="2" startH="3")") +
        EventXml(R"(id="4" enabled="1" day="3" startH="4")", R"(<Target DID="20"/><Target DID="20"/>)");
    ASSERT_EQ(Import(File(body)), TExchangeResult::Done);
    const QList<TDevicePhysicalDescriptor *> d = Db->FindDevices(Db->GetGroup(0)->ID);
    const QList<TEventEntry *> e = Db->FindEvents(qint32(Db->GetGroup(0)->ID));
    ASSERT_EQ(e.size(), 4);
    ASSERT_EQ(e[0]->TargetCount(), 1);
    // Target 99 names no device and is dropped; 10 maps to the first imported device.
    EXPECT_EQ(e[0]->Target(0)->FDPDID, qint32(d[0]->ID));
    EXPECT_TRUE(e[0]->Enabled());
    EXPECT_EQ(e[1]->TargetCount(), 0);
    // Event 2 lost every target (98 and 0 resolve to nothing), so it is disabled instead of
    // silently covering the whole group.
    EXPECT_FALSE(e[1]->Enabled());
    EXPECT_EQ(e[2]->TargetCount(), 0); // had none: every device of the group, still enabled
    EXPECT_TRUE(e[2]->Enabled());
    ASSERT_EQ(e[3]->TargetCount(), 1);
    // The duplicate target 20 is stored once.
    EXPECT_EQ(e[3]->Target(0)->FDPDID, qint32(d[1]->ID));
    // Only resolved targets are stored, each once.
    EXPECT_EQ(Db->GetTargetCount(), 2);
    EXPECT_EQ(Count(*Db, "ETARGETS"), 2);
    // No stored target row refers to a device ID below 1.
    EXPECT_EQ(Count(*Db, "ETARGETS", "DPDID < 1"), 0);
}

TEST_F(ImportTest, RefusedFilesChangeNothing)
{
    BuildSample();
    const QByteArray device = R"(<Device ID="1" Address="a" Port="1" Enabled="1"/>)";
    struct TCase
    {
        const char *Why;
        QByteArray File;
        TExchangeResult Result;
        QString ErrorPart;
    } cases[] = {
        {"bad hour half-way",
         File(device + EventXml(R"(startH="1")") + EventXml(R"(startH="25")") + EventXml(R"(startH="3")")),
         TExchangeResult::Failed, u"Event 2 (line 1): Invalid start hour: 25"_s},
        {"bad stop minute", File(device + EventXml(R"(startH="1" stopM="60")")), TExchangeResult::Failed,
         u"Invalid stop minute: 60"_s},
        {"day past Sunday", File(device + EventXml(R"(day="7")")), TExchangeResult::Failed, u"Invalid day: 7"_s},
        {"group without a name", File(device, R"(Enabled="1")"), TExchangeResult::Failed,
         u"Group (line 1): the attribute \"Name\" is missing."_s},
        {"not well-formed", "<QuintrelScheduler><Group Name=\"x\">", TExchangeResult::Failed,
         u"not a valid XML document"_s},
        {"empty file", "", TExchangeResult::Failed, u"not a valid XML document"_s},
        {"nested too deep",
         "<QuintrelScheduler><Group Name=\"x\">" + QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40) +
             "</Group></QuintrelScheduler>",
         TExchangeResult::Failed, u"deeper than 32 levels"_s},
        {"larger than a group file", QByteArray(GroupExchange::ImportFileLimit + 1, ' '), TExchangeResult::Failed,
         u"larger than 4 MiB"_s},
        {"other root", "<Other><Group Name=\"x\"/></Other>", TExchangeResult::NotAGroupFile, QString()},
        {"no group", "<QuintrelScheduler><Device/></QuintrelScheduler>", TExchangeResult::NotAGroupFile, QString()},
    };
    const QList<qint64> before = State();
    Log.Follow(*Db);
    for (const TCase &c : cases) {
        Log.Errors.clear();
        // The fixture's Import helper runs the same import command on these raw bytes.
        EXPECT_EQ(Import(c.File), c.Result) << c.Why;
        EXPECT_EQ(State(), before) << c.Why;
        if (c.ErrorPart.isEmpty()) {
            EXPECT_TRUE(Log.Errors.isEmpty()) << c.Why;
        } else {
            ASSERT_EQ(Log.Errors.size(), 1) << c.Why;
            EXPECT_TRUE(Log.Errors[0].contains(c.ErrorPart)) << c.Why << ": " << Log.Errors[0].toStdString();
        }
    }
    EXPECT_TRUE(Log.Calls.isEmpty());
    EXPECT_TRUE(Clash.AskedFor.isEmpty());

    // A huge file is refused by its size before anything is read: a sparse file of 500 MB.
    {
        QFile huge(FilePath("huge.xml"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // resize sets the file length without writing data, so the test quickly gets a file far
        // over the limit; the refusal must come from the size alone.
        ASSERT_TRUE(huge.resize(qint64(500) * 1024 * 1024));
        huge.close();
        Log.Errors.clear();
        Dialog.ImportPath = FilePath("huge.xml");
        EXPECT_EQ(ImportGroup(*Db, Events, Dialog, Clash, Log.Views()), TExchangeResult::Failed);
        ASSERT_EQ(Log.Errors.size(), 1);
        EXPECT_TRUE(Log.Errors[0].contains(u"larger than 4 MiB"_s)) << Log.Errors[0].toStdString();
        EXPECT_EQ(State(), before);
    }

    // A file that cannot be read at all.
    Dialog.ImportPath = FilePath("nowhere.xml");
    EXPECT_EQ(ImportGroup(*Db, Events, Dialog, Clash, Log.Views()), TExchangeResult::Failed);
    EXPECT_EQ(State(), before);
}

TEST_F(ImportTest, ADatabaseFailureAtAnyStepRollsEverythingBack)
{
    BuildSample();
    const QList<qint64> before = State();
    const QByteArray body = R"(<Device ID="1" Address="a" Port="1" Enabled="1"/><Device ID="2" Address="b" Port="1"/>)" +
                            EventXml(R"(startH="1")", R"(<Target DID="1"/>)") +
                            EventXml(R"(startH="2")", R"(<Target DID="2"/>)");
    // The database refuses step 1, 2, ... of the transaction (a statement or the commit), as a full
    // disk would, until the import goes through.
    int failures = 0;
    for (int step = 1; step < 100; ++step) {
        SCOPED_TRACE(step);
        // A fresh plan each round, because a failed attempt must leave the plan itself unchanged
        // as well.
        TGroupImportPlan plan;
        ASSERT_EQ(ReadGroupImport(File(body), plan).Status, TImportReadStatus::Ok);
        // The group is supplied directly, as the clash dialog would otherwise do.
        plan.Group = std::make_unique<TGroupDescriptor>(TGroupDescriptor{0, true, u"Broken"_s});
        // The database throws at the given step of the transaction; the loop moves the failure one
        // step later each round until no step is left to fail.
        Db->Database().FailStep(step);
        try {
            Db->ImportGroup(plan);
        } catch (const EDbError &) {
            ++failures;
            EXPECT_EQ(State(), before);
            // After a rollback the plan holds no applied group and all its IDs are unset again: 0
            // for group and devices, -1 for events.
            EXPECT_EQ(plan.AppliedGroup, nullptr);
            EXPECT_EQ(plan.Group->ID, 0u);
            EXPECT_EQ(plan.Devices[0].Record->ID, 0u);
            EXPECT_EQ(plan.Events[0].Event->ID(), -1);
            continue;
        }
        // Switches the injected failure off for the rest of the test.
        Db->Database().FailStep(0);
        // group, 2 x (device, configuration), 2 x (event, its stream, its target), the commit
        EXPECT_EQ(failures, 12);
        // Positions 0, 1 and 4 of State() are read as the group, device and target counts.
        EXPECT_EQ(Count(*Db, "GROUPS"), before[0] + 1);
        EXPECT_EQ(Count(*Db, "DEVICES"), before[1] + 2);
        EXPECT_EQ(Count(*Db, "ETARGETS"), before[4] + 2);
        EXPECT_EQ(plan.AppliedEvents.size(), 2);
        // Adds the applied events to the fixture's event list so they do not stay without an
        // owner.
        for (TEventEntry *e : std::as_const(plan.AppliedEvents))
            Events.AddEvent(e);
        return;
    }
    // Reached only if every step up to 99 failed.
    FAIL() << "the import never went through";
}
