#include "app/MainForm.h"
#include "app/AboutForm.h"
#include "app/AppPlatform.h"
#include "app/GuiDialogs.h"
#include "app/GuiWindowPlacement.h"
#include "app/SplashForm.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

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

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    }

    QAction *Action(const char *AName) const { return FForm->findChild<QAction *>(QLatin1String(AName)); }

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

    // Default placement: minimum size.
    EXPECT_EQ(FForm->minimumSize(), QSize(950, 600));
    EXPECT_EQ(FForm->size(), QSize(950, 600));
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
    FForm->show();
    FForm->setWindowState(Qt::WindowMaximized);
    FForm->hide(); // as at shutdown, before the placement is captured
    const TWindowPlacement stored = CaptureWindowPlacement(FForm.get());
    EXPECT_EQ(stored, (TWindowPlacement{-1, -1, -1, -1, true}));

    TMainForm next(nullptr);
    next.SetMainPlacement(stored);
    next.Init();
    EXPECT_TRUE(next.isMaximized());

    TMainForm normal(nullptr);
    normal.SetMainPlacement(TWindowPlacement{40, 50, 1000, 700, false});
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

TEST_F(MainFormTest, HelpWithoutTheFileShowsAnErrorAndWithItOpensIt)
{
    QList<QUrl> opened;
    SetShellOpenHook([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    const QString help = TMainForm::HelpFilePath(ProgramFilePath());
    QFile::remove(help);
    Action("_ac_Help")->trigger();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Text, QStringLiteral("Unable to locate Help file!"));
    EXPECT_EQ(ShownMessages().first().Icon, QMessageBox::Critical);
    EXPECT_TRUE(opened.isEmpty());

    QFile file(help);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ClearShownMessages();
    Action("_ac_Help")->trigger();
    QFile::remove(help);
    EXPECT_TRUE(ShownMessages().isEmpty());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(help));
}

TEST_F(MainFormTest, AboutBoxLayoutAndKeptBetweenUses)
{
    FForm->Init();
    FForm->show();
    bool checked = false;
    WhenModal([&checked](QWidget *AModal) {
        auto *about = qobject_cast<TAboutForm *>(AModal);
        ASSERT_NE(about, nullptr);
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
