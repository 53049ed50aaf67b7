#pragma once
// Recording stand-ins for the pill, HUD, popup and status menu.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Indicators.h"
#include "platform/KeyMonitor.h"
#include "platform/SystemPower.h"

namespace murmurly::platform {

class FakePill : public PillDisplay {
public:
    void setState(PillState s) override {
        current = s;
        states.push_back(s);
    }
    PillState state() const override { return current; }
    void setLevel(double l) override { level = l; }
    void setPolishing(bool p) override { polishing = p; }
    void reposition() override { ++repositions; }

    PillState current = PillState::idle;
    std::vector<PillState> states;
    double level = 0;
    bool polishing = false;
    int repositions = 0;
};

class FakeHud : public HudDisplay {
public:
    struct Message {
        std::string text;
        std::optional<double> autohide;
    };
    void show(const std::string& text, std::optional<double> autohide) override {
        messages.push_back({text, autohide});
        visible = true;
    }
    void showLive(const std::string& text) override {
        live.push_back(text);
        visible = true;
    }
    void hide() override { visible = false; }

    std::vector<Message> messages;
    std::vector<std::string> live;
    bool visible = false;
};

class FakePopup : public TranscriptPopupDisplay {
public:
    void show(const std::string& t) override {
        text = t;
        visible = true;
    }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    void setBusy(Busy b) override { busy = b; }

    std::string text;
    bool visible = false;
    Busy busy = Busy::none;
};

class FakeStatusMenu : public StatusMenu {
public:
    void build(const std::vector<MenuEntry>& e, ActionHandler onAction, Validator v) override {
        entries = e;
        handler = std::move(onAction);
        validate = std::move(v);
        for (const auto& entry : entries) {
            if (!entry.action.empty()) {
                titles[entry.action] = entry.title;
                if (entry.checkable) checks[entry.action] = entry.checked;
            }
        }
    }
    void setIcon(StatusIcon i) override { icon = i; }
    void setTitle(const std::string& action, const std::string& title) override { titles[action] = title; }
    void setChecked(const std::string& action, bool on) override { checks[action] = on; }
    void animate(double) override { ++frames; }
    bool available() const override { return hasTray; }

    // Plays the user choosing an item.
    void choose(const std::string& action) {
        if (handler) handler(action);
    }

    std::vector<MenuEntry> entries;
    ActionHandler handler;
    Validator validate;
    std::map<std::string, std::string> titles;
    std::map<std::string, bool> checks;
    StatusIcon icon = StatusIcon::idle;
    int frames = 0;
    bool hasTray = true;
};

class FakeKeyMonitor : public KeyMonitor {
public:
    bool start(Handler h) override {
        handler = std::move(h);
        return true;
    }
    void stop() override { handler = nullptr; }
    bool isDictationKeyDown() override { return keyDown; }
    std::string dictationKeyName() const override { return keyName; }
    void setKeyName(const std::string& name) override { keyName = name; }

    void send(const KeyEvent& e) {
        if (handler) handler(e);
    }

    Handler handler;
    bool keyDown = false;
    std::string keyName = "Control_R";
};

}  // namespace murmurly::platform
