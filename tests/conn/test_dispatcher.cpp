#include "_conn/MainThreadDispatcher.h"
#include "_conn/ThreadSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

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

TEST(DispatcherTest, PostedCallsReturnAtOnceAndRunInOrderWithWaitedOnes)
{
    std::vector<int> order;
    std::thread::id ranIn;
    {
        TTestMainThreadDispatcher disp;
        std::atomic<bool> posted{false};
        std::thread worker([&] {
            // Nobody serves the queue yet: a post must not wait for it.
            disp.post([&] { order.push_back(1); });
            disp.post([&] {
                order.push_back(2);
                ranIn = std::this_thread::get_id();
            });
            posted = true;
            disp.runAndWait([&] { order.push_back(3); });
            disp.post([&] { throw std::runtime_error("nobody to hand it to"); });
            disp.post([&] { order.push_back(4); });
        });
        while (!posted.load())
            std::this_thread::yield();
        EXPECT_TRUE(order.empty());
        while (order.size() < 4)
            disp.processPending(10);
        worker.join();
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(ranIn, std::this_thread::get_id());

        // From the main thread too it waits its turn; a call left over goes with the dispatcher.
        disp.post([&] { order.push_back(5); });
        EXPECT_EQ(order.size(), 4u);
        EXPECT_EQ(disp.processPending(0), 1);
        EXPECT_EQ(order.back(), 5);
        disp.post([&] { order.push_back(6); });
    }
    EXPECT_EQ(order.size(), 5u);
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
        disp.post([] { QCoreApplication::quit(); });
    });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); }); // a hang fails instead
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_EQ(ranIn, std::this_thread::get_id());
}

} // namespace
