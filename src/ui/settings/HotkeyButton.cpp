#include "ui/settings/HotkeyButton.h"

#include <QKeyEvent>

#include <map>

// Xlib's macros clash with Qt's names: it comes last, for the keysym names only.
#include <X11/Xlib.h>

namespace murmurly::ui {

namespace {

const std::map<std::string, QString>& friendlyNames() {
    static const std::map<std::string, QString> names = {
        {"Control_R", QStringLiteral("Right Ctrl")},   {"Control_L", QStringLiteral("Left Ctrl")},
        {"Alt_R", QStringLiteral("Right Alt")},        {"Alt_L", QStringLiteral("Left Alt")},
        {"ISO_Level3_Shift", QStringLiteral("AltGr")}, {"Shift_R", QStringLiteral("Right Shift")},
        {"Shift_L", QStringLiteral("Left Shift")},     {"Super_R", QStringLiteral("Right Super")},
        {"Super_L", QStringLiteral("Left Super")},     {"Scroll_Lock", QStringLiteral("Scroll Lock")},
        {"Caps_Lock", QStringLiteral("Caps Lock")},    {"Pause", QStringLiteral("Pause")},
        {"Menu", QStringLiteral("Menu")},
    };
    return names;
}

}  // namespace

HotkeyButton::HotkeyButton(QWidget* parent) : QPushButton(parent) {
    setAccessibleName(QStringLiteral("Dictation key"));
    setAccessibleDescription(QStringLiteral("Activate, then press the key to hold for dictation"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (!capturing_) startCapture();
    });
}

QString HotkeyButton::displayName(const std::string& keysym) {
    auto it = friendlyNames().find(keysym);
    return it != friendlyNames().end() ? it->second : QString::fromStdString(keysym);
}

void HotkeyButton::setKeyName(const std::string& keysym) {
    key_ = keysym;
    if (!capturing_) setText(displayName(key_));
}

void HotkeyButton::startCapture() {
    capturing_ = true;
    setText(QStringLiteral("Press a key\xE2\x80\xA6 (Esc cancels)"));
    grabKeyboard();
}

void HotkeyButton::stopCapture() {
    if (!capturing_) return;
    capturing_ = false;
    releaseKeyboard();
    setText(displayName(key_));
}

std::string HotkeyButton::keysymName(const QKeyEvent& event) {
    // On X11 the native virtual key is the keysym, which tells Right Ctrl from Left Ctrl.
    if (const quint32 keysym = event.nativeVirtualKey(); keysym != 0) {
        if (const char* name = XKeysymToString(static_cast<KeySym>(keysym))) return name;
    }
    // Synthesised events carry no native key: the keys without a left and right twin.
    const int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "F" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
        case Qt::Key_Pause: return "Pause";
        case Qt::Key_ScrollLock: return "Scroll_Lock";
        case Qt::Key_Menu: return "Menu";
        case Qt::Key_CapsLock: return "Caps_Lock";
        case Qt::Key_Insert: return "Insert";
        default: return {};
    }
}

void HotkeyButton::keyPressEvent(QKeyEvent* event) {
    if (!capturing_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        stopCapture();
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        stopCapture();
        if (onRefused) {
            onRefused(QStringLiteral("\xE2\x80\x9C%1\xE2\x80\x9D types text, so it can't be the dictation key. "
                                     "Choose a key such as Right Ctrl, Pause or Scroll Lock.")
                          .arg(typed));
        }
        return;
    }
    const std::string name = keysymName(*event);
    if (name.empty()) return;  // not a key X can name: keep waiting
    stopCapture();
    key_ = name;
    setText(displayName(key_));
    if (onChosen) onChosen(name);
}

void HotkeyButton::focusOutEvent(QFocusEvent* event) {
    stopCapture();
    QPushButton::focusOutEvent(event);
}

}  // namespace murmurly::ui
