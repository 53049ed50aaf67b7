#include <gtest/gtest.h>

#include <thread>

#include "base/FakeExecutor.h"
#include "base/NotificationCenter.h"

namespace murmurly {
namespace {

TEST(NotificationCenter, DeliversOnTheMainQueueOnlyToObserversOfThatName) {
    FakeExecutor ex;
    NotificationCenter center(ex.main());
    int settings = 0, rules = 0;
    bool onMain = false;
    auto t1 = center.addObserver(notifications::settingsChanged, [&](const Notification& n) {
        ++settings;
        onMain = ex.main().isCurrent() && n.name == notifications::settingsChanged;
    });
    auto t2 = center.addObserver(notifications::rulesChanged, [&](const Notification&) { ++rules; });

    std::thread poster([&] { center.post(notifications::settingsChanged); });
    poster.join();
    EXPECT_EQ(settings, 0) << "never delivered synchronously";
    ex.runUntilIdle();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(rules, 0);
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, DroppedTokenStopsDeliveryEvenForPostsAlreadyQueued) {
    FakeExecutor ex;
    NotificationCenter center(ex.main());
    int calls = 0;
    auto token = center.addObserver("hushnote.historyChanged", [&](const Notification&) { ++calls; });
    center.post("hushnote.historyChanged");
    token.reset();
    ex.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ObserverRemovedByAnEarlierObserverOfTheSamePostIsNotCalled) {
    FakeExecutor ex;
    NotificationCenter center(ex.main());
    NotificationCenter::Token second;
    int secondCalls = 0;
    auto first = center.addObserver("x", [&](const Notification&) { second.reset(); });
    second = center.addObserver("x", [&](const Notification&) { ++secondCalls; });
    center.post("x");
    ex.runUntilIdle();
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, CenterDestroyedBeforeDeliveryAndTokensOutlivingItAreHarmless) {
    FakeExecutor ex;
    NotificationCenter::Token token;
    {
        NotificationCenter center(ex.main());
        token = center.addObserver("x", [](const Notification&) { FAIL(); });
        center.post("x");
    }
    ex.runUntilIdle();
    token.reset();
}

}  // namespace
}  // namespace murmurly
