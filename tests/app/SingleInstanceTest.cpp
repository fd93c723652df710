#include "app/AppPlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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
    std::unique_ptr<QProcess> Start(QByteArray &AOutput)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(FEnv);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                         [p = process.get(), &AOutput] { AOutput += p->readAllStandardError(); });
        process->start(FProgram, {});
        return process;
    }

    bool WaitForText(QProcess *AProcess, const QByteArray &AOutput, const char *AText, int ATimeoutMs = 60000)
    {
        return WaitFor([&] { return AOutput.contains(AText) || AProcess->state() == QProcess::NotRunning; },
                       ATimeoutMs) &&
               AOutput.contains(AText);
    }

    // Ends a running instance the way the system does at shutdown; it must close normally.
    void Terminate(QProcess *AProcess, QByteArray &AOutput)
    {
        AProcess->terminate();
        EXPECT_TRUE(WaitFor([&] { return AProcess->state() == QProcess::NotRunning; }, 60000));
        AOutput += AProcess->readAllStandardError();
        EXPECT_EQ(AProcess->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(AProcess->exitCode(), 0) << AOutput.toStdString();
        EXPECT_TRUE(AOutput.contains("Stopped")) << AOutput.toStdString();
        // The program's own log below its folder ends with the shutdown.
        const QString logs = FRoot.path() + QStringLiteral("/prog/logs");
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
