// No edit is lost to a kill: a child process edits a group, a device and an event through the
// commands and the repository, then is ended with SIGKILL before it can close anything. The
// parent opens the database again and finds every edit.

#include "CommandTestUtil.h"

#include "scheduler/EventEntry.h"
#include "ui/EditGroup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

const char *const CHILD_ENV = "QS_TEST_WRITE_THROUGH_ROOT";

} // namespace

class WriteThroughTest : public CommandTest
{
};

// Runs only as the child of Killed below.
TEST_F(WriteThroughTest, Child)
{
    const QString root = qEnvironmentVariable(CHILD_ENV);
    if (root.isEmpty())
        GTEST_SKIP() << "runs as the child of WriteThroughTest.Killed";
    auto db = std::make_unique<TDBMFB>(root);
    db->OpenDB();
    TFakeContext ctx(db.get());
    TActionsForm actions(ctx, nullptr);

    // The group: renamed through the edit command.
    ctx.Level = nlGroup;
    ctx.Group = db->GetGroup(0);
    {
        TDialogScript script;
        script.Then([](QDialog *ADialog) {
            auto *f = qobject_cast<TEditGroupForm *>(ADialog);
            f->edName->setText(QStringLiteral("Renamed"));
            f->accept();
            return f->result();
        });
        actions.UpdateActions();
        actions._ac_GroupEdit->trigger();
    }
    // The device: disabled through its command, and its configuration changed.
    TDevicePhysicalDescriptor *d = db->GetDevice(0);
    ctx.Level = nlDevice;
    ctx.Device = d;
    actions.UpdateActions();
    actions._ac_DeviceEnableDisable->trigger();
    d->DConfig->PropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-42");
    db->StoreDevice(d);
    // The event: disabled through its command, and moved to another day.
    TEventEntry *ev = db->GetEvent(0);
    ev->SetDay(4);
    ctx.Page = mpTimeline;
    ctx.Level = nlNone;
    ctx.RowSelected = true;
    ctx.Event = ev;
    actions.UpdateActions();
    actions._ac_EventEnableDisable->trigger();

    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    // Wait to be killed; the database is never closed.
    for (;;)
        QThread::sleep(60);
}

TEST_F(WriteThroughTest, Killed)
{
    quint32 eventId = 0;
    {
        // Prepare and close the repository the normal way.
        TGroupDescriptor *g = NewGroup(QStringLiteral("Original"));
        TDevicePhysicalDescriptor *d = NewDevice(g, QStringLiteral("SN-1"));
        auto *ev = new TEventEntry(nullptr, -1);
        ev->SetGID(qint32(g->ID));
        ev->SetDay(1);
        ev->SetEnabled(true);
        FDb->AddEvent(ev);
        eventId = quint32(ev->ID());
        Q_UNUSED(d);
        FDb.reset();
        delete ev;
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), Root());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=WriteThroughTest.Child")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    // A stuck child fails this test after a minute instead of hanging the suite.
    QDeadlineTimer deadline(60000);
    while (!out.contains("READY\n") && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    if (!out.contains("READY\n") && child.state() == QProcess::Running) {
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(out.contains("READY\n")) << out.toStdString() << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    FDb = OpenDb();
    ASSERT_EQ(FDb->GetGroupCount(), 1);
    EXPECT_EQ(FDb->GetGroup(0)->Name, QStringLiteral("Renamed"));
    ASSERT_EQ(FDb->GetDeviceCount(), 1);
    EXPECT_FALSE(FDb->GetDevice(0)->Enabled);
    ASSERT_TRUE(FDb->GetDevice(0)->DConfig);
    EXPECT_EQ(FDb->GetDevice(0)->DConfig->IdentityText(dciSerialNumber), QStringLiteral("SN-42"));
    ASSERT_EQ(FDb->GetEventCount(), 1);
    TEventEntry *ev = FDb->GetEvent(0);
    EXPECT_EQ(quint32(ev->ID()), eventId);
    EXPECT_FALSE(ev->Enabled());
    EXPECT_EQ(ev->Day(), 4);
    FDb->RemoveEvent(ev);
    delete ev;
}
