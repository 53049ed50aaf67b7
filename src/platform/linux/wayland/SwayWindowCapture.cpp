#include "platform/linux/wayland/SwayWindowCapture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>

#include "platform/linux/wayland/ScreencopyCapture.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayWorkspace.h"
#include "platform/linux/wayland/WindowImages.h"

namespace murmurly::platform {

namespace {

// The capture runs while the user speaks: a slow sway costs the screenshot, not the dictation.
constexpr int kTreeTimeoutMs = 1000;
constexpr const char* kOwnAppIds[] = {"com.hushnote.app", "murmurly"};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

Rect rectOf(const QJsonObject& node) {
    const QJsonObject r = node.value("rect").toObject();
    return {r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()};
}

struct Placement {
    QJsonObject window;
    QJsonObject output;
};

// The node with this id, and the output it is on.
std::optional<Placement> find(const QJsonObject& node, qint64 id, const QJsonObject& output) {
    const QJsonObject& here = node.value("type").toString() == QLatin1String("output") ? node : output;
    if (static_cast<qint64>(node.value("id").toDouble()) == id) return Placement{node, here};
    for (const char* list : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(list).toArray()) {
            if (auto found = find(child.toObject(), id, here)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

SwayWindowCapture::SwayWindowCapture(SwayWorkspace& workspace, std::string socketPath, bool screencopy)
    : workspace_(workspace), socketPath_(std::move(socketPath)), screencopy_(screencopy) {}

std::optional<std::string> SwayWindowCapture::unavailableReason() {
    if (!screencopy_) return std::string("the compositor offers no screen copy (zwlr_screencopy_manager_v1)");
    return std::nullopt;
}

std::optional<CaptureTarget> SwayWindowCapture::activeWindow() {
    const auto window = workspace_.focusedWindow();
    if (!window) return std::nullopt;
    const int pid = window->value("pid").toInt();
    const std::string appId = window->value("app_id").toString().toStdString();
    if (pid == static_cast<int>(::getpid())) return std::nullopt;
    for (const char* own : kOwnAppIds) {
        if (appId == own) return std::nullopt;
    }
    return CaptureTarget{static_cast<std::uint64_t>(window->value("id").toDouble()), pid};
}

Result<WindowImage> SwayWindowCapture::capture(const CaptureTarget& target, int maxSide, int quality) {
    // Where the window is now: it may have moved or been resized since it took the focus.
    const auto tree = sway::request(socketPath_, sway::kGetTree, {}, kTreeTimeoutMs);
    if (!tree) return Error{"sway's IPC does not answer"};
    const auto placement = find(tree->object(), static_cast<qint64>(target.window), {});
    if (!placement) return Error{"the window went away"};
    if (placement->window.contains("visible") && !placement->window.value("visible").toBool())
        return Error{"the window is not on screen"};
    const Rect window = rectOf(placement->window);
    const Rect output = rectOf(placement->output);
    // Only the part on its output can be copied.
    const int left = std::max(window.x, output.x);
    const int top = std::max(window.y, output.y);
    const int right = std::min(window.x + window.width, output.x + output.width);
    const int bottom = std::min(window.y + window.height, output.y + output.height);
    if (right <= left || bottom <= top) return Error{"the window is not on screen"};

    OutputRegion region;
    region.output = placement->output.value("name").toString().toStdString();
    region.outputX = output.x;
    region.outputY = output.y;
    region.x = left - output.x;
    region.y = top - output.y;
    region.width = right - left;
    region.height = bottom - top;
    auto shot = ScreencopyCapture::capture(region);
    if (!shot) return shot.error();
    return windowImageFrom(std::move(*shot), maxSide, quality);
}

}  // namespace murmurly::platform
