#include "platform/linux/XTestKeystrokePoster.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/Unicode.h"
#include "platform/linux/X11Connections.h"

namespace murmurly::platform {

namespace {

// The ANSI key codes of the letters, digits and punctuation, by their unshifted character.
constexpr std::array<std::pair<std::uint16_t, char>, 48> kAnsiKeys = {{
    {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},  {9, 'v'},
    {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {18, '1'}, {19, '2'}, {20, '3'},
    {21, '4'}, {22, '6'}, {23, '5'}, {24, '='}, {25, '9'}, {26, '7'}, {27, '-'}, {28, '8'}, {29, '0'}, {30, ']'},
    {31, 'o'}, {32, 'u'}, {33, '['}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {39, '\''}, {40, 'k'}, {41, ';'},
    {42, '\\'}, {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'}, {49, ' '}, {50, '`'},
}};

unsigned long keysymForKeyCode(std::uint16_t code) {
    switch (code) {
        case keycode::Return: return XK_Return;
        case keycode::Tab: return XK_Tab;
        case keycode::Delete: return XK_BackSpace;
        case keycode::Escape: return XK_Escape;
        case keycode::KeypadEnter: return XK_KP_Enter;
        case keycode::Home: return XK_Home;
        case keycode::PageUp: return XK_Page_Up;
        case keycode::ForwardDelete: return XK_Delete;
        case keycode::End: return XK_End;
        case keycode::PageDown: return XK_Page_Down;
        case keycode::LeftArrow: return XK_Left;
        case keycode::RightArrow: return XK_Right;
        case keycode::DownArrow: return XK_Down;
        case keycode::UpArrow: return XK_Up;
        default: break;
    }
    for (auto [mac, c] : kAnsiKeys) {
        if (mac == code) return static_cast<unsigned long>(c == ' ' ? XK_space : c);
    }
    return NoSymbol;
}

unsigned long keysymForScalar(char32_t c) {
    if (c == U'\n') return XK_Return;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000UL | c;
}

const std::set<std::string> kTerminals = {
    "xterm", "uxterm", "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "terminator",
    "tilix", "alacritty", "kitty", "urxvt", "rxvt", "st", "st-256color", "wezterm", "org.wezfurlong.wezterm",
    "foot", "lxterminal", "mate-terminal", "qterminal", "terminology", "sakura", "guake", "tilda", "yakuake",
    "org.gnome.console", "kgx", "ptyxis", "ghostty", "com.mitchellh.ghostty", "cool-retro-term"};

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XTestKeystrokePoster::XTestKeystrokePoster(LogFn log) : log_(std::move(log)) {}

XTestKeystrokePoster::~XTestKeystrokePoster() {
    if (!display_) return;
    x11::forgetConnection(display_);
    if (lost_) return;  // a broken connection is never written to or closed
    for (unsigned code : heldModifiers_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Give the spare keycodes back.
    for (auto& [code, sym] : bound_) {
        KeySym none[1] = {NoSymbol};
        XChangeKeyboardMapping(display_, static_cast<int>(code), 1, none, 1);
    }
    XSync(display_, False);
    XCloseDisplay(display_);
}

// Xlib hands a broken connection to the process-wide I/O error handler and then to this one;
// both return (x11::surviveConnectionLoss sees to the first), so the app goes on.
void XTestKeystrokePoster::onConnectionLoss(Display* display, void* self) {
    auto* poster = static_cast<XTestKeystrokePoster*>(self);
    if (display == poster->display_) poster->lost_ = true;
}

void XTestKeystrokePoster::dropLostConnection() {
    if (log_) log_("Input: lost the connection to the X server that posts keystrokes; the next edit opens a new one");
    x11::forgetConnection(display_);
    // Not closed: Xlib would write to the dead socket again. What we bound went with it.
    display_ = nullptr;
    lost_ = false;
    xtest_ = false;
    bound_.clear();
    heldModifiers_.clear();
    mapping_.clear();
    spare_.clear();
    symsPerCode_ = 0;
}

Display* XTestKeystrokePoster::display() {
    if (display_ && !lost_) {
        // A connection the server closed shows at the next read of its socket, which needs no
        // round trip. Nothing is selected here, so whatever is queued is dropped.
        while (XEventsQueued(display_, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    if (display_ && lost_) dropLostConnection();
    if (!display_) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return nullptr;
        lost_ = false;
        x11::surviveConnectionLoss(display_);
        XSetIOErrorExitHandler(display_, &XTestKeystrokePoster::onConnectionLoss, this);
        int event = 0, error = 0, major = 0, minor = 0;
        xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
        if (!xtest_ && log_) log_("Input: the X server has no XTest extension; keystrokes cannot be posted");
        // Our keystrokes must not be held back by another client's grab.
        XTestGrabControl(display_, True);
        loadMapping();
    }
    return display_;
}

bool XTestKeystrokePoster::canCreateEvents() { return display() && xtest_; }

void XTestKeystrokePoster::loadMapping() {
    XDisplayKeycodes(display_, &minKeycode_, &maxKeycode_);
    const int count = maxKeycode_ - minKeycode_ + 1;
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode_), count, &perCode);
    if (!syms) {
        mapping_.clear();
        spare_.clear();
        symsPerCode_ = 0;
        return;
    }
    mapping_.assign(syms, syms + static_cast<std::size_t>(count * perCode));
    symsPerCode_ = perCode;
    XFree(syms);
    // The layout the user has switched to (a second layout is the second group): its keys type
    // other characters than the first layout's.
    XkbStateRec state{};
    group_ = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    // A keymap loaded since (another layout, a new keyboard) took our bindings with it.
    for (auto it = bound_.begin(); it != bound_.end();) {
        const int code = static_cast<int>(it->first);
        const bool kept = code >= minKeycode_ && code <= maxKeycode_ && perCode > 0 &&
                          mapping_[static_cast<std::size_t>((code - minKeycode_) * perCode)] == it->second;
        it = kept ? std::next(it) : bound_.erase(it);
    }
    spare_.clear();
    for (int code = minKeycode_; code <= maxKeycode_; ++code) {
        const auto base = static_cast<std::size_t>((code - minKeycode_) * perCode);
        const bool empty = std::all_of(mapping_.begin() + static_cast<long>(base),
                                       mapping_.begin() + static_cast<long>(base + static_cast<std::size_t>(perCode)),
                                       [](unsigned long s) { return s == NoSymbol; });
        if (empty || bound_.count(static_cast<unsigned>(code))) spare_.push_back(static_cast<unsigned>(code));
    }
    // Keycodes 8..255 beyond what the layout uses are not all backed by the server's keyboard
    // description; the highest ones are the safest to borrow.
    std::reverse(spare_.begin(), spare_.end());
}

std::size_t XTestKeystrokePoster::spareKeycodeCount() {
    if (!display()) return 0;
    return spare_.size();
}

std::optional<XTestKeystrokePoster::Key> XTestKeystrokePoster::lookup(unsigned long keysym) const {
    for (auto& [code, sym] : bound_) {
        if (sym == keysym) return Key{code, false};
    }
    return lookupInLayout(keysym, group_);
}

std::optional<XTestKeystrokePoster::Key> XTestKeystrokePoster::lookupInLayout(unsigned long keysym, int group) const {
    // The core mapping holds the first two groups' two levels in its first four columns; keys of
    // further groups are not looked for (their characters are bound to spare keycodes instead).
    if (group < 0 || group > 1 || symsPerCode_ < 2 * group + 1) return std::nullopt;
    for (int code = minKeycode_; code <= maxKeycode_; ++code) {
        if (bound_.count(static_cast<unsigned>(code))) continue;
        const auto base = static_cast<std::size_t>((code - minKeycode_) * symsPerCode_ + 2 * group);
        if (mapping_[base] == keysym) return Key{static_cast<unsigned>(code), false};
        // A letter's upper case sits in the same column as its lower case for alphabetic keys.
        if (symsPerCode_ > 2 * group + 1 && mapping_[base + 1] == keysym) return Key{static_cast<unsigned>(code), true};
        if (symsPerCode_ > 2 * group + 1 && mapping_[base + 1] == NoSymbol) {
            KeySym lower = 0, upper = 0;
            XConvertCase(mapping_[base], &lower, &upper);
            if (upper == keysym && lower != upper) return Key{static_cast<unsigned>(code), true};
        }
    }
    return std::nullopt;
}

void XTestKeystrokePoster::bind(const std::vector<unsigned long>& keysyms) {
    // `keysyms` are in the order they will be typed; as many as there are spare keycodes are
    // bound now, and keycodes whose bindings none of those needs are reused.
    std::vector<unsigned long> now;
    for (unsigned long sym : keysyms) {
        if (now.size() >= spare_.size()) break;
        if (std::find(now.begin(), now.end(), sym) == now.end()) now.push_back(sym);
    }
    std::vector<unsigned> free;
    for (unsigned code : spare_) {
        auto it = bound_.find(code);
        if (it == bound_.end() || std::find(now.begin(), now.end(), it->second) == now.end()) free.push_back(code);
    }
    // Unbound keycodes first, so recent bindings survive as long as possible.
    std::stable_partition(free.begin(), free.end(), [this](unsigned code) { return !bound_.count(code); });
    auto previous = XSetErrorHandler(ignoreErrors);
    std::size_t next = 0;
    for (unsigned long sym : now) {
        if (lookup(sym)) continue;
        if (next >= free.size()) break;
        const unsigned code = free[next++];
        KeySym row[2] = {sym, sym};
        XChangeKeyboardMapping(display_, static_cast<int>(code), 2, row, 1);
        bound_[code] = sym;
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
}

void XTestKeystrokePoster::releaseHeldModifiers() {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display_);
    if (!modifiers) return;
    std::set<unsigned> codes;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        const unsigned code = modifiers->modifiermap[i];
        if (code != 0) codes.insert(code);
    }
    XFreeModifiermap(modifiers);
    for (unsigned code : codes) {
        const bool down = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
        if (!down || std::find(heldModifiers_.begin(), heldModifiers_.end(), code) != heldModifiers_.end()) continue;
        // A press and release from our device ends the held state the server applies to our keys.
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    XFlush(display_);
}

std::size_t XTestKeystrokePoster::prepare(const std::vector<KeyEventPair>& events) {
    if (!canCreateEvents()) return 0;
    loadMapping();
    // A connection that broke since the last edit shows at its first round trip: this edit
    // goes out on a new one.
    if (lost_) {
        if (!canCreateEvents()) return 0;
        loadMapping();
        if (lost_) return 0;
    }
    // The leading pairs whose missing keysyms fit the spare keycodes together, bound in one batch.
    std::vector<unsigned long> batch;
    for (const auto& pair : events) {
        const std::size_t mark = batch.size();
        for (char32_t c : unicode::toScalars(pair.down.characters)) {
            const unsigned long sym = keysymForScalar(c);
            if (!lookupInLayout(sym, group_) && std::find(batch.begin(), batch.end(), sym) == batch.end()) batch.push_back(sym);
        }
        if (batch.size() > spare_.size()) {
            batch.resize(mark);
            break;
        }
    }
    if (!batch.empty()) bind(batch);
    releaseHeldModifiers();
    // Ready are the pairs up to the first with a Character that has no key now.
    std::size_t ready = 0;
    for (const auto& pair : events) {
        bool typeable = true;
        for (char32_t c : unicode::toScalars(pair.down.characters)) typeable = typeable && lookup(keysymForScalar(c));
        if (!typeable) break;
        ++ready;
    }
    if (ready == 0 && !events.empty() && log_) log_("Input: no spare key for the next character; typing stopped");
    return ready;
}

bool XTestKeystrokePoster::tap(unsigned code, bool down) {
    return XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0;
}

unsigned XTestKeystrokePoster::keycodeFor(unsigned long keysym) {
    if (auto key = lookup(keysym)) return key->keycode;
    // A key of a chord in another layout: the key that has it in the first one, as the user would
    // press Ctrl and that key (applications match shortcuts across layouts).
    if (auto key = lookupInLayout(keysym, 0)) return key->keycode;
    return 0;
}

bool XTestKeystrokePoster::typeScalar(char32_t scalar) {
    // Characters the layout lacks have a key only once prepare() bound them.
    auto key = lookup(keysymForScalar(scalar));
    if (!key) return false;
    const unsigned shift = key->shift ? keycodeFor(XK_Shift_L) : 0;
    bool ok = true;
    if (shift) ok = tap(shift, true) && ok;
    ok = tap(key->keycode, true) && ok;
    ok = tap(key->keycode, false) && ok;
    if (shift) ok = tap(shift, false) && ok;
    return ok;
}

bool XTestKeystrokePoster::focusIsTerminal() {
    Display* d = display();
    if (!d) return false;
    auto previous = XSetErrorHandler(ignoreErrors);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (const Window active = x11::netActiveWindow(d); active != None) focus = active;
    bool terminal = false;
    for (Window w = focus; w != None && w != PointerRoot && w != DefaultRootWindow(d);) {
        XClassHint hint{};
        if (XGetClassHint(d, w, &hint)) {
            for (const char* s : {hint.res_name, hint.res_class}) {
                if (!s) continue;
                std::string name(s);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (kTerminals.count(name)) terminal = true;
            }
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            break;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return terminal;
}

bool XTestKeystrokePoster::post(const KeyboardEvent& event) {
    if (!canCreateEvents()) return false;
    bool ok = true;
    if (!event.characters.empty()) {
        // The whole Character goes out on key-down, one key per scalar.
        if (event.keyDown) {
            for (char32_t c : unicode::toScalars(event.characters)) ok = typeScalar(c) && ok;
        }
        XFlush(display_);
        return ok && !lost_;
    }
    const unsigned long sym = keysymForKeyCode(event.keyCode);
    const unsigned code = sym == NoSymbol ? 0 : keycodeFor(sym);
    if (code == 0) return false;
    if (event.keyDown) {
        if (event.flags != 0) releaseHeldModifiers();
        // The keys the user's own chords are read by (x11::modifierFlag): Command is Ctrl.
        std::vector<unsigned long> modifiers;
        for (std::uint64_t flag : {kCommandFlag, kControlFlag, kOptionFlag}) {
            if (event.flags & flag) modifiers.push_back(x11::modifierKeysym(flag));
        }
        // The paste chord takes Shift in a terminal, where Ctrl+V means "insert the next key".
        const bool pasteChord = event.keyCode == keycode::V && (event.flags & kCommandFlag);
        if ((event.flags & kShiftFlag) || (pasteChord && focusIsTerminal()))
            modifiers.push_back(x11::modifierKeysym(kShiftFlag));
        for (unsigned long m : modifiers) {
            if (unsigned mc = keycodeFor(m)) {
                ok = tap(mc, true) && ok;
                heldModifiers_.push_back(mc);
            }
        }
        ok = tap(code, true) && ok;
    } else {
        ok = tap(code, false) && ok;
        for (auto it = heldModifiers_.rbegin(); it != heldModifiers_.rend(); ++it) ok = tap(*it, false) && ok;
        heldModifiers_.clear();
    }
    XFlush(display_);
    return ok && !lost_;
}

}  // namespace murmurly::platform
