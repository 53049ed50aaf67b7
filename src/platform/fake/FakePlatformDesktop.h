#pragma once
// The whole fake desktop in one object, for tests of code that takes a platform::Desktop.

#include "platform/Desktop.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAudio.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeIndicators.h"
#include "platform/fake/FakeNetwork.h"
#include "platform/fake/FakeSpellChecker.h"

namespace murmurly::platform {

class FakeSystemPower : public SystemPower {
public:
    bool observe(std::function<void()> sleep, std::function<void()> wake) override {
        willSleep = std::move(sleep);
        didWake = std::move(wake);
        return available;
    }
    std::function<void()> willSleep;
    std::function<void()> didWake;
    bool available = true;
};

class FakePlatformDesktop : public Desktop {
public:
    Sounds& sounds() override { return soundsFake; }
    Workspace& workspace() override { return workspaceFake; }
    Alerts& alerts() override { return alertsFake; }
    Accessibility& accessibility() override {
        return accessibilityOverride ? *accessibilityOverride : static_cast<Accessibility&>(accessibilityFake);
    }
    Clipboard& clipboard() override { return clipboardFake; }
    KeystrokePoster& keystrokes() override { return posterFake; }
    GlobalInputMonitor& inputMonitor() override { return inputMonitorFake; }
    KeyMonitor& keyMonitor() override { return keyMonitorFake; }
    SystemPower& power() override { return powerFake; }
    AudioSystem& audio() override { return audioFake; }
    HttpClient& http() override { return httpFake; }
    WebSocketClient& sockets() override { return socketsFake; }
    SpellChecker& spellChecker() override { return spellCheckerFake; }
    StatusMenu& statusMenu() override { return statusMenuFake; }
    LoginItems& loginItems() override { return loginItemsFake; }
    bool openAccessibilitySettings() override {
        ++accessibilitySettingsOpened;
        return hasAccessibilitySettings;
    }
    BackspaceTaps* backspaceTaps() override { return &backspaceTapsFake; }

    FakeBackspaceTaps backspaceTapsFake;
    FakeSounds soundsFake;
    FakeWorkspace workspaceFake;
    FakeAlerts alertsFake;
    FakeAccessibility accessibilityFake;
    FakeClipboard clipboardFake;
    FakeKeystrokePoster posterFake;
    FakeInputMonitor inputMonitorFake;
    FakeKeyMonitor keyMonitorFake;
    FakeSystemPower powerFake;
    FakeAudioSystem audioFake;
    FakeHttpClient httpFake;
    FakeWebSocketClient socketsFake;
    FakeSpellChecker spellCheckerFake;
    FakeStatusMenu statusMenuFake;
    FakeLoginItems loginItemsFake;
    Accessibility* accessibilityOverride = nullptr;  // a test's own accessibility fake
    int accessibilitySettingsOpened = 0;
    bool hasAccessibilitySettings = true;
};

}  // namespace murmurly::platform
