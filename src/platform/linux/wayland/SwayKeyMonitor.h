#pragma once
// The dictation key on sway: the app writes nothing into the user's configuration; the user binds
// the key to two no-op commands (README) and the app follows sway's "binding" events, which
// report the press and the release wherever the focus is (the focused window never sees the key).
//     bindsym --no-repeat Pause nop murmurly-press
//     bindsym --release Pause nop murmurly-release
// Return, which ends a dictation, is seen through a third, optional line: a release binding,
// which sway runs when the key comes up and which, unlike a press binding, still hands the key
// to the focused window (sway 1.7 has no pass-through for press bindings).
//     bindsym --release Return nop murmurly-return

#include <QByteArray>

#include <memory>
#include <string>

#include "base/Log.h"
#include "platform/KeyMonitor.h"

class QLocalSocket;
class QTimer;

namespace murmurly::platform {

class PostedReturns;

class SwayKeyMonitor : public KeyMonitor {
public:
    static constexpr const char* pressCommand = "nop murmurly-press";
    static constexpr const char* releaseCommand = "nop murmurly-release";
    static constexpr const char* returnCommand = "nop murmurly-return";

    // `tellUser` shows what the user must do (the binding lines are missing from sway's config);
    // `ownReturns`: the Returns the app typed itself, whose binding is reported as synthetic.
    SwayKeyMonitor(std::string socketPath, LogFn log, std::function<void(const std::string&)> tellUser,
                   std::shared_ptr<PostedReturns> ownReturns = nullptr);
    ~SwayKeyMonitor() override;

    bool start(Handler handler) override;
    void stop() override;
    bool isDictationKeyDown() override { return down_; }
    // The key of the press binding in sway's configuration ("Pause"), once read.
    std::string dictationKeyName() const override { return keyName_; }
    // The key is chosen in sway's configuration, not in the settings.
    void setKeyName(const std::string&) override {}

    // The key named by the press binding (or the binding of `command`) in a sway configuration
    // text; empty when it is not bound there.
    static std::string boundKey(const std::string& config, const std::string& command = pressCommand);

private:
    void connectNow();
    void readEvents();
    void lost();

    std::string socketPath_;
    LogFn log_;
    std::function<void(const std::string&)> tellUser_;
    std::shared_ptr<PostedReturns> ownReturns_;
    Handler handler_;
    std::unique_ptr<QLocalSocket> socket_;
    std::unique_ptr<QTimer> retry_;
    QByteArray buffer_;
    std::string keyName_ = "the sway binding";
    bool down_ = false;
    bool saidLost_ = false;
};

}  // namespace murmurly::platform
