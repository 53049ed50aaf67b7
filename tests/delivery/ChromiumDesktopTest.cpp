// Chromium publishes its browser windows on AT-SPI but keeps its pages to itself until an
// assistive technology is seen using it: the request to publish the tree (the one correction
// learning makes before it looks for pasted text) must make a page's text field readable.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

#include "DesktopHarness.h"

namespace murmurly {
namespace {

using platform::AXElement;
using platform::AXValue;

// Depth-first, as the correction watcher walks: the first element whose value holds `needle`.
bool holdsText(platform::Accessibility& ax, const AXElement& root, const std::string& needle) {
    int budget = 4000;
    std::vector<std::pair<AXElement, int>> stack{{root, 0}};
    while (!stack.empty() && budget-- > 0) {
        auto [element, depth] = stack.back();
        stack.pop_back();
        if (auto value = ax.copyAttributeValue(element, platform::kAXValue)) {
            if (const auto* text = std::get_if<std::string>(&*value); text && text->find(needle) != std::string::npos)
                return true;
        }
        if (depth >= 21) continue;
        if (auto children = ax.copyAttributeValue(element, platform::kAXChildren)) {
            if (const auto* list = std::get_if<std::vector<AXElement>>(&*children)) {
                for (auto it = list->rbegin(); it != list->rend(); ++it) stack.push_back({*it, depth + 1});
            }
        }
    }
    return false;
}

TEST(ChromiumDesktopTest, APageIsPublishedAfterTheTreeRequest) {
    test::RealDesktop desktop;
    ASSERT_TRUE(desktop.ax.isProcessTrusted()) << "the accessibility bus is not enabled";
    QTemporaryDir dir;
    const std::string page = dir.filePath("page.html").toStdString();
    std::ofstream(page) << "<html><body><textarea id=t>dictated into the browser</textarea>"
                           "<script>document.getElementById('t').focus()</script></body></html>";
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The flags keep a headless machine's Chromium from reaching for the network; nothing forces
    // its accessibility on.
    chromium.start("chromium", {"--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + dir.filePath("profile"),
                                QString::fromStdString("file://" + page)});
    ASSERT_TRUE(chromium.waitForStarted(10000)) << "chromium is not installed";
    const int pid = static_cast<int>(chromium.processId());

    // The browser's window shows on the bus once it is up; its page does not.
    AXElement app;
    ASSERT_TRUE(test::runUntil(
        [&] {
            app = desktop.ax.application(pid);
            if (!app) return false;
            auto children = desktop.ax.copyAttributeValue(app, platform::kAXChildren);
            const auto* list = children ? std::get_if<std::vector<AXElement>>(&*children) : nullptr;
            return list && !list->empty();
        },
        20000))
        << "Chromium's application never appeared on the accessibility bus";
    test::runUntil([] { return false; }, 1500);  // the page has loaded by now, were it published
    EXPECT_FALSE(holdsText(desktop.ax, app, "dictated into the browser"));

    EXPECT_TRUE(desktop.ax.setAttributeValue(app, platform::kAXManualAccessibility, AXValue(true)));
    EXPECT_TRUE(test::runUntil([&] { return holdsText(desktop.ax, app, "dictated into the browser"); }, 10000))
        << "the page's text was not found after the request";

    chromium.terminate();
    if (!chromium.waitForFinished(5000)) chromium.kill();
}

}  // namespace
}  // namespace murmurly
