// A dictation's screenshot in virtual time: whoever waits gets it once — at once when it is
// ready, when it arrives within the wait, or nothing (and one log line) when the wait runs out;
// a late result is kept but no longer handed to that waiter.

#include <gtest/gtest.h>

#include "base/FakeExecutor.h"
#include "text/PendingScreenGrab.h"

namespace murmurly {
namespace {

struct ScreenGrabTest : ::testing::Test {
    std::shared_ptr<PendingScreenGrab> grab() {
        return std::make_shared<PendingScreenGrab>(executor.main(), [this](const std::string& l) { log.push_back(l); });
    }
    // Every call the waiter received.
    std::shared_ptr<std::vector<std::optional<PolishScreen>>> wait(PendingScreenGrab& g, double seconds) {
        auto calls = std::make_shared<std::vector<std::optional<PolishScreen>>>();
        g.finish(seconds, [calls](std::optional<PolishScreen> s) { calls->push_back(std::move(s)); });
        return calls;
    }
    FakeExecutor executor;
    std::vector<std::string> log;
};

TEST_F(ScreenGrabTest, AResultWithinTheWaitIsHandedOverOnce) {
    auto g = grab();
    auto calls = wait(*g, 1.5);
    executor.advanceBy(seconds(1.0));
    EXPECT_TRUE(calls->empty());
    g->complete(PolishScreen{"jpeg", "Hyperliquid"});
    executor.advanceBy(seconds(2.0));
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_EQ(calls->at(0)->text, "Hyperliquid");
    EXPECT_TRUE(log.empty());
}

TEST_F(ScreenGrabTest, ALateResultIsKeptButTheWaiterGetsNothingOnce) {
    auto g = grab();
    auto calls = wait(*g, 1.5);
    executor.advanceBy(seconds(1.5));
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(calls->at(0).has_value());
    EXPECT_EQ(log, std::vector<std::string>{"Screenshot: not ready in time; polishing without it"});
    g->complete(PolishScreen{"jpeg", "late"});
    executor.advanceBy(seconds(1.0));
    EXPECT_EQ(calls->size(), 1u);
    EXPECT_EQ(g->result()->text, "late");
}

TEST_F(ScreenGrabTest, AGrabAlreadyDoneAnswersAtOnceAndCompletesOnlyOnce) {
    auto g = grab();
    g->complete(std::nullopt);
    g->complete(PolishScreen{"jpeg", "second"});  // ignored
    auto calls = wait(*g, 1.5);
    EXPECT_TRUE(calls->empty());  // posted, never inside the call
    executor.runUntilIdle();
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(calls->at(0).has_value());
}

}  // namespace
}  // namespace murmurly
