#include "data/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> gReceived{0};
TTerminationSignals *gGuard = nullptr;
} // namespace

TEST(TerminationSignalsTest, ThreadsStartedLaterInheritTheBlockedSignals)
{
    ASSERT_TRUE(gGuard && gGuard->Active());
    bool blocked = false;
    std::thread t([&] {
        sigset_t set;
        pthread_sigmask(SIG_BLOCK, nullptr, &set);
        blocked = sigismember(&set, SIGINT) && sigismember(&set, SIGTERM) && sigismember(&set, SIGHUP);
    });
    t.join();
    EXPECT_TRUE(blocked);
}

TEST(TerminationSignalsTest, SignalQuitsTheEventLoopThroughTheCallback)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        int argc = 1;
        char name[] = "test";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        gReceived = 0;
        // Fail instead of hanging when the signal never arrives.
        QTimer::singleShot(10000, &app, [&] { app.exit(2); });
        QTimer::singleShot(0, &app, [sig] { ::kill(::getpid(), sig); });
        EXPECT_EQ(app.exec(), 0) << sig;
        EXPECT_EQ(gReceived.load(), sig);
    }
}

int main(int argc, char **argv)
{
    // First thing, before any other thread exists.
    TTerminationSignals guard([](int ASignal) {
        gReceived = ASignal;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    gGuard = &guard;
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    gGuard = nullptr;
    return rc;
}
