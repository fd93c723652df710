#include "_conn/MainThreadDispatcher.h"
#include "_conn/ThreadSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(DispatcherTest, CallsRunInTheMainThreadAndErrorsComeBack)
{
    TTestMainThreadDispatcher disp;
    const auto mainId = std::this_thread::get_id();
    int direct = 0;
    disp.runAndWait([&] { ++direct; }); // already the main thread: at once
    EXPECT_EQ(direct, 1);

    std::thread::id ranIn;
    std::atomic<bool> done{false};
    bool caught = false;
    std::thread worker([&] {
        disp.runAndWait([&] { ranIn = std::this_thread::get_id(); });
        try {
            disp.runAndWait([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        done = true;
    });
    while (!done.load())
        disp.processPending(10);
    worker.join();
    EXPECT_EQ(ranIn, mainId);
    EXPECT_TRUE(caught);
    EXPECT_EQ(disp.processPending(0), 0);
}

TEST(DispatcherTest, WaitingForAWorkerServesItsCalls)
{
    TTestMainThreadDispatcher disp;
    class TWorker : public TCustomThread
    {
    public:
        explicit TWorker(IMainThreadDispatcher *ADisp) : FDisp(ADisp) {}
        ~TWorker() override { StopThread(FDisp); }
        std::atomic<int> Calls{0};

    protected:
        void Execute() override
        {
            for (int i = 0; i < 3; ++i)
                FDisp->runAndWait([this] { ++Calls; });
        }
        void WakeThread() override {}

    private:
        IMainThreadDispatcher *FDisp;
    } worker(&disp);
    worker.Start();
    worker.WaitFor(&disp); // would hang if the wait did not serve the worker
    EXPECT_EQ(worker.Calls.load(), 3);
}

TEST(DispatcherTest, QtDispatcherRunsCallsFromTheEventLoop)
{
    int argc = 1;
    char name[] = "test_conn";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TQtMainThreadDispatcher disp;
    EXPECT_TRUE(disp.isMainThread());

    std::thread::id ranIn;
    std::thread worker([&] {
        EXPECT_FALSE(disp.isMainThread());
        disp.runAndWait([&] { ranIn = std::this_thread::get_id(); });
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); }); // a hang fails instead
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_EQ(ranIn, std::this_thread::get_id());
}

} // namespace
