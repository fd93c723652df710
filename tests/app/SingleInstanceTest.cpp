#include "common/AppPlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Processes events until ACondition holds or ATimeoutMs pass.
template <class F> bool WaitFor(F ACondition, int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(SingleInstance, SecondCheckSignalsTheFirstAndTheNameFreesWithIt)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("QS_TEST_ONEINSTANCE");
    auto first = CreateSingleInstance(name, dir.path());
    int activations = 0;
    first->SetOnActivate([&activations] { ++activations; });
    ASSERT_EQ(first->Check(), icFirst);

    auto second = CreateSingleInstance(name, dir.path());
    EXPECT_EQ(second->Check(), icSignalled);
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }, 5000));
    second.reset();

    // Another name is independent.
    auto other = CreateSingleInstance(QStringLiteral("QS_TEST_OTHER"), dir.path());
    EXPECT_EQ(other->Check(), icFirst);

    first.reset();
    auto third = CreateSingleInstance(name, dir.path());
    EXPECT_EQ(third->Check(), icFirst);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, UnusableFolderFails)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto instance = CreateSingleInstance(QStringLiteral("QS_TEST_ONEINSTANCE"), blocker.fileName());
    EXPECT_EQ(instance->Check(), icFailed);
}

// The real program started twice in a private session (own HOME and runtime folder).
class ProgramInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(BuiltProgram())) << BuiltProgram().toStdString();
        for (const char *sub : {"home", "run", "config", "data", "cache", "prog"})
            ASSERT_TRUE(QDir(FRoot.path()).mkpath(QLatin1String(sub)));
        // A private copy: the program keeps its files below its own folder, so parallel tests
        // must not share one.
        FProgram = FRoot.path() + QStringLiteral("/prog/quintrel-scheduler");
        ASSERT_TRUE(QFile::copy(BuiltProgram(), FProgram));
        QFile::setPermissions(FRoot.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert(QStringLiteral("HOME"), FRoot.path() + QStringLiteral("/home"));
        FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRoot.path() + QStringLiteral("/run"));
        FEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), FRoot.path() + QStringLiteral("/config"));
        FEnv.insert(QStringLiteral("XDG_DATA_HOME"), FRoot.path() + QStringLiteral("/data"));
        FEnv.insert(QStringLiteral("XDG_CACHE_HOME"), FRoot.path() + QStringLiteral("/cache"));
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qs.*=true"));
        if (!FEnv.contains(QStringLiteral("LSAN_OPTIONS")))
            FEnv.insert(QStringLiteral("LSAN_OPTIONS"),
                        QStringLiteral("suppressions=" QS_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"));
    }

    static QString BuiltProgram() { return QStringLiteral(QS_BIN_DIR "/quintrel-scheduler"); }

    // Starts the program and collects what it writes to stderr into AOutput.
    std::unique_ptr<QProcess> Start(QByteArray &AOutput, const QStringList &AArgs = {},
                                    const QProcessEnvironment *AEnv = nullptr)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(AEnv ? *AEnv : FEnv);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                         [p = process.get(), &AOutput] { AOutput += p->readAllStandardError(); });
        process->start(FProgram, AArgs);
        return process;
    }

    bool WaitForText(QProcess *AProcess, const QByteArray &AOutput, const char *AText, int ATimeoutMs = 60000)
    {
        return WaitFor([&] { return AOutput.contains(AText) || AProcess->state() == QProcess::NotRunning; },
                       ATimeoutMs) &&
               AOutput.contains(AText);
    }

    // Ends a running instance the way the system does at shutdown; it must close normally.
    void Terminate(QProcess *AProcess, QByteArray &AOutput, const QString &ADataDir = {})
    {
        AProcess->terminate();
        EXPECT_TRUE(WaitFor([&] { return AProcess->state() == QProcess::NotRunning; }, 60000));
        AOutput += AProcess->readAllStandardError();
        EXPECT_EQ(AProcess->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(AProcess->exitCode(), 0) << AOutput.toStdString();
        EXPECT_TRUE(AOutput.contains("Stopped")) << AOutput.toStdString();
        // The program's own log below its folder ends with the shutdown.
        const QString logs = (ADataDir.isEmpty() ? FRoot.path() + QStringLiteral("/prog") : ADataDir) +
                             QStringLiteral("/logs");
        const QStringList days = QDir(logs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        ASSERT_FALSE(days.isEmpty());
        QFile log(logs + u'/' + days.last() + QStringLiteral("/MAIN.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_TRUE(text.trimmed().endsWith("Stopped")) << text.toStdString();
        EXPECT_TRUE(text.contains("] Started")) << text.toStdString();
    }

    QTemporaryDir FRoot;
    QString FProgram;
    QProcessEnvironment FEnv;
};

TEST_F(ProgramInstanceTest, SecondStartActivatesTheFirstAndEnds)
{
    QByteArray firstOut;
    auto first = Start(firstOut);
    ASSERT_TRUE(first->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(first.get(), firstOut, "Started")) << firstOut.toStdString();

    QByteArray secondOut;
    auto second = Start(secondOut);
    ASSERT_TRUE(WaitFor([&] { return second->state() == QProcess::NotRunning; }, 60000));
    secondOut += second->readAllStandardError();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << secondOut.toStdString();
    EXPECT_TRUE(secondOut.contains("another instance is running")) << secondOut.toStdString();
    EXPECT_FALSE(secondOut.contains("Started")); // no window, no phases

    EXPECT_TRUE(WaitForText(first.get(), firstOut, "activation request from another start", 30000))
        << firstOut.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    Terminate(first.get(), firstOut);
}

TEST_F(ProgramInstanceTest, CrashedInstanceDoesNotBlockTheNextStart)
{
    QByteArray crashedOut;
    auto crashed = Start(crashedOut);
    ASSERT_TRUE(crashed->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(crashed.get(), crashedOut, "Started")) << crashedOut.toStdString();
    crashed->kill(); // leaves its lock file and socket behind
    ASSERT_TRUE(WaitFor([&] { return crashed->state() == QProcess::NotRunning; }, 30000));
    ASSERT_TRUE(QFile::exists(FRoot.path() + QStringLiteral("/run/TAVISKNOLT_ONEINSTANCE.lock")));

    QByteArray nextOut;
    auto next = Start(nextOut);
    ASSERT_TRUE(next->waitForStarted(30000));
    EXPECT_TRUE(WaitForText(next.get(), nextOut, "Started")) << nextOut.toStdString();
    if (next->state() == QProcess::Running)
        Terminate(next.get(), nextOut);
}

TEST_F(ProgramInstanceTest, DataDirHoldsDatabaseSettingsAndLogs)
{
    const QString data = FRoot.path() + QStringLiteral("/operator data");
    QByteArray out;
    auto p = Start(out, {QStringLiteral("--data-dir"), data});
    ASSERT_TRUE(p->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(p.get(), out, "Started")) << out.toStdString();
    Terminate(p.get(), out, data);

    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/conf/tavisk.fdb")).isFile());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/conf/tavisk.ini")).isFile());
    // Nothing below the program's own (writable) folder, which the default rule would have used.
    const QDir prog(FRoot.path() + QStringLiteral("/prog"));
    EXPECT_EQ(prog.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("quintrel-scheduler")});
}

TEST_F(ProgramInstanceTest, WithoutDataDirTheProgramFolderRuleStays)
{
    QByteArray out;
    auto p = Start(out);
    ASSERT_TRUE(p->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(p.get(), out, "Started")) << out.toStdString();
    Terminate(p.get(), out);
    EXPECT_TRUE(QFileInfo(FRoot.path() + QStringLiteral("/prog/conf/tavisk.fdb")).isFile());
    EXPECT_TRUE(QFileInfo(FRoot.path() + QStringLiteral("/prog/conf/tavisk.ini")).isFile());
}

// A copy from another session (its own runtime folder, so the session's single-instance lock does
// not see the first) on the same data folder: it says the folder is in use, and its error box
// gives way to a termination request.
TEST_F(ProgramInstanceTest, SecondCopyOnTheSameDataFolderSaysInUseAndEndsOnTermination)
{
    const QString data = FRoot.path() + QStringLiteral("/shared");
    QByteArray firstOut;
    auto first = Start(firstOut, {QStringLiteral("--data-dir"), data});
    ASSERT_TRUE(first->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(first.get(), firstOut, "Started")) << firstOut.toStdString();

    ASSERT_TRUE(QDir(FRoot.path()).mkpath(QStringLiteral("run2")));
    QFile::setPermissions(FRoot.path() + QStringLiteral("/run2"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment otherSession = FEnv;
    otherSession.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRoot.path() + QStringLiteral("/run2"));
    QByteArray secondOut;
    auto second = Start(secondOut, {QStringLiteral("--data-dir"), data}, &otherSession);
    ASSERT_TRUE(second->waitForStarted(30000));
    ASSERT_TRUE(WaitForText(second.get(), secondOut,
                            "This data folder is in use by another running copy of Quintrel Scheduler"))
        << secondOut.toStdString();
    EXPECT_FALSE(secondOut.contains("lock operation")) << secondOut.toStdString();
    // The box is up (the process waits in it) until the termination request closes it.
    EXPECT_EQ(second->state(), QProcess::Running);
    second->terminate();
    ASSERT_TRUE(WaitFor([&] { return second->state() == QProcess::NotRunning; }, 30000)) << secondOut.toStdString();
    secondOut += second->readAllStandardError();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(secondOut.contains("termination requested")) << secondOut.toStdString();

    // The first copy is untouched and ends normally.
    EXPECT_EQ(first->state(), QProcess::Running);
    Terminate(first.get(), firstOut, data);
}
