#pragma once
// The dictation key, set by pressing it: click (or Space), then press the key. The choice is the
// key's X keysym name, as the HOTKEY setting stores it. Escape cancels; a key that types text is
// refused, since holding it would dictate whenever the user types it.

#include <QPushButton>

#include <functional>
#include <string>

namespace murmurly::ui {

class HotkeyButton : public QPushButton {
public:
    explicit HotkeyButton(QWidget* parent = nullptr);

    void setKeyName(const std::string& keysym);
    const std::string& keyName() const { return key_; }
    bool capturing() const { return capturing_; }
    // Called with the new keysym name after the user pressed a usable key.
    std::function<void(const std::string&)> onChosen;
    // Called with a sentence when a key was refused.
    std::function<void(const QString&)> onRefused;

    // "Right Ctrl" for "Control_R"; other names as they are.
    static QString displayName(const std::string& keysym);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void startCapture();
    void stopCapture();
    static std::string keysymName(const QKeyEvent& event);

    std::string key_;
    bool capturing_ = false;
};

}  // namespace murmurly::ui
