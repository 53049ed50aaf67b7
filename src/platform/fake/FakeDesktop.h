#pragma once
// Scriptable in-memory platform services for tests.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "platform/BackspaceTap.h"
#include "platform/Defaults.h"
#include "platform/LoginItems.h"
#include "platform/Sounds.h"
#include "platform/Workspace.h"

namespace murmurly::platform {

class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    bool openFile(const std::string& path) override {
        openedFiles.push_back(path);
        return true;
    }

    std::optional<RunningApplication> frontmost;
    std::vector<std::string> openedURLs;
    std::vector<std::string> openedFiles;
};

class FakeDefaults : public Defaults {
public:
    std::optional<bool> boolValue(const std::string& key) override;
    void setBool(const std::string& key, bool value) override { values[key] = value ? "1" : "0"; }
    std::optional<std::string> stringValue(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override { values[key] = value; }
    void remove(const std::string& key) override { values.erase(key); }

    std::map<std::string, std::string> values;
};

class FakeLoginItems : public LoginItems {
public:
    bool exists() override { return arguments.has_value(); }
    std::optional<std::vector<std::string>> programArguments() override {
        if (unreadable) return std::nullopt;
        return arguments;
    }
    Status install(const std::vector<std::string>& args) override {
        if (failWith) return Error{*failWith};
        arguments = args;
        ++installs;
        return Ok{};
    }
    Status remove() override {
        if (failWith) return Error{*failWith};
        arguments.reset();
        return Ok{};
    }

    std::optional<std::vector<std::string>> arguments;
    bool unreadable = false;
    std::optional<std::string> failWith;
    int installs = 0;
};

class FakeSounds : public Sounds {
public:
    void play(Sound sound) override { played.push_back(sound); }
    std::vector<Sound> played;
};

class FakeAlerts : public Alerts {
public:
    // Answers queued with answer(); with none queued, the default button (0).
    int runModal(const Alert& alert) override {
        shown.push_back(alert);
        if (answers.empty()) return 0;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    void answer(int button) { answers.push_back(button); }

    std::vector<Alert> shown;
    std::deque<int> answers;
};

// The Backspace tap as a test drives it: press() offers a Backspace to the handler of the tap that
// is held, and answers whether it was kept (false with no tap, as the key then goes on).
class FakeBackspaceTaps : public BackspaceTaps {
public:
    std::unique_ptr<BackspaceTap> start(Handler handler) override {
        if (fail) return nullptr;
        auto tap = std::make_unique<Tap>(this);
        handler_ = std::move(handler);
        return tap;
    }
    bool held() const { return held_; }
    bool press(BackspacePress p) { return held_ && handler_ && handler_(p); }
    bool fail = false;

private:
    class Tap : public BackspaceTap {
    public:
        explicit Tap(FakeBackspaceTaps* owner) : owner_(owner) { owner_->held_ = true; }
        ~Tap() override { owner_->held_ = false; }

    private:
        FakeBackspaceTaps* owner_;
    };
    Handler handler_;
    bool held_ = false;
};

}  // namespace murmurly::platform
