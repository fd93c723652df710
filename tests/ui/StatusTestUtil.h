#pragma once

// A repository in a temporary data folder, an event list and a test clock: what the status view
// reads. Records are created through the repository as the program creates them.

#include "config/DeviceRecord.h"
#include "data/DBModule.h"
#include "scheduler/Clock.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerThread.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace statustest {

class StatusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        Db = std::make_unique<TDBM>(Temp.path(), [] { return LogTime(); });
        ASSERT_TRUE(Db->Compatible());
    }

    // The data module's clock: the day folder of the logs.
    static QDateTime LogTime() { return QDateTime(QDate(2024, 5, 15), QTime(9, 0)); }

    TGroupDescriptor *AddGroup(const QString &AName, bool AEnabled = true)
    {
        auto *g = new TGroupDescriptor{0, AEnabled, AName};
        Db->AddGroup(g);
        return g;
    }

    TDevicePhysicalDescriptor *AddDevice(const TGroupDescriptor *AGroup, int APort = 1, bool AEnabled = true)
    {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup->ID;
        d->IP = QStringLiteral("127.0.0.1");
        d->Port = APort;
        d->Enabled = AEnabled;
        Db->Module()->AddDeviceRecord(d);
        return d;
    }

    // An enabled event from AStartH:AStartM:00 to AStopH:AStopM:30 with a complete set of values.
    TEventEntry *AddEvent(const TGroupDescriptor *AGroup, quint8 ADay, int AStartH, int AStartM, int AStopH,
                          int AStopM, const char *APS = "EVENT")
    {
        TEventEntry *e = Events.AddEvent();
        e->SetID(++LastEventID); // as stored: the scheduler's pictures name held events by ID
        e->SetEnabled(true);
        e->SetDay(ADay);
        e->SetGID(qint32(AGroup->ID));
        e->SetStopTime(EventTime::Encode(AStopH, AStopM, 30));
        e->SetStartTime(EventTime::Encode(AStartH, AStartM, 0));
        e->FPS.fill(' ');
        std::memcpy(e->FPS.data(), APS, std::min<std::size_t>(8, std::strlen(APS)));
        e->FPTYN.fill(' ');
        std::memcpy(e->FPTYN.data(), "PTYN", 4);
        e->FRT.RT.fill(' ');
        std::memcpy(e->FRT.RT.data(), "Radio text", 10);
        e->FPI = 0x1234;
        e->FDPS.fill(' ');
        return e;
    }

    // Every default value set, so the defaults raise no warning.
    static void FullDefaults(TDevConfig &AConfig)
    {
        for (qint32 id : {dciCCT, dciTA, dciTP, dciMS, dciDIMS, dciDIAH, dciDICO, dciDIDS, dciDPSOn, dciDPSParse})
            AConfig.PropIG(id, dcgDefaults)->SetAsInteger(0);
        AConfig.PropIG(dciPTY, dcgDefaults)->SetAsInteger(10);
        AConfig.PropIG(dciPI, dcgDefaults)->SetAsInteger(0xC201);
        AConfig.PropIG(dciPS, dcgDefaults)->SetAsAnsiString(QByteArray("DEFAULTS"));
        AConfig.PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString(QByteArray("DEFPTYN "));
        AConfig.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray("Dynamic default text"));
    }

    // The scheduler's picture of every record as it is now, taken by the real scheduler while it is
    // idle: what the Schedule page reads of each device's run-time fields.
    void PublishRecords()
    {
        TGroupRecordList groups;
        TDeviceRecordList devices;
        for (int i = 0; i < Db->GetGroupCount(); ++i)
            groups.append(Db->GetGroup(i));
        for (int i = 0; i < Db->GetDeviceCount(); ++i)
            devices.append(Db->GetDevice(i));
        Pictures.PublishIdleSnapshot(groups, devices);
    }

    QTemporaryDir Temp;
    TEventScheduler Events;
    TTestClock Clock{2, 9, 0, 0}; // Wednesday 09:00:00
    std::unique_ptr<TDBM> Db;
    qint32 LastEventID = 0;
    TEventSchedulerThread Pictures{Events, nullptr, &Clock};
};

} // namespace statustest
