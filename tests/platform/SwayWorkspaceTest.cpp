// The focused window on sway, followed on a subscribed IPC connection (a stand-in for sway's
// socket): after the first answer, focus, title and close events keep it current without asking
// for the tree again, so a sway that stops answering requests costs the frontmost query nothing;
// the tree is asked for again when no event vouches for the focus (the focused window closed, an
// empty workspace took the focus, the subscription was lost).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

#include "platform/SwayStandIn.h"
#include "platform/linux/wayland/SwayWorkspace.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

using standin::runUntil;
using standin::SwayStandIn;

// A con as sway describes it, in a tree or in a window event.
std::string window(int id, int pid, const std::string& appId, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"type":"con","focused":true,"pid":)" + std::to_string(pid) +
           R"(,"app_id":")" + appId + R"(","name":")" + name + R"(","rect":{"x":0,"y":0,"width":640,"height":400}})";
}

std::string treeFocusing(const std::string& focused) {
    return R"({"id":1,"type":"root","nodes":[{"id":3,"type":"output","name":"HEADLESS-1","nodes":[)"
           R"({"id":4,"type":"workspace","name":"1","nodes":[)" +
           focused + "]}]}]}";
}

std::string windowEvent(const std::string& change, const std::string& container) {
    return R"({"change":")" + change + R"(","container":)" + container + "}";
}

class SwayWorkspaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "sway_workspace_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    std::string socketPath() const { return (dir_.path() / "sway-ipc.sock").string(); }

    // The frontmost process, once it is `pid`.
    static bool frontIs(SwayWorkspace& workspace, int pid) {
        return runUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->pid == pid;
        });
    }

    murmurly::test::TempDir dir_;
};

TEST_F(SwayWorkspaceTest, EventsKeepTheFocusCurrentWithoutAskingForTheTree) {
    SwayStandIn sway(socketPath(), "");
    sway.setTree(treeFocusing(window(10, 111, "foot", "shell")));
    SwayWorkspace workspace(socketPath());
    ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }));
    runUntil([] { return false; }, 100);  // sway's answer to the subscription arrives

    ASSERT_TRUE(frontIs(workspace, 111));  // nothing said yet: the tree tells
    const int asked = sway.treeRequests;
    EXPECT_EQ(asked, 1);

    // From here on sway answers no request, as a sway that hangs.
    sway.setTree("");
    sway.event(sway::kWindowEvent, windowEvent("focus", window(20, 222, "org.gnome.TextEditor", "Notes")));
    ASSERT_TRUE(frontIs(workspace, 222));
    sway.event(sway::kWindowEvent, windowEvent("title", window(20, 222, "org.gnome.TextEditor", "Notes — draft")));
    ASSERT_TRUE(runUntil([&] { return workspace.frontmostApplication()->name == "Notes — draft"; }));
    // Another window's title and a window that opens without the focus change nothing.
    sway.event(sway::kWindowEvent, windowEvent("title", window(10, 111, "foot", "vim")));
    sway.event(sway::kWindowEvent, windowEvent("new", window(30, 333, "mpv", "film")));
    runUntil([] { return false; }, 100);
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, 222);
    EXPECT_EQ(front->appId, "org.gnome.TextEditor");
    EXPECT_EQ(front->name, "Notes — draft");
    EXPECT_EQ(workspace.focusedWindow()->value("id").toInt(), 20);
    EXPECT_EQ(sway.treeRequests, asked) << "asked sway for its tree although the events said it all";
}

TEST_F(SwayWorkspaceTest, WithoutAnEventThatVouchesForTheFocusTheTreeIsAskedAgain) {
    SwayStandIn sway(socketPath(), "");
    sway.setTree(treeFocusing(window(10, 111, "foot", "shell")));
    SwayWorkspace workspace(socketPath());
    ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }));
    runUntil([] { return false; }, 100);
    ASSERT_TRUE(frontIs(workspace, 111));

    // The focused window closes: the focus may have gone to no window, which sway does not report.
    sway.setTree(treeFocusing(window(40, 444, "firefox", "web")));
    sway.event(sway::kWindowEvent, windowEvent("close", window(10, 111, "foot", "shell")));
    ASSERT_TRUE(frontIs(workspace, 444));
    EXPECT_EQ(sway.treeRequests, 2);

    // An empty workspace takes the focus: no window is in front.
    sway.setTree(R"({"id":1,"type":"root","nodes":[{"id":3,"type":"output","nodes":[)"
                 R"({"id":5,"type":"workspace","name":"2","focused":true,"nodes":[]}]}]})");
    sway.event(sway::kWorkspaceEvent, R"({"change":"focus","current":{"id":5,"type":"workspace"}})");
    ASSERT_TRUE(runUntil([&] { return !workspace.frontmostApplication(); }));
    EXPECT_FALSE(workspace.focusedWindow());

    // sway goes away and comes back: until the subscription is back, each query asks.
    sway.shutDown();
    sway.listen();
    sway.setTree(treeFocusing(window(50, 555, "foot", "shell")));
    ASSERT_TRUE(frontIs(workspace, 555));
    ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }, 5000)) << "never subscribed again";
    runUntil([] { return false; }, 100);
    sway.setTree("");
    sway.event(sway::kWindowEvent, windowEvent("focus", window(60, 666, "foot", "other")));
    EXPECT_TRUE(frontIs(workspace, 666));
}

}  // namespace
}  // namespace murmurly::platform
