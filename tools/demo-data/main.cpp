// qs_demo_data --data-dir DIR --ports-file FILE [--every MINUTES] [--events N]
//
// Fills an empty data folder for the demonstration: one group, one device per simulated encoder
// (one port per line of FILE) with every default value set, and enabled events for today: one
// under way now, then one every MINUTES minutes. The schedule starts with the program; nothing
// is written outside DIR.

#include "config/DeviceRecord.h"
#include "data/DBModule.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

int Fail(const QString &AText)
{
    std::fprintf(stderr, "qs_demo_data: %s\n", qPrintable(AText));
    return 1;
}

template <std::size_t N> void SetText(std::array<quint8, N> &AField, const char *AText)
{
    AField.fill(' ');
    std::memcpy(AField.data(), AText, std::min(N, std::strlen(AText)));
}

void SetDefaults(TDevConfig &AConfig, int AIndex)
{
    const auto set = [&](qint32 AID, qint32 AValue) { AConfig.PropIG(AID, dcgDefaults)->SetAsInteger(AValue); };
    set(dciCCT, 0);
    set(dciPTY, 10); // Pop music
    set(dciTA, 0);
    set(dciTP, 1);
    set(dciMS, 1);
    set(dciDIMS, 1);
    set(dciDIAH, 0);
    set(dciDICO, 0);
    set(dciDIDS, 0);
    set(dciDPSOn, 0);
    set(dciDPSParse, 0);
    set(dciPI, 0xC201 + AIndex);
    AConfig.PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("QS DEMO "));
    AConfig.PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString(QByteArray("DEMO FM "));
    AConfig.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray("Quintrel Scheduler demonstration"));
    TRadioText rt;
    const QByteArray text = QByteArrayLiteral("Defaults of the demonstration encoder ") + QByteArray::number(AIndex + 1);
    rt.RT.fill(' ');
    std::memcpy(rt.RT.data(), text.constData(), std::min<std::size_t>(rt.RT.size(), std::size_t(text.size())));
    AConfig.SetRadioTexts(dcgDefaults, {rt});
}

TEventEntry *NewEvent(TEventScheduler &AEvents, quint32 AGroup, int ADay, int AStartMinute, int AStopMinute, int AIndex)
{
    static const char *const NAMES[] = {"MORNING", "NEWS", "TRAFFIC", "MUSIC", "SPORT", "WEATHER", "JAZZ", "TALK"};
    TEventEntry *e = AEvents.AddEvent();
    e->SetDay(quint8(ADay));
    e->SetGID(qint32(AGroup));
    e->SetEnabled(true);
    // The stop first: a start after the present stop would swap the two.
    e->SetStopTime(EventTime::Encode(AStopMinute / 60, AStopMinute % 60, 30));
    e->SetStartTime(EventTime::Encode(AStartMinute / 60, AStartMinute % 60, 0));
    const char *name = NAMES[AIndex % std::size(NAMES)];
    SetText(e->FPS, name);
    SetText(e->FPTYN, "DEMO FM");
    SetText(e->FDPS, "");
    e->FRT.RT.fill(' ');
    const QByteArray rt = QByteArray("Now on the demonstration schedule: ") + name;
    std::memcpy(e->FRT.RT.data(), rt.constData(), std::min<std::size_t>(e->FRT.RT.size(), std::size_t(rt.size())));
    e->FCCT = 0;
    e->FPTY = quint8(AIndex % 2 == 0 ? 10 : 3);
    e->FTA = AIndex % 3 == 2 ? 1 : 0;
    e->FTP = 1;
    e->FMS = 1;
    e->FDIMS = 1;
    e->FPI = 0xC201;
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString dir, portsFile;
    int every = 3, count = 12;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == u"--data-dir"_s && hasValue)
            dir = args[++i];
        else if (a == u"--ports-file"_s && hasValue)
            portsFile = args[++i];
        else if (a == u"--every"_s && hasValue)
            every = std::clamp(args[++i].toInt(), 1, 60);
        else if (a == u"--events"_s && hasValue)
            count = std::clamp(args[++i].toInt(), 1, 100);
        else
            return Fail(u"usage: qs_demo_data --data-dir DIR --ports-file FILE [--every MINUTES] [--events N]"_s);
    }
    if (dir.isEmpty() || portsFile.isEmpty())
        return Fail(u"--data-dir and --ports-file are required"_s);
    QFile ports(portsFile);
    if (!ports.open(QIODevice::ReadOnly))
        return Fail(u"cannot read "_s + portsFile);
    QList<int> portList;
    for (const QByteArray &line : ports.readAll().split('\n'))
        if (const int p = line.trimmed().toInt(); p > 0)
            portList << p;
    if (portList.isEmpty())
        return Fail(u"no ports in "_s + portsFile);
    if (QFileInfo::exists(QDir(dir).filePath(u"conf/tavisk.fdb"_s)))
        return Fail(u"the folder already holds a database: "_s + dir);
    QDir().mkpath(dir);

    // The events outlive the data module, which writes them back when it closes.
    TEventScheduler events;
    try {
        TDBM dm(QDir(dir).absolutePath());
        if (!dm.Compatible())
            return Fail(u"the new database is not usable"_s);

        TConfigData config;
        TDBM::DefaultConfig(config);
        config.APP_AutoStart = false; // a demonstration never registers itself
        config.APP_MinimizeToTray = false;
        config.APP_StartMinimized = false;
        config.SCH_AutoStart = true;
        config.MAINT_DoBackup = false;
        config.MAINT_DoClean = false;
        dm.WriteConfig(config);

        auto *group = new TGroupDescriptor{0, true, u"Demo"_s};
        dm.AddGroup(group);
        for (int i = 0; i < portList.size(); ++i) {
            auto *d = new TDevicePhysicalDescriptor;
            d->GROUPID = group->ID;
            d->IP = u"127.0.0.1"_s;
            d->Port = portList[i];
            d->Enabled = true;
            dm.Module()->AddDeviceRecord(d);
            SetDefaults(*d->DConfig, i);
        }

        // One event under way now, then one every few minutes; all of today, none past midnight.
        const QDateTime now = QDateTime::currentDateTime();
        const int day = now.date().dayOfWeek() - 1;
        const int minute = now.time().hour() * 60 + now.time().minute();
        // Every other event goes to the first half of the devices only, so the others show the
        // group's running or next event meanwhile.
        const auto add = [&](int AStart, int AStop, int AIndex) {
            TEventEntry *e = NewEvent(events, group->ID, day, AStart, AStop, AIndex);
            dm.AddEvent(e);
            if (AIndex % 2 == 0 && portList.size() > 1)
                for (int i = 0; i < (portList.size() + 1) / 2; ++i) {
                    auto *t = new TEventTarget(-1, e->ID(), qint32(dm.GetDevice(i)->ID));
                    dm.AddTarget(t);
                    e->AddTarget(t);
                }
        };
        int made = 0;
        if (minute + 1 < 24 * 60)
            add(std::max(0, minute - 1), minute + 1, made++);
        for (int k = 1; made < count; ++k) {
            const int start = minute + k * every;
            const int stop = start + std::max(0, every - 2);
            if (stop >= 24 * 60)
                break;
            add(start, stop, made++);
        }
        std::printf("%s: 1 group, %d devices, %d events\n", qPrintable(QDir(dir).absolutePath()),
                    int(portList.size()), made);
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
