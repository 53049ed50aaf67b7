#pragma once
// The clipboard on GNOME, which offers no data control, through the clipboard of a mutter remote
// desktop session: the owner's every type is read for a snapshot and offered again on restore.
// Reading starts the session (at the first dictation); the change counter grows with every new
// owner, this session's own selections included.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/Clipboard.h"

namespace murmurly::platform {

class MutterRemoteDesktop;

class RemoteDesktopClipboard : public Clipboard {
public:
    RemoteDesktopClipboard(MutterRemoteDesktop& session, LogFn log);
    ~RemoteDesktopClipboard() override;
    RemoteDesktopClipboard(const RemoteDesktopClipboard&) = delete;
    RemoteDesktopClipboard& operator=(const RemoteDesktopClipboard&) = delete;

    std::int64_t changeCount() override;
    std::vector<ClipboardItem> items() override;
    void clearContents() override;
    bool setString(const std::string& text) override;
    void writeItems(const std::vector<ClipboardItem>& items) override;

private:
    bool offer(const ClipboardItem& item);

    MutterRemoteDesktop& session_;
    LogFn log_;
    std::vector<std::string> ownerTypes_;
    // Our own selection, served from memory (reading it through mutter would wait on ourselves).
    ClipboardItem ours_;
    bool isOurs_ = false;
    std::int64_t changes_ = 0;
};

}  // namespace murmurly::platform
