// qs_screen_shot OUT.png [EVENT.png DEVICE.png]: the main window on a data folder of sample groups,
// devices and events, rendered offscreen; the "Groups / Devices" page above the "Timeline" page.
// With the two more names, also the event dialog on the news event and the first device's window
// (its defaults tab above its read values tab). Not a test.

#include "QuietIni.h"

#include "_conn/DevManager.h"
#include "app/MainForm.h"
#include "common/AppPaths.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DBModule.h"
#include "scheduler/Clock.h"
#include "scheduler/EventEntry.h"
#include "ui/DeviceTreeModel.h"
#include "ui/Device_Form.h"
#include "ui/DevicesPage.h"
#include "ui/EditEvent.h"
#include "ui/ViewCommands.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

void SetText(std::array<quint8, 8> &AField, const char *AText)
{
    // Pads with spaces and copies at most 8 characters. For example, "TRAFFIC" becomes "TRAFFIC "
    // and "" becomes eight spaces. AText must end in a NUL.
    AField.fill(' ');
    for (size_t i = 0; i < AField.size() && AText[i]; ++i)
        AField[i] = quint8(AText[i]);
}

void SetRadioText(TRadioText &AText, const char *AValue)
{
    // Unlike the 8-character fields, radio text is padded with zero bytes, not spaces.
    AText.RT.fill(0);
    for (size_t i = 0; i < AText.RT.size() && AValue[i]; ++i)
        AText.RT[i] = quint8(AValue[i]);
}

// Writes groups, devices with identity and defaults, events and targets into a data folder at
// ARoot. Only the events are deleted here, after db's scope closes; the groups and devices are
// not.
void Seed(const QString &ARoot, int AWeekday)
{
    QList<TEventEntry *> events;
    {
        TDBM db(ARoot);
        struct TSite
        {
            const char *Group;
            QList<const char *> Devices;
        };
        // Three groups and six devices. n counts across all groups, so each device gets its own
        // serial and PI.
        const QList<TSite> sites{{"Northern Ridge", {"Ridge Main", "Ridge Reserve", "Valley Fill-in"}},
                                 {"City Centre", {"Tower A", "Tower B"}},
                                 {"Coastal", {"Harbour"}}};
        int n = 0;
        QList<TGroupDescriptor *> groups;
        for (const TSite &site : sites) {
            auto *group = new TGroupDescriptor{0, QByteArray(site.Group) != "Coastal", QString::fromLatin1(site.Group)};
            db.AddGroup(group);
            groups << group;
            for (const char *name : site.Devices) {
                auto *d = new TDevicePhysicalDescriptor;
                d->GROUPID = group->ID;
                d->IP = QStringLiteral("10.20.%1.%2").arg(groups.size()).arg(10 + n);
                d->Port = 4001;
                // Ridge Reserve is the only disabled device.
                d->Enabled = QByteArray(name) != "Ridge Reserve";
                db.Module()->AddDeviceRecord(d);
                // Reads from the identity property group; the defaults below use dcgDefaults.
                auto prop = [&](TDevConfigPropID AID) { return d->DConfig->GetPropIG(AID, dcgIdentity); };
                prop(dciSiteName)->SetAsAnsiString(name);
                prop(dciSerialNumber)->SetAsAnsiString(QByteArray::number(20240100 + n));
                prop(dciEncoderType)->SetAsAnsiString("RDS-3000");
                prop(dciFirmwareVersion)->SetAsAnsiString("4.12");
                prop(dciHardwareVersion)->SetAsAnsiString("C");
                prop(dciPI)->SetAsInteger(0xC201 + n);
                // Saved defaults on all but one, which shows the tree's warning mark.
                if (QByteArray(name) != "Valley Fill-in") {
                    const auto def = [&](TDevConfigPropID AID, qint32 AValue) {
                        d->DConfig->GetPropIG(AID, dcgDefaults)->SetAsInteger(AValue);
                    };
                    for (const auto &[id, value] : {std::pair{dciCCT, 0}, {dciPTY, 10}, {dciTA, 0}, {dciTP, 1},
                                                    {dciMS, 1}, {dciDIMS, 1}, {dciDIAH, 0}, {dciDICO, 0},
                                                    {dciDIDS, 0}, {dciDPSOn, 0}, {dciDPSParse, 0}})
                        def(id, value);
                    // The default PI equals the device's identity PI.
                    def(dciPI, 0xC201 + n);
                    d->DConfig->GetPropIG(dciPS, dcgDefaults)->SetAsAnsiString("RADIO 1");
                    d->DConfig->GetPropIG(dciPTYN, dcgDefaults)->SetAsAnsiString("MUSIC");
                }
                ++n;
            }
        }
        struct TShow
        {
            int Hour, Minute, StopHour, StopMinute;
            const char *PS, *PTYN, *RT;
            int PTY;
            bool Enabled;
        };
        // Five shows on the clock's weekday. NEWS 24 (9:00–11:59) is the news event. The traffic
        // show has an empty PS, and the drive show has an empty PTYN and is disabled.
        const QList<TShow> shows{{6, 0, 8, 59, "MORNING", "WAKE UP", "The Breakfast Show with Anna and Tom", 10, true},
                                 {9, 0, 11, 59, "NEWS 24", "NEWS", "News every hour on the hour", 1, true},
                                 {12, 0, 12, 29, "", "TRAFFIC", "Traffic and travel", 3, true},
                                 {14, 0, 16, 59, "DRIVE", "", "Afternoon drive", 10, false},
                                 {18, 0, 21, 59, "CLASSIC", "CLASSIC", "Evening classics", 14, true}};
        for (const TShow &show : shows) {
            auto *e = new TEventEntry(nullptr, -1);
            // Every show belongs to the first group, Northern Ridge.
            e->SetGID(qint32(groups[0]->ID));
            e->SetDay(quint8(AWeekday));
            // Stop gets 30 seconds, so 12:29 shows as 12:29:30.
            e->SetStopTime(EncodeTimeDays(show.StopHour, show.StopMinute, 30));
            e->SetStartTime(EncodeTimeDays(show.Hour, show.Minute, 0));
            e->SetEnabled(show.Enabled);
            SetText(e->FPS, show.PS);
            SetText(e->FPTYN, show.PTYN);
            SetRadioText(e->FRT, show.RT);
            e->FPTY = quint8(show.PTY);
            e->FPI = 0xC201;
            e->FTP = 1;
            e->FMS = 1;
            e->FDIMS = 1;
            db.AddEvent(e);
            events << e;
        }
        // The news event targets device 0; the evening event targets devices 0 to 2.
        db.AddTarget(new TEventTarget(-1, events[1]->ID(), qint32(db.GetDevice(0)->ID)));
        for (int i = 0; i < 3; ++i)
            db.AddTarget(new TEventTarget(-1, events[4]->ID(), qint32(db.GetDevice(i)->ID)));
    }
    qDeleteAll(events);
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen rendering unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qs_screen_shot OUT.png\n");
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true); // keep the autostart entry out of the user's settings
    QTemporaryDir root;
    // The embedded database and every data file live under root, which is removed when root leaves
    // scope at the end of main.
    TDBMFB::InitEmbedded(root.filePath(QStringLiteral("fblock")));
    SetAppDataRoot(root.path());
    if (!WriteQuietIni(root.path()))
        return 1;
    TTestClock clock(2, 12, 10, 0); // Wednesday 12:10: the traffic slot is on air
    // Seeding on the clock's own weekday puts every show on the timeline's current day.
    Seed(root.path(), clock.Weekday());

    QImage out;
    {
        // Scoped so the form and dialogs are destroyed before root, which was declared earlier and
        // so is destroyed later.
        TMainForm form(nullptr);
        form.SetViewClock(&clock);
        form.Init();
        form.PostInit();
        form.resize(TMainForm::FirstStartSize()); // as on a first start
        // Every group open, and the first device's information rows.
        QTreeView *tree = form.DevicesPage()->Tree();
        const TDeviceTreeModel *model = form.DevicesPage()->Model();
        tree->collapseAll();
        // Each group is expanded, then the first device of the first group, to show its
        // information rows.
        for (int g = 0; g < model->rowCount(); ++g)
            tree->expand(model->index(g, 0));
        tree->expand(model->index(0, 0, model->index(0, 0)));
        form.DevicesPage()->SelectNode(model->index(0, 0, model->index(0, 0)));
        // Lets the expansion and selection be laid out before the window is grabbed.
        QCoreApplication::processEvents();
        const QPixmap devices = form.grab();
        form.Pages()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        const QPixmap timeline = form.grab();
        // The devices page sets the width. The timeline is drawn below it on white.
        out = QImage(devices.width(), devices.height() + timeline.height(), QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawPixmap(0, 0, devices);
        painter.drawPixmap(0, devices.height(), timeline);
        painter.end();
        form.hide();

        // Both extra names are needed; with only three arguments, just the main image is written.
        if (argc >= 4) {
            TDBM &db = *form.DataModule();
            QList<TGroupDescriptor *> groups;
            for (int i = 0; i < db.GetGroupCount(); ++i)
                groups << db.GetGroup(i);
            TEditEventForm event(db);
            event.SetEditMode(demEdit);
            event.SetEditContext(TEditEventForm::ctxGroups, &groups);
            // Index 1 is the second event seeded, the news show.
            event.PopulateEvent(db.GetEvent(1));
            event.show();
            QCoreApplication::processEvents();
            // A failed save returns 1 before the main image is written.
            if (!event.grab().save(QString::fromLocal8Bit(argv[2])))
                return 1;
            event.hide();

            TDeviceForm device;
            device.AssignDevice(db.GetDevice(0)->DevRef);
            device.show();
            QCoreApplication::processEvents();
            const QPixmap defaults = device.grab();
            device.Tabs()->setCurrentIndex(1);
            QCoreApplication::processEvents();
            const QPixmap read = device.grab();
            QImage both(defaults.width(), defaults.height() + read.height(), QImage::Format_ARGB32);
            both.fill(Qt::white);
            QPainter p2(&both);
            p2.drawPixmap(0, 0, defaults);
            p2.drawPixmap(0, defaults.height(), read);
            p2.end();
            // The device is detached before the form is destroyed.
            device.AssignDevice(nullptr);
            if (!both.save(QString::fromLocal8Bit(argv[3])))
                return 1;
        }
    }
    // The exit code is 0 only if the main image was saved.
    return out.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
