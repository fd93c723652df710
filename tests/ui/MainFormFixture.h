/*
 * Sets up a test harness that points the program's data folder at a fresh temporary directory,
 * writes a quiet settings file there and seeds the database before any window exists. SetUp must
 * run in that order, because the seeding and the settings land under FRoot, where the form will
 * later look for them. Each test then calls Start to build the main window on the fixed test
 * clock. TearDown destroys the form before clearing the message answer and the data root, so the
 * settings written at shutdown still go to the temporary folder.
 */
#pragma once

// The main window started on a temporary data folder with seeded records, as the program starts it.

#include "QuietIni.h"
#include "UiTestSupport.h"

#include "app/GuiDialogs.h"
#include "app/MainForm.h"
#include "common/AppPaths.h"
#include "common/Common.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "ui/DeviceTreeModel.h"
#include "ui/DevicesPage.h"
#include "ui/ViewRoles.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <functional>
#include <memory>

// The window on a data folder that already holds two groups, three devices and three events.
class MainFormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        SetAppDataRoot(FRoot.path());
        WriteIni([](TConfigData &) {});
        Seed();
        // Message boxes answer Ok by themselves, so no dialog blocks a test.
        SetNextMessageAnswer(QMessageBox::Ok);
    }
    void TearDown() override
    {
        // The form must go first: its shutdown still uses the data root that the next line clears.
        FForm.reset();
        SetNextMessageAnswer(std::nullopt);
        SetAppDataRoot({});
    }

    QString IniPath() const { return FRoot.filePath(QStringLiteral("conf/tavisk.ini")); }
    void WriteIni(const std::function<void(TConfigData &)> &AChange)
    {
        ASSERT_TRUE(WriteQuietIni(FRoot.path(), AChange));
    }
    TConfigData ReadIni() const
    {
        TConfigData cfg;
        ConfigFile::ReadConfig(IniPath(), cfg);
        return cfg;
    }
    void Seed()
    {
        QList<TEventEntry *> events;
        SeedRecords(events); // closed: written back
        qDeleteAll(events);
    }
    // Records are stored through a TDBM opened on the temporary folder, and the event objects are
    // handed back to the caller, who owns them.
    void SeedRecords(QList<TEventEntry *> &AEvents)
    {
        TDBM db(FRoot.path());
        ASSERT_TRUE(db.Compatible());
        auto *north = new TGroupDescriptor{0, true, QStringLiteral("North")};
        auto *south = new TGroupDescriptor{0, true, QStringLiteral("South")};
        db.AddGroup(north);
        db.AddGroup(south);
        for (const auto &[group, ip] : {std::pair{north, "127.0.0.1"}, {north, "127.0.0.2"}, {south, "127.0.0.3"}}) {
            auto *d = new TDevicePhysicalDescriptor;
            d->GROUPID = group->ID;
            d->IP = QString::fromLatin1(ip);
            d->Port = 4001;
            d->Enabled = false; // never connected by these tests
            db.Module()->AddDeviceRecord(d);
        }
        // All three events belong to North: day 2 at 08:00–08:29:30 and 09:00–09:29:30, and day 4
        // at 08:00–08:29:30. With the clock at day 2, 08:10, only the first one is running.
        for (const auto &[day, hour] : {std::pair{2, 8}, {2, 9}, {4, 8}}) {
            auto *e = new TEventEntry(nullptr, -1);
            e->SetGID(qint32(north->ID));
            e->SetDay(quint8(day));
            e->SetStopTime(EncodeTimeDays(hour, 29, 30));
            e->SetStartTime(EncodeTimeDays(hour, 0, 0));
            e->SetEnabled(true);
            db.AddEvent(e);
            AEvents << e;
        }
    }
    void Start()
    {
        FForm = std::make_unique<TMainForm>(nullptr);
        // The clock is set before Init, so the first fill of the views already uses the test's
        // "today" and "now".
        FForm->SetViewClock(&FClock);
        FForm->Init();
        FForm->PostInit();
        FForm->hide();
    }
    // Renders the device tree as "Group(dev,dev) Group(dev)". Groups use their display text and
    // devices use vrStaticText, so the order of rows can be compared as one string.
    QString TreeText() const
    {
        const QAbstractItemModel *m = FForm->DevicesPage()->Model();
        QStringList groups;
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex group = m->index(g, 0);
            QStringList devices;
            for (int d = 0; d < m->rowCount(group); ++d)
                devices << m->index(d, 0, group).data(vrStaticText).toString();
            groups << group.data().toString() + QStringLiteral("(") + devices.join(u',') + QStringLiteral(")");
        }
        return groups.join(u' ');
    }

    QTemporaryDir FRoot;
    TTestClock FClock{2, 8, 10, 0}; // Wednesday 08:10
    std::unique_ptr<TMainForm> FForm;
};

