#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "base/Completion.h"
#include "base/FakeExecutor.h"
#include "base/ThreadQueue.h"

namespace murmurly {
namespace {

TEST(FakeExecutor, RunsTasksInDueOrderAcrossQueuesWithTiesInPostingOrder) {
    FakeExecutor ex;
    auto serial = ex.makeSerialQueue("hushnote.soniox");
    std::vector<std::string> log;
    ex.main().postDelayed(seconds(0.2), [&] { log.push_back("main@0.2"); });
    serial->postDelayed(seconds(0.1), [&] { log.push_back("serial@0.1"); });
    ex.main().post([&] { log.push_back("main@0-a"); });
    serial->post([&] { log.push_back("serial@0"); });
    ex.main().post([&] { log.push_back("main@0-b"); });
    serial->postDelayed(seconds(0.2), [&] { log.push_back("serial@0.2"); });

    EXPECT_EQ(ex.runUntilIdle(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"main@0-a", "serial@0", "main@0-b"}));
    ASSERT_TRUE(ex.nextDelay());
    EXPECT_EQ(*ex.nextDelay(), seconds(0.1));
    ex.advanceBy(seconds(0.2));
    EXPECT_EQ(log, (std::vector<std::string>{"main@0-a", "serial@0", "main@0-b", "serial@0.1", "main@0.2",
                                             "serial@0.2"}));
    EXPECT_FALSE(ex.nextDelay());
}

TEST(FakeExecutor, TimeMovesOnlyWhenAdvancedAndTasksSeeTheirDueTime) {
    FakeExecutor ex;
    std::vector<double> seen;
    ex.main().postDelayed(seconds(0.4), [&] {
        seen.push_back(toSeconds(ex.clock().now()));
        ex.main().postDelayed(seconds(0.6), [&] { seen.push_back(toSeconds(ex.clock().now())); });
    });
    ex.advanceBy(seconds(0.39));
    EXPECT_TRUE(seen.empty());
    auto wall0 = ex.clock().wallNow();
    ex.advanceBy(seconds(5));
    EXPECT_EQ(seen, (std::vector<double>{0.4, 1.0}));
    EXPECT_DOUBLE_EQ(toSeconds(ex.clock().now()), 5.39);
    EXPECT_EQ(ex.clock().wallNow() - wall0, std::chrono::seconds(5));
}

TEST(FakeExecutor, TaskPostingForNowRunsInTheSameRunUntilIdle) {
    FakeExecutor ex;
    int depth = 0;
    std::function<void()> again = [&] {
        if (++depth < 5) ex.main().post(again);
    };
    ex.main().post(again);
    ex.runUntilIdle();
    EXPECT_EQ(depth, 5);
}

TEST(FakeExecutor, ATaskWhoseDestructorPostsDoesNotDeadlock) {
    FakeExecutor ex;
    struct PostsOnDestruction {
        PostsOnDestruction(FakeExecutor& e, bool& r) : ex(e), ran(r) {}
        ~PostsOnDestruction() {
            ex.main().post([&r = ran] { r = true; });
        }
        FakeExecutor& ex;
        bool& ran;
    };
    bool ran = false;
    auto guard = std::make_shared<PostsOnDestruction>(ex, ran);
    ex.main().post([guard] {});
    ex.main().post([] {});  // a second task: the first one is released while the next is taken
    guard.reset();
    ex.runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST(FakeExecutor, QueueKnowsWhenItIsCurrent) {
    FakeExecutor ex;
    auto serial = ex.makeSerialQueue("MicrophoneInput.control");
    bool mainSeen = false, serialSeen = false, mainFromSerial = true;
    ex.main().post([&] { mainSeen = ex.main().isCurrent() && !serial->isCurrent(); });
    serial->post([&] {
        serialSeen = serial->isCurrent();
        mainFromSerial = ex.main().isCurrent();
    });
    ex.runUntilIdle();
    EXPECT_TRUE(mainSeen);
    EXPECT_TRUE(serialSeen);
    EXPECT_FALSE(mainFromSerial);
}

TEST(Timer, CancelledOrDroppedTimersNeverFire) {
    FakeExecutor ex;
    int fired = 0;
    {
        Timer dropped = ex.main().schedule(seconds(1), [&] { ++fired; });
    }
    Timer cancelled = ex.main().schedule(seconds(1), [&] { ++fired; });
    cancelled.cancel();
    Timer kept = ex.main().schedule(seconds(1), [&] { fired += 10; });
    EXPECT_TRUE(kept.active());
    ex.advanceBy(seconds(2));
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(kept.active());

    // Reassigning a handle cancels what it held.
    Timer t = ex.main().schedule(seconds(1), [&] { fired += 100; });
    t = ex.main().schedule(seconds(1), [&] { fired += 1000; });
    ex.advanceBy(seconds(1));
    EXPECT_EQ(fired, 1010);
}

TEST(Timer, RepeatingTimerRunsEveryIntervalUntilCancelledEvenFromItsOwnTask) {
    FakeExecutor ex;
    std::vector<double> times;
    Timer t;
    t = ex.main().scheduleRepeating(seconds(0.4), [&] {
        times.push_back(toSeconds(ex.clock().now()));
        if (times.size() == 3) t.cancel();
    });
    ex.advanceBy(seconds(10));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_DOUBLE_EQ(times[0], 0.4);
    EXPECT_DOUBLE_EQ(times[2], 1.2);
    EXPECT_EQ(ex.pendingCount(), 0u);
}

TEST(Timer, OwnerGoingAwayCancelsItsTimers) {
    FakeExecutor ex;
    struct Owner {
        int* count;
        Timer timer;
    };
    int count = 0;
    auto owner = std::make_unique<Owner>(Owner{&count, {}});
    owner->timer = ex.main().scheduleRepeating(seconds(1), [c = &count] { ++*c; });
    ex.advanceBy(seconds(2));
    owner.reset();
    ex.advanceBy(seconds(5));
    EXPECT_EQ(count, 2);
}

TEST(Completion, RunsOnceAndWeakOwnerSuppressesLateCalls) {
    int calls = 0;
    Completion<int> done([&](int v) { calls += v; });
    auto copy = done;
    EXPECT_TRUE(done(1));
    EXPECT_FALSE(copy(5));
    EXPECT_TRUE(done.done());
    EXPECT_EQ(calls, 1);

    struct Controller {
        int hits = 0;
    };
    auto controller = std::make_shared<Controller>();
    auto cb = weakly(controller, [](Controller& c, int n) { c.hits += n; });
    cb(2);
    EXPECT_EQ(controller->hits, 2);
    controller.reset();
    cb(3);  // nothing to call: must not crash
}

TEST(ThreadQueue, RunsSeriallyInOrderOnItsOwnThreadAndHonoursDelays) {
    ThreadQueue q("hushnote.cloudsync");
    std::vector<int> order;
    std::promise<void> done;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        q.post([&, i] {
            if (!q.isCurrent()) onQueue = false;
            order.push_back(i);
        });
    }
    q.postDelayed(std::chrono::milliseconds(20), [&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_TRUE(onQueue);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(q.isCurrent());
}

TEST(ThreadQueue, DestroyingRightAfterCreationDoesNotHang) {
    for (int i = 0; i < 50; ++i) {
        ThreadQueue q("short-lived");
        q.postDelayed(std::chrono::hours(1), [] {});
    }
}

TEST(RunLoop, RunsUntilQuitFromAnotherQueue) {
    ThreadExecutor ex;
    auto worker = ex.makeSerialQueue("worker");
    int result = 0;
    worker->post([&] { ex.main().post([&] { result = 42; ex.runLoop().quit(); }); });
    ex.runLoop().run();
    EXPECT_EQ(result, 42);
}

}  // namespace
}  // namespace murmurly

namespace murmurly {
namespace {

TEST(ThreadQueue, MayBeDestroyedByItsOwnLastTask) {
    std::promise<void> done;
    auto* q = new ThreadQueue("self-destroying");
    q->post([q, &done] {
        delete q;
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace
}  // namespace murmurly
