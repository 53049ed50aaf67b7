#include "platform/linux/wayland/RemoteDesktopClipboard.h"

#include <set>

#include "platform/linux/wayland/MutterRemoteDesktop.h"

namespace murmurly::platform {

namespace {

// What a plain text is offered as, so that every toolkit finds it.
const std::vector<std::string> kTextTypes = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

}  // namespace

RemoteDesktopClipboard::RemoteDesktopClipboard(MutterRemoteDesktop& session, LogFn log)
    : session_(session), log_(std::move(log)) {
    session_.onOwnerChanged = [this](const MutterRemoteDesktop::Owner& owner) {
        // Our own selection comes back announced: it was counted when it was made.
        if (owner.isThisSession && isOurs_) return;
        isOurs_ = false;
        ownerTypes_ = owner.types;
        ++changes_;
    };
    session_.onTransfer = [this](const std::string& type) -> std::optional<std::string> {
        if (!isOurs_) return std::nullopt;
        for (const auto& [t, data] : ours_.types) {
            if (t == type) return data;
        }
        return std::nullopt;
    };
}

RemoteDesktopClipboard::~RemoteDesktopClipboard() {
    session_.onOwnerChanged = nullptr;
    session_.onTransfer = nullptr;
}

std::int64_t RemoteDesktopClipboard::changeCount() { return changes_; }

std::vector<ClipboardItem> RemoteDesktopClipboard::items() {
    if (!session_.ensureSession()) return {};
    if (isOurs_) return {ours_};
    ClipboardItem item;
    for (const auto& type : ownerTypes_) {
        if (auto data = session_.readSelection(type)) item.types.emplace_back(type, std::move(*data));
        else if (log_) log_("Clipboard: the clipboard's owner did not give its " + type + " in time; it is not kept");
    }
    if (item.types.empty()) return {};
    return {item};
}

bool RemoteDesktopClipboard::offer(const ClipboardItem& item) {
    std::vector<std::string> types;
    std::set<std::string> offered;
    for (const auto& [type, data] : item.types) {
        if (offered.insert(type).second) types.push_back(type);
    }
    ours_ = item;
    isOurs_ = true;
    if (!session_.setSelection(types)) {
        isOurs_ = false;
        ours_ = {};
        if (log_) log_("Clipboard: GNOME's remote desktop session did not take the selection");
        return false;
    }
    ++changes_;
    return true;
}

void RemoteDesktopClipboard::clearContents() {
    // mutter takes no owner away without naming a new one: our own selection goes empty, and a
    // write follows.
    if (isOurs_) ours_ = {};
}

bool RemoteDesktopClipboard::setString(const std::string& text) {
    ClipboardItem item;
    for (const auto& type : kTextTypes) item.types.emplace_back(type, text);
    return offer(item);
}

void RemoteDesktopClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    // One selection holds one item; a second item would have come from another system.
    for (const auto& item : items) {
        if (!item.types.empty()) {
            offer(item);
            return;
        }
    }
}

}  // namespace murmurly::platform
