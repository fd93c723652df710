#include "SimHarness.h"
#include "_conn/Conn.h"
#include "_conn/DevManager.h"
#include "app/AboutForm.h"
#include "app/GuiBalloonTray.h"
#include "app/GuiDialogs.h"
#include "app/GuiHelp.h"
#include "app/GuiWindowPlacement.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"
#include "common/AppPaths.h"
#include "common/AppPlatform.h"
#include "common/Common.h"
#include "data/DBModule.h"
#include "data/FbApi.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"
#include "station/Station.h"
#include "ui/DeviceInspection.h"
#include "ui/SchedulePage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QString VERSION = GetFileVersionText(QStringLiteral("%d.%d.%d.%d"));

// Runs AWork on the next pass of the event loop, i.e. inside a modal dialog's exec().
void WhenModal(std::function<void(QWidget *)> AWork)
{
    QTimer::singleShot(0, [AWork] {
        QWidget *modal = QApplication::activeModalWidget();
        AWork(modal);
        if (QApplication::activeModalWidget() == modal && modal)
            modal->close(); // never leave a test hanging in exec()
    });
}

// Every test runs the window on its own empty data folder. Maintenance at exit is off unless a test
// wants it (a backup takes seconds).
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        SetAppDataRoot(FRoot.path());
        WriteIni([](TConfigData &) {});
        FSplash = std::make_unique<TSplashForm>();
        QObject::connect(FSplash.get(), &TSplashForm::TextChanged, [this](const QString &AText) { FSteps << AText; });
        FForm = std::make_unique<TMainForm>(FSplash.get());
        SetNextMessageAnswer(QMessageBox::Ok);
        ClearShownMessages();
    }
    void TearDown() override
    {
        FForm.reset();
        SetNextMessageAnswer(std::nullopt);
        SetShellOpenHook({});
        SetAppDataRoot({});
    }

    QString IniPath() const { return FRoot.filePath(QStringLiteral("conf/tavisk.ini")); }
    void WriteIni(const std::function<void(TConfigData &)> &AChange)
    {
        TConfigData cfg;
        ConfigFile::DefaultConfig(cfg);
        cfg.MAINT_DoBackup = false;
        cfg.MAINT_DoClean = false;
        cfg.SCH_AutoStart = false;
        AChange(cfg);
        QDir().mkpath(FRoot.filePath(QStringLiteral("conf")));
        ASSERT_TRUE(ConfigFile::WriteConfig(IniPath(), cfg));
    }
    TConfigData ReadIni() const
    {
        TConfigData cfg;
        ConfigFile::ReadConfig(IniPath(), cfg);
        return cfg;
    }

    QAction *Action(const char *AName) const { return FForm->findChild<QAction *>(QLatin1String(AName)); }

    QTemporaryDir FRoot;
    std::unique_ptr<TSplashForm> FSplash;
    std::unique_ptr<TMainForm> FForm;
    QStringList FSteps;
};

} // namespace

TEST_F(MainFormTest, CaptionPagesAndStatusBar)
{
    FForm->Init();
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Quintrel Scheduler - NOLT Broadcast Ltd."));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), FForm->windowTitle());
    EXPECT_EQ(FForm->TrayHint(), QStringLiteral("Quintrel Scheduler"));

    QTabWidget *pages = FForm->Pages();
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Groups / Devices"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Timeline"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Schedule"));
    EXPECT_EQ(pages->currentIndex(), 0);

    ASSERT_FALSE(VERSION.isEmpty());
    const QLabel *version = FForm->findChild<QLabel *>(QStringLiteral("sbVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Ver: ") + VERSION);
    const QLabel *schedule = FForm->findChild<QLabel *>(QStringLiteral("sbSchedule"));
    ASSERT_NE(schedule, nullptr);
    EXPECT_EQ(schedule->text(), QStringLiteral("Schedule: Stopped"));

    // Default placement: the first-start size within the screen, never below the minimum size.
    EXPECT_EQ(FForm->minimumSize(), QSize(950, 600));
    const QRect area = FForm->screen()->availableGeometry();
    EXPECT_EQ(FForm->size(), QSize(std::max(950, std::min(TMainForm::FirstStartSize().width(), area.width())),
                                   std::max(600, std::min(TMainForm::FirstStartSize().height(), area.height()))));
    EXPECT_EQ(TMainForm::FirstStartSize(), QSize(1280, 680));
    EXPECT_FALSE(FForm->isMaximized());
}

TEST_F(MainFormTest, TrayMenuOrder)
{
    const QList<QAction *> items = FForm->TrayMenu()->actions();
    QStringList seen;
    for (const QAction *item : items)
        seen << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("_ac_Restore"), QStringLiteral("-"), QStringLiteral("_ac_Help"),
                                 QStringLiteral("_ac_About"), QStringLiteral("-"), QStringLiteral("_ac_Exit")}));
    EXPECT_EQ(Action("_ac_Restore")->text(), QStringLiteral("Restore"));
    EXPECT_EQ(Action("_ac_Exit")->text(), QStringLiteral("Exit"));
    // No notification area on the offscreen platform: the window copes without a tray icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_EQ(FForm->TrayIcon(), nullptr);
    }
}

TEST_F(MainFormTest, PhasesShowTheirStepsInOrder)
{
    FForm->Init();
    FForm->PostInit();
    EXPECT_TRUE(FForm->isVisible());
    FForm->hide();
    FForm.reset(); // CleanUp
    EXPECT_EQ(FSteps, (QStringList{QStringLiteral("Open Data Modules"), QStringLiteral("Enumerate Groups"),
                                   QStringLiteral("Enumerate Devices"), QStringLiteral("Enumerate Events"),
                                   QStringLiteral("Populate Settings"), QString(), QStringLiteral("Defaulting Devices"),
                                   QStringLiteral("Release Devices"), QStringLiteral("Close Data Modules")}));
    EXPECT_TRUE(FSplash->isVisible()); // shutdown shows its steps
}

TEST_F(MainFormTest, ExitActionEndsTheMessageLoopAndClosesCleanly)
{
    FForm->Init();
    FForm->PostInit();
    ASSERT_TRUE(FForm->isVisible());
    QTimer::singleShot(0, [this] { Action("_ac_Exit")->trigger(); });
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(FForm->IsClosed());
    EXPECT_FALSE(FForm->isVisible());

    FForm.reset();
    EXPECT_EQ(FSteps.last(), QStringLiteral("Close Data Modules"));
}

TEST_F(MainFormTest, MaximisedWindowStoresMinusOnesAndReopensMaximised)
{
    FForm->Init();
    FForm->PostInit();
    FForm->setWindowState(Qt::WindowMaximized);
    FForm->hide(); // as at shutdown, before the placement is captured
    FForm.reset();
    const TConfigData stored = ReadIni();
    EXPECT_EQ(stored.FRM_MAIN, (TFormParameters{-1, -1, -1, -1, true}));

    {
        TMainForm next(nullptr);
        next.Init();
        EXPECT_TRUE(next.isMaximized());
    }

    WriteIni([](TConfigData &ACfg) { ACfg.FRM_MAIN = TFormParameters{40, 50, 1000, 700, false}; });
    TMainForm normal(nullptr);
    normal.Init();
    EXPECT_FALSE(normal.isMaximized());
    EXPECT_EQ(normal.size(), QSize(1000, 700));
    EXPECT_EQ(normal.pos(), QPoint(40, 50));
    EXPECT_EQ(CaptureWindowPlacement(&normal), (TWindowPlacement{40, 50, 1000, 700, false}));
}

TEST_F(MainFormTest, ForceForegroundRestoresAMinimisedOrHiddenWindow)
{
    FForm->Init();
    FForm->PostInit();
    FForm->showMinimized();
    ASSERT_TRUE(FForm->isMinimized());
    Action("_ac_Restore")->trigger();
    EXPECT_FALSE(FForm->isMinimized());
    EXPECT_TRUE(FForm->isVisible());

    FForm->hide(); // as when minimised to the tray
    FForm->ForceForeground();
    EXPECT_TRUE(FForm->isVisible());
}

TEST_F(MainFormTest, MinimizeToTrayNeverHidesTheWindowWithoutATray)
{
    // The offscreen platform has no tray, as many desktops have none: a hidden window could not be
    // brought back.
    WriteIni([](TConfigData &ACfg) { ACfg.APP_MinimizeToTray = true; });
    FForm->Init();
    FForm->PostInit();
    ASSERT_TRUE(FForm->MinimizeToTray());
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    FForm->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(FForm->isMinimized());
    EXPECT_TRUE(FForm->isVisible());
}

TEST(HelpFile, PathIsTheProgramWithTheChmExtension)
{
    const struct
    {
        QString Program;
        QString Help;
    } cases[] = {
        {QStringLiteral("/opt/qs/quintrel-scheduler"), QStringLiteral("/opt/qs/quintrel-scheduler.chm")},
        {QStringLiteral("C:/Program Files/QS/Quintrel.exe"), QStringLiteral("C:/Program Files/QS/Quintrel.chm")},
        {QStringLiteral("/opt/q.s/prog"), QStringLiteral("/opt/q.s/prog.chm")},
        {QStringLiteral("/opt/qs/prog.tar.exe"), QStringLiteral("/opt/qs/prog.tar.chm")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMainForm::HelpFilePath(c.Program), c.Help) << c.Program.toStdString();
}

TEST_F(MainFormTest, HelpOpensTheHelpBesideTheProgram)
{
    QList<QUrl> opened;
    SetShellOpenHook([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    // The build puts the help beside every program in its output folder, this test's included.
    const QString help = PlatformHelpFilePath(ProgramFilePath());
    QFile file(help);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << help.toStdString();
    EXPECT_TRUE(file.readAll().contains("<title>Quintrel Scheduler Help</title>"));
    Action("_ac_Help")->trigger();
    EXPECT_TRUE(ShownMessages().isEmpty());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(help));
}

TEST_F(MainFormTest, MissingHelpFileShowsTheMessageAndLogsTheSearchedPath)
{
    QList<QUrl> opened;
    SetShellOpenHook([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    const QString missing = FRoot.filePath(QStringLiteral("nowhere/help/index.html"));
    QStringList logged;
    EXPECT_FALSE(OpenHelpFile(FForm.get(), missing, [&logged](const QString &AText) { logged << AText; }));
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Text, QStringLiteral("Unable to locate Help file!"));
    EXPECT_EQ(ShownMessages().first().Icon, QMessageBox::Critical);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Help file not found: ") + missing});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainFormTest, AboutBoxLayoutAndKeptBetweenUses)
{
    FForm->Init();
    FForm->show();
    bool checked = false;
    WhenModal([&checked](QWidget *AModal) {
        auto *about = qobject_cast<TAboutForm *>(AModal);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(about)->text(QAccessible::Name), QStringLiteral("About"));
        const QList<TAboutForm::TLine> &lines = about->Lines();
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[0].Caption->text(), QStringLiteral("Software Version"));
        EXPECT_EQ(lines[0].Value->text(), QStringLiteral(": ") + VERSION);
        EXPECT_EQ(lines[1].Caption->text(), QStringLiteral("E-mail:"));
        EXPECT_EQ(lines[1].Value->text(), MakerContact().EMail);
        EXPECT_EQ(lines[2].Caption->text(), QStringLiteral("Web:"));
        EXPECT_EQ(lines[2].Value->text(), MakerContact().Web);
        EXPECT_EQ(lines[3].Caption->text(), MakerContact().Phone);
        EXPECT_EQ(lines[4].Caption->text(), MakerContact().Address);

        // Stacked upwards from 15 pixels above the bottom-left corner, 5 pixels apart.
        int bottom = about->height() - TAboutForm::EDGE;
        for (const TAboutForm::TLine &line : lines) {
            const QRect caption = line.Caption->geometry();
            EXPECT_EQ(caption.left(), TAboutForm::EDGE);
            EXPECT_EQ(caption.bottom() + 1, bottom);
            int top = caption.top();
            if (line.Value) {
                EXPECT_EQ(line.Value->geometry().left(), caption.right() + 1 + TAboutForm::LINE_GAP);
                EXPECT_EQ(line.Value->geometry().bottom() + 1, bottom);
                top = std::min(top, line.Value->geometry().top());
            }
            bottom = top - TAboutForm::LINE_GAP;
        }
        EXPECT_TRUE(lines[1].Value->font().underline());
        EXPECT_TRUE(lines[2].Value->font().underline());
        EXPECT_EQ(lines[1].Value->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_FALSE(lines[0].Value->font().underline());

        const QRect ok = about->OkButton()->geometry();
        EXPECT_EQ(ok.right() + 1, about->width() - TAboutForm::EDGE);
        EXPECT_EQ(ok.bottom() + 1, about->height() - TAboutForm::EDGE);
        EXPECT_TRUE(about->OkButton()->isDefault());
        checked = true;
        QTest::mouseClick(about->OkButton(), Qt::LeftButton);
    });
    Action("_ac_About")->trigger();
    EXPECT_TRUE(checked);
    TAboutForm *first = FForm->AboutBox();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->result(), QDialog::Accepted);

    // A click on the e-mail value opens the maker's web site and closes the box.
    QList<QUrl> opened;
    SetShellOpenHook([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    WhenModal([](QWidget *AModal) {
        auto *about = qobject_cast<TAboutForm *>(AModal);
        ASSERT_NE(about, nullptr);
        QTest::mouseClick(about->Lines()[1].Value, Qt::LeftButton);
    });
    Action("_ac_About")->trigger();
    EXPECT_EQ(FForm->AboutBox(), first); // built once, kept
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(MakerContact().WebUrl));
}

TEST(SplashForm, TextsVersionPictureAndProgress)
{
    TSplashForm splash;
    EXPECT_TRUE(splash.HasPicture());
    EXPECT_EQ(splash.VersionText(), QStringLiteral("Software Version: ") + VERSION);
    splash.show();
    splash.SetText(QStringLiteral("Starting..."));
    EXPECT_EQ(splash.Text(), QStringLiteral("Starting..."));
    // Painted text must fit: the step line sits at y = 240 inside the picture.
    EXPECT_GT(splash.height(), TSplashForm::TEXT_TOP + 20);

    splash.StartProgress();
    for (int i = 0; i < 9; ++i)
        splash.StepProgress(10);
    EXPECT_EQ(splash.Progress(), 90);
    splash.StepProgress(10); // wraps at 100
    EXPECT_EQ(splash.Progress(), 0);
    splash.StepProgress(10);
    EXPECT_EQ(splash.Progress(), 10);
    splash.StopProgress();
    EXPECT_FALSE(splash.ProgressActive());
}

// ---- The phases on real data ------------------------------------------------------------------

namespace {

const QDateTime FIXED_NOW(QDate(2024, 5, 13), QTime(10, 15, 30));

QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Groups, devices and events put into the database before the program starts.
struct TSeed
{
    QList<quint32> DeviceIDs;
    QList<qint32> EventIDs;
};

// AIncompatible: the file then reports another schema version at the next open.
TSeed SeedDatabase(const QString &ARoot, bool AIncompatible = false)
{
    TSeed seed;
    QList<TEventEntry *> events;
    {
        TDBM db(ARoot);
        EXPECT_TRUE(db.Compatible());
        auto *group = new TGroupDescriptor{0, true, QStringLiteral("Site A")};
        db.AddGroup(group);
        db.AddGroup(new TGroupDescriptor{0, false, QStringLiteral("Site B")});
        for (const char *ip : {"127.0.0.1", "127.0.0.2"}) {
            auto *d = new TDevicePhysicalDescriptor;
            d->GROUPID = group->ID;
            d->IP = QString::fromLatin1(ip);
            d->Port = 4001;
            d->Enabled = ip[8] == '1'; // the disabled one gets a device object too
            db.Module()->AddDeviceRecord(d);
            seed.DeviceIDs << d->ID;
        }
        for (quint8 day : {quint8(2), quint8(0)}) {
            auto *e = new TEventEntry(nullptr, -1);
            e->SetGID(qint32(group->ID));
            e->SetDay(day);
            e->SetEnabled(true);
            db.AddEvent(e);
            seed.EventIDs << e->ID();
            events << e;
        }
        if (AIncompatible)
            fb::ExecSql(db.Module()->Database(), "update CONFIG set DBVERSION = :V", {{"V", qint64(3)}});
    }                   // closed: written back
    qDeleteAll(events); // without the scheduler, whoever made the events frees them
    return seed;
}

QStringList LogLines(const QString &ARoot, const QDateTime &ADay, const QString &AFile = QStringLiteral("MAIN.log"))
{
    const QString folder = ARoot + QStringLiteral("/logs/") + ADay.toString(QStringLiteral("dd_MM_yy"));
    QStringList lines;
    for (const QByteArray &line : ReadFile(folder + u'/' + AFile).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text.section(QStringLiteral("] "), 1);
    }
    return lines;
}

} // namespace

TEST_F(MainFormTest, EmptyDataFolderGetsDatabaseSettingsAndLog)
{
    QFile::remove(IniPath()); // a first start: nothing there
    FForm->SetClock([] { return FIXED_NOW; });
    FForm->Init();
    EXPECT_TRUE(ShownMessages().isEmpty());
    ASSERT_TRUE(FForm->DatabaseCompatible());
    FForm->PostInit();
    EXPECT_TRUE(QFileInfo::exists(FRoot.filePath(QStringLiteral("conf/tavisk.fdb"))));
    EXPECT_TRUE(QFileInfo::exists(IniPath())); // written by PopulateSettings
    EXPECT_EQ(FForm->DMgr()->Count(), 0);
    EXPECT_EQ(FForm->Events()->Count(), 0);
    // The offscreen platform has no tray, as many desktops have none: said once.
    EXPECT_EQ(LogLines(FRoot.path(), FIXED_NOW),
              (QStringList{QStringLiteral("Started"),
                           QStringLiteral("No system tray on this desktop: notices go to the desktop's notification "
                                          "service, and the window is never hidden to the tray")}));

    // The built-in defaults would start the schedule, but with no group there is nothing to run: the
    // window stays on "Groups / Devices" with the group commands available, and the scheduler logs nothing.
    EXPECT_EQ(FForm->ESCHED()->MaxRetries(), 5);
    EXPECT_TRUE(FForm->AppConfig.SCH_AutoStart);
    EXPECT_EQ(FForm->Pages()->currentWidget()->objectName(), QStringLiteral("tsDevices"));
    EXPECT_EQ(FForm->SchedulerState(), essIdle);
    QTest::qWait(200);
    EXPECT_TRUE(LogLines(FRoot.path(), FIXED_NOW, QStringLiteral("SCH.log")).isEmpty());
    FForm->hide();
    FForm.reset();
    const QStringList lines = LogLines(FRoot.path(), FIXED_NOW);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Started"));
    EXPECT_EQ(lines.last(), QStringLiteral("Stopped"));
    EXPECT_TRUE(FSteps.contains(QStringLiteral("Defaulting Devices")));

    // "COMMON" holds the security switch as one byte.
    TDBM db(FRoot.path());
    EXPECT_EQ(db.LoadConfigItem(QStringLiteral("COMMON")), QByteArray(1, '\0'));
}

TEST_F(MainFormTest, SettingsAndSecuritySwitchAreReadAndWrittenBack)
{
    WriteIni([](TConfigData &ACfg) {
        ACfg.SCH_Max_Retries = 7;
        ACfg.APP_MinimizeToTray = false;
        ACfg.APP_AutoStart = false;
    });
    {
        TDBM db(FRoot.path());
        db.SaveConfigItem(QStringLiteral("COMMON"), QByteArray(1, '\1'));
    }
    FForm->Init();
    EXPECT_EQ(FForm->AppConfig.SCH_Max_Retries, 7);
    EXPECT_TRUE(FForm->AppConfig.INNER_CFG.SEC_ENABLE);
    EXPECT_FALSE(FForm->MinimizeToTray());
    // Security on and no password yet: the start-up asks for one; "Skip" leaves it unset.
    QStringList asked;
    SetDialogHook([&asked](QDialog *ADialog) {
        asked << ADialog->objectName();
        return int(QDialog::Rejected);
    });
    FForm->PostInit();
    SetDialogHook({});
    EXPECT_EQ(asked, QStringList{QStringLiteral("PassForm")});
    EXPECT_EQ(FForm->ESCHED()->MaxRetries(), 7);
    EXPECT_EQ(FForm->ESCHED()->State(), essIdle); // no automatic start
    FForm->AppConfig.SCH_SpreadGap = 45;          // changed while running, saved at exit
    FForm.reset();
    const TConfigData saved = ReadIni();
    EXPECT_EQ(saved.SCH_Max_Retries, 7);
    EXPECT_EQ(saved.SCH_SpreadGap, 45);
    TDBM db(FRoot.path());
    EXPECT_EQ(db.LoadConfigItem(QStringLiteral("COMMON")), QByteArray(1, '\1'));
}

TEST_F(MainFormTest, RecordsOfTheDatabaseGetDevicesAndEvents)
{
    const TSeed seed = SeedDatabase(FRoot.path());
    FForm->Init();
    FForm->PostInit();
    TDBM *dbm = FForm->DataModule();
    ASSERT_NE(dbm, nullptr);
    ASSERT_EQ(dbm->GetDeviceCount(), 2);
    ASSERT_EQ(FForm->DMgr()->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TDevicePhysicalDescriptor *rec = dbm->GetDevice(i);
        TCustomDevice *dev = FForm->DMgr()->GetDevice(i);
        EXPECT_EQ(rec->ID, seed.DeviceIDs[i]);
        EXPECT_EQ(rec->DevRef, dev);
        EXPECT_EQ(dev->Config(), rec);
        EXPECT_FALSE(rec->ReadyStatus.load());
        EXPECT_FALSE(rec->ReadySet.load());
        ASSERT_NE(dev->Conn(), nullptr);
        EXPECT_EQ(dev->Conn()->ConnectAttempts(), 10);
        EXPECT_EQ(dev->Conn()->NoDataTimeout(), 10000);
        EXPECT_FALSE(dev->Conn()->DisconnectInactive());
        EXPECT_FALSE(dev->Silent());
    }
    ASSERT_EQ(FForm->Events()->Count(), 2);
    QList<qint32> listed;
    for (int i = 0; i < 2; ++i)
        listed << FForm->Events()->getEvent(i)->ID();
    // The scheduler's list is sorted (weekday 0 first), whatever the repository order.
    EXPECT_EQ(listed, (QList<qint32>{seed.EventIDs[1], seed.EventIDs[0]}));

    // What the scheduler thread takes at start and stop, without asking the window: the records in
    // repository order, following the repository's changes by themselves.
    TGroupRecordList groups{nullptr};
    TDeviceRecordList devices{nullptr, nullptr, nullptr};
    FForm->Station()->Records(groups, devices);
    EXPECT_EQ(groups, (TGroupRecordList{dbm->GetGroup(0), dbm->GetGroup(1)}));
    EXPECT_EQ(devices, (TDeviceRecordList{dbm->GetDevice(0), dbm->GetDevice(1)}));
    auto *added = new TGroupDescriptor{0, true, QStringLiteral("Added")};
    dbm->AddGroup(added);
    FForm->Station()->Records(groups, devices);
    EXPECT_EQ(groups, (TGroupRecordList{dbm->GetGroup(0), dbm->GetGroup(1), added}));
    EXPECT_EQ(devices.size(), 2);

    FForm->hide();
    FForm.reset();
    // The events went back to the database at close and are still there for the next start.
    TDBM db(FRoot.path());
    EXPECT_EQ(db.GetEventCount(), 2);
    EXPECT_EQ(db.GetDeviceCount(), 2);
    for (int i = db.GetEventCount() - 1; i >= 0; --i) {
        TEventEntry *e = db.GetEvent(i);
        db.RemoveEvent(e);
        delete e;
    }
}

TEST_F(MainFormTest, IncompatibleDatabaseShowsTheMessageAndLeavesTheSettingsAlone)
{
    SeedDatabase(FRoot.path(), true);
    WriteIni([](TConfigData &ACfg) {
        ACfg.MAINT_DoBackup = true; // would back up and clean if the database were usable
        ACfg.MAINT_DoClean = true;
        ACfg.MAINT_CleanDays = 0;
    });
    const QByteArray ini = ReadFile(IniPath());
    FForm->SetClock([] { return FIXED_NOW; });
    FForm->Init();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Text,
              QStringLiteral("Incompatible DataBase! Current Database will be archived, please Restart."));
    EXPECT_EQ(ShownMessages().first().Icon, QMessageBox::Critical);
    EXPECT_TRUE(FForm->IsClosed());
    EXPECT_FALSE(FForm->DatabaseCompatible());
    FForm->PostInit();
    EXPECT_EQ(FForm->DMgr()->Count(), 0);
    EXPECT_EQ(FForm->Events()->Count(), 0);
    FForm->hide();
    FForm.reset();

    EXPECT_EQ(ReadFile(IniPath()), ini);
    EXPECT_FALSE(FSteps.contains(QStringLiteral("Backup Data Modules")));
    EXPECT_TRUE(FSteps.contains(QStringLiteral("Release Devices")));
    EXPECT_EQ(LogLines(FRoot.path(), FIXED_NOW), QStringList{QStringLiteral("Stopped")});
    // The data module archived the file; the next start begins with a fresh one.
    EXPECT_FALSE(QFileInfo::exists(FRoot.filePath(QStringLiteral("conf/tavisk.fdb"))));
}

TEST_F(MainFormTest, ExitBacksUpAndCleansEveryCleanDays)
{
    const double now = DateTimeToDays(FIXED_NOW);
    const struct
    {
        bool DoBackup;
        bool DoClean;
        qint32 CleanDays;
        double DaysSinceClean;
        bool Backup;
        bool Clean;
    } cases[] = {
        {true, true, 3, 2.9, true, false},   // not yet three whole days
        {false, true, 3, 3.0, true, true},   // due; a clean always backs up first
        {false, true, 0, 0.0, true, true},   // 0: every exit
        {true, false, 0, 10.0, true, false}, // backup only
        {false, false, 0, 10.0, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n++);
        FSteps.clear();
        const double lastClean = now - c.DaysSinceClean;
        WriteIni([&](TConfigData &ACfg) {
            ACfg.MAINT_DoBackup = c.DoBackup;
            ACfg.MAINT_DoClean = c.DoClean;
            ACfg.MAINT_CleanDays = c.CleanDays;
            ACfg.MAINT_LastClean = lastClean;
        });
        QDir(FRoot.filePath(QStringLiteral("backup"))).removeRecursively();
        FForm = std::make_unique<TMainForm>(FSplash.get());
        FForm->SetClock([] { return FIXED_NOW; });
        FForm->Init();
        FForm->PostInit();
        FForm->hide();
        FForm.reset();
        const QStringList backups =
            QDir(FRoot.filePath(QStringLiteral("backup"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
        EXPECT_EQ(!backups.isEmpty(), c.Backup) << backups.join(u',').toStdString();
        EXPECT_EQ(FSteps.contains(QStringLiteral("Backup Data Modules")), c.Backup);
        EXPECT_EQ(FSteps.contains(QStringLiteral("Clean Data Modules")), c.Clean);
        EXPECT_NEAR(ReadIni().MAINT_LastClean, c.Clean ? now : lastClean, 1e-6);
    }
    // The database survives its cleans.
    TDBM db(FRoot.path());
    EXPECT_TRUE(db.Compatible());
}

namespace {

// One enabled group with one enabled device at 127.0.0.1:APort, written into the data folder.
void StoreOneDevice(const QString &ARoot, int APort)
{
    TDBM db(ARoot);
    auto *group = new TGroupDescriptor{0, true, QStringLiteral("Site A")};
    db.AddGroup(group);
    auto *d = new TDevicePhysicalDescriptor;
    d->GROUPID = group->ID;
    d->IP = QStringLiteral("127.0.0.1");
    d->Port = APort;
    d->Enabled = true;
    db.Module()->AddDeviceRecord(d);
}

// The frames an encoder received, one JSON object a line, to say who talked to it.
std::string FramesJson(const encsim::TSimHarness &ASim)
{
    std::string out;
    for (const encsim::TSimFrameRecord &r : ASim.Frames(0))
        out += r.ToJson() + "\n";
    return out;
}

} // namespace

TEST_F(MainFormTest, ExitDefaultsTheDevicesOnlyWhenTheScheduleRuns)
{
    encsim::TSimHarness sim(1);
    StoreOneDevice(FRoot.path(), sim.Port(0));
    // Frames that carry the defaults (their PS): what the exit's stop sequence sends. Counted
    // rather than connections: the suite runs tests side by side, and a test elsewhere that still
    // tries a port its own simulator let go of may reach this one.
    const auto defaultsSent = [&sim] {
        int n = 0;
        for (const encsim::TSimFrameRecord &f : sim.Frames(0))
            for (const encsim::TSimElementRecord &e : f.Elements)
                n += e.MEC == 0x02 ? 1 : 0;
        return n;
    };

    // Idle schedule: the exit sends nothing.
    FForm->Init();
    FForm->PostInit();
    ASSERT_EQ(FForm->DMgr()->Count(), 1);
    FForm->hide();
    FForm.reset();
    EXPECT_EQ(defaultsSent(), 0) << FramesJson(sim);

    // Running schedule: its start defaults the device once; the exit waits for the stop sequence,
    // which defaults it again.
    WriteIni([](TConfigData &ACfg) { ACfg.SCH_AutoStart = true; });
    FForm = std::make_unique<TMainForm>(FSplash.get());
    FForm->Init();
    FForm->PostInit();
    TDevicePhysicalDescriptor *rec = FForm->DataModule()->GetDevice(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rec->ReadySet.load() && defaultsSent() == 1 && sim.OpenConnections(0) == 0; }, 30000))
        << sim.StateJson();
    const std::size_t framesAtStart = sim.Frames(0).size();
    FSteps.clear();
    FForm->hide();
    FForm.reset();
    EXPECT_EQ(defaultsSent(), 2);
    EXPECT_GT(sim.Frames(0).size(), framesAtStart);
    EXPECT_EQ(FSteps.mid(0, 3),
              (QStringList{QString(), QStringLiteral("Defaulting Devices"), QStringLiteral("Release Devices")}));
}

TEST_F(MainFormTest, CloseIsRefusedWhileAnInspectionRuns)
{
    // The encoder reads the requests and never answers, so the inspection waits for its time-out.
    encsim::TSimHarness sim(1, [](encsim::TSimConfig &c) { c.Base.Faults.TimeoutAfter = 0; });
    StoreOneDevice(FRoot.path(), sim.Port(0));
    FForm->Init();
    FForm->PostInit();
    TDevicePhysicalDescriptor *rec = FForm->DataModule()->GetDevice(0);
    ASSERT_NE(rec, nullptr);

    SetNextMessageAnswer(QMessageBox::Ok);
    ClearShownMessages();
    bool closedDuring = true;
    bool runningDuring = false;
    QTimer::singleShot(0, [&] {
        runningDuring = FForm->DeviceInspector().Running();
        closedDuring = FForm->close();
    });
    const TInspectionResult r = FForm->DeviceInspector().TestDevice(rec);
    EXPECT_TRUE(runningDuring);
    EXPECT_FALSE(closedDuring) << "the main window stays while the inspection reads the device";
    EXPECT_FALSE(FForm->IsClosed());
    EXPECT_EQ(r.Outcome, ioFatal);
    EXPECT_EQ(r.ErrorText, QStringLiteral("Connection/Response Timed Out"));
    SetNextMessageAnswer(std::nullopt);
}

TEST_F(MainFormTest, IdleScheduleReadsStoppedOnItsPageAndInTheStatusBar)
{
    WriteIni([](TConfigData &ACfg) {
        ACfg.SCH_AutoStart = false;
        ACfg.APP_AutoStart = false;
    });
    FForm->Init();
    FForm->PostInit();
    ASSERT_NE(FForm->SchedulePage(), nullptr);
    EXPECT_NE(FForm->findChild<QWidget *>(QStringLiteral("vtrStatus")), nullptr);
    // The idle scheduler still reports its steps.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return FForm->Pages()->tabText(2) == QStringLiteral("Schedule: Stopped"); }, 5000));
    EXPECT_EQ(FForm->findChild<QLabel *>(QStringLiteral("sbSchedule"))->text(), QStringLiteral("Schedule: Stopped"));
    FForm->SchedulePage()->FixScheduler(); // nothing to empty, nothing breaks
    EXPECT_EQ(FForm->ESCHED()->State(), essIdle);
}

TEST(DialogPlacement, CentredOnItsOwnerAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    struct
    {
        const char *Case;
        QSize Size;
        QRect Owner;
        QPoint Expected;
    } rows[] = {
        {"centred on the owner", QSize(400, 200), QRect(100, 100, 1000, 600), QPoint(400, 300)},
        {"owner at the right edge", QSize(400, 200), QRect(1000, 100, 600, 400), QPoint(966, 200)},
        {"owner above the top", QSize(400, 300), QRect(0, -300, 800, 400), QPoint(200, 0)},
        {"taller than the screen", QSize(600, 900), QRect(0, 0, 1366, 768), QPoint(383, 0)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Case);
        EXPECT_EQ(CentredOn(r.Size, r.Owner, screen), r.Expected);
    }
}

TEST_F(MainFormTest, BoxesAndWindowsOpenOverTheMainWindow)
{
    FForm->Init();
    FForm->PostInit();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    // A dialog not on screen yet, and no parent at all, both belong over the main window.
    QDialog hidden(FForm.get());
    EXPECT_EQ(DialogOwner(&hidden), FForm.get());
    EXPECT_EQ(DialogOwner(nullptr), FForm.get());
    QDialog shown(FForm.get());
    shown.show();
    QWidget child(&shown);
    EXPECT_EQ(DialogOwner(&child), &shown);
    // An independent window (the device window) opens centred on it.
    QWidget window;
    window.resize(300, 200);
    PlaceOverOwner(&window, nullptr);
    EXPECT_EQ(window.pos(),
              CentredOn(window.frameGeometry().size(), FForm->frameGeometry(), FForm->screen()->availableGeometry()));
    FForm->hide();
    EXPECT_EQ(DialogOwner(&hidden), nullptr);
}

namespace {

// The desktop's notification service as a test plays it: records each Notify call it receives.
class TFakeNotifications : public QDBusVirtualObject
{
public:
    QList<QVariantList> Calls;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &AMessage, const QDBusConnection &AConnection) override
    {
        if (AMessage.member() != QStringLiteral("Notify"))
            return false;
        Calls << AMessage.arguments();
        AConnection.send(AMessage.createReply(QVariantList{QVariant::fromValue(uint(Calls.size()))}));
        return true;
    }
};

} // namespace

TEST(DesktopNotices, GoToTheNotificationServiceWhereThereIsNoTray)
{
    // A session bus of the test's own, so that nothing reaches the machine's desktop.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon on this machine";
    const auto stop = qScopeGuard([&daemon] {
        daemon.kill();
        daemon.waitForFinished(5000);
    });
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("notices-service"));
    QDBusConnection program = QDBusConnection::connectToBus(address, QStringLiteral("notices-program"));
    const auto disconnect = qScopeGuard([] {
        QDBusConnection::disconnectFromBus(QStringLiteral("notices-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notices-program"));
    });
    ASSERT_TRUE(service.isConnected() && program.isConnected());
    TFakeNotifications fake;
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));

    ASSERT_TRUE(SendDesktopNotice(program, QStringLiteral("Slow retry"), QStringLiteral("Encoder 3 is not reachable"),
                                  true));
    ASSERT_TRUE(SendDesktopNotice(program, QStringLiteral("Schedule"), QStringLiteral("Started"), false));
    ASSERT_TRUE(QTest::qWaitFor([&fake] { return fake.Calls.size() == 2; }, 5000));
    const QVariantList &warning = fake.Calls[0];
    ASSERT_EQ(warning.size(), 8);
    EXPECT_EQ(warning[0].toString(), QStringLiteral("Quintrel Scheduler"));
    EXPECT_EQ(warning[3].toString(), QStringLiteral("Slow retry"));
    EXPECT_EQ(warning[4].toString(), QStringLiteral("Encoder 3 is not reachable"));
    const auto urgency = [](const QVariant &AHints) {
        return qdbus_cast<QVariantMap>(AHints).value(QStringLiteral("urgency")).toInt();
    };
    EXPECT_EQ(urgency(warning[6]), 2); // stays until seen
    EXPECT_EQ(urgency(fake.Calls[1][6]), 1);
    // Without a bus nothing is sent, and nothing waits.
    EXPECT_FALSE(SendDesktopNotice(QDBusConnection(QStringLiteral("no-such-bus")), QStringLiteral("x"),
                                   QStringLiteral("y"), false));
}
