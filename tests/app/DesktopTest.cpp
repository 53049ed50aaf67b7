// Under Xvfb with a window manager and a private session bus (scripts/test-desktop.sh): the
// dictation key and the user's input through XInput2, the floating windows (focus, shapes, the
// HUD's text), one copy per session.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>


#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "base/Files.h"
#include "delivery/TerminalTypingTarget.h"
#include "input/DictationKey.h"
#include "platform/linux/DBusInstance.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/X11Connections.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInputMonitor.h"
#include "test_support/TempDir.h"
#include "ui/Hud.h"
#include "ui/Pill.h"
#include "ui/TranscriptPopup.h"

// Xlib's macros (Status, None, Bool) would clash with the headers above: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murmurly {
namespace {

QApplication& qtApp() {
    // The headless desktop of scripts/test-desktop.sh, at its fixed paths.
    static const bool environment = [] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus", 1);
        ::setenv("XDG_RUNTIME_DIR", MURMURLY_TEST_DESKTOP_DIR "/runtime", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }();
    (void)environment;
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` or the deadline; answers `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Plays the user on the server's real keyboard ("Xvfb keyboard"), and the system's own
// synthesised input on the XTest core device.
class Keyboard {
public:
    Keyboard() {
        display = XOpenDisplay(nullptr);
        int count = 0;
        XDeviceInfo* devices = XListInputDevices(display, &count);
        for (int i = 0; i < count; ++i) {
            if (std::string(devices[i].name) == "Xvfb keyboard") device = XOpenDevice(display, devices[i].id);
        }
        XFreeDeviceList(devices);
    }
    ~Keyboard() {
        if (device) XCloseDevice(display, device);
        XCloseDisplay(display);
    }
    unsigned keycode(KeySym sym) const { return XKeysymToKeycode(display, sym); }
    // A press or release on the real keyboard, processed by the server after `delayMs`.
    void user(KeySym sym, bool down, unsigned long delayMs = 0) {
        XTestFakeDeviceKeyEvent(display, device, keycode(sym), down, nullptr, 0, delayMs);
        XFlush(display);
    }
    void synthetic(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, keycode(sym), down, 0);
        XFlush(display);
    }
    Display* display = nullptr;
    XDevice* device = nullptr;
};

// Another client holding the keyboard, as an open menu, a task switcher or a remote viewer does:
// the server sends it every key event and other clients see none of them.
class KeyboardGrab {
public:
    KeyboardGrab() : display(XOpenDisplay(nullptr)) {
        held = display && XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                        CurrentTime) == GrabSuccess;
        if (display) XSync(display, False);
    }
    ~KeyboardGrab() {
        if (!display) return;
        XUngrabKeyboard(display, CurrentTime);
        XCloseDisplay(display);
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;
    // The key presses and releases the grabbing client has received so far.
    int keyEvents() {
        XSync(display, False);
        XEvent event;
        while (XCheckMaskEvent(display, KeyPressMask | KeyReleaseMask, &event)) ++received;
        return received;
    }
    Display* display;
    bool held = false;
    int received = 0;
};

class DictationKeyDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ASSERT_NE(keyboard.display, nullptr) << "no X display";
        ASSERT_NE(keyboard.device, nullptr) << "no \"Xvfb keyboard\" device";
        ASSERT_TRUE(monitor.start([this](const platform::KeyEvent& e) { key.handle(e); }));
    }
    void TearDown() override { monitor.stop(); }

    platform::QtExecutor executor;
    std::vector<std::string> logged;
    platform::X11KeyMonitor monitor{"Control_R", [this](const std::string& l) { logged.push_back(l); }};
    std::vector<double> downs, ups;
    int chords = 0;
    std::vector<int> returns;
    DictationKey key{executor.main(),
                     {[this](double t) { downs.push_back(t); }, [this](double t) { ups.push_back(t); },
                      [this] { ++chords; }, [this](int code, bool) { returns.push_back(code); }}};
    Keyboard keyboard;
};

TEST_F(DictationKeyDesktopTest, TheRealKeyboardsPressesReachTheEdgesWithTheirTiming) {
    struct Case {
        unsigned long heldMs;
        bool hold;
    };
    for (const Case& c : {Case{700, true}, Case{200, false}}) {
        SCOPED_TRACE(c.heldMs);
        downs.clear();
        ups.clear();
        keyboard.user(XK_Control_R, true);
        keyboard.user(XK_Control_R, false, c.heldMs);
        ASSERT_TRUE(pumpUntil([&] { return !ups.empty(); }));
        ASSERT_EQ(downs.size(), 1u);
        // Server times are whole milliseconds: compare at that resolution.
        const double held = std::round((ups[0] - downs[0]) * 1000) / 1000;
        EXPECT_GE(held, c.heldMs / 1000.0);
        EXPECT_LT(held, c.heldMs / 1000.0 + 0.25);
        EXPECT_EQ(held > HOLD_THRESHOLD, c.hold);
    }
    EXPECT_FALSE(monitor.isDictationKeyDown());
}

TEST_F(DictationKeyDesktopTest, BothEdgesArriveWhileAnotherClientGrabsTheKeyboard) {
    KeyboardGrab grab;
    ASSERT_TRUE(grab.held);
    keyboard.user(XK_Control_R, true);
    keyboard.user(XK_Control_R, false, 100);
    EXPECT_TRUE(pumpUntil([&] { return !ups.empty(); })) << downs.size() << " presses seen";
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_EQ(grab.keyEvents(), 2) << "the grab did not hold the keyboard";
    EXPECT_FALSE(monitor.isDictationKeyDown());
}

TEST_F(DictationKeyDesktopTest, XTestInputIsIgnoredAndChordsAndReturnAreSeen) {
    keyboard.synthetic(XK_Control_R, true);
    keyboard.synthetic(XK_Control_R, false);
    keyboard.synthetic(XK_Return, true);
    keyboard.synthetic(XK_Return, false);
    // The real keyboard afterwards: when its edges arrive, the synthetic ones have been seen.
    keyboard.user(XK_Control_R, true);
    keyboard.user(XK_c, true);
    keyboard.user(XK_c, false);
    keyboard.user(XK_Control_R, false);
    keyboard.user(XK_KP_Enter, true);
    keyboard.user(XK_KP_Enter, false);
    ASSERT_TRUE(pumpUntil([&] { return !returns.empty(); }));
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_EQ(ups.size(), 1u);
    EXPECT_EQ(chords, 1);
    EXPECT_EQ(returns, std::vector<int>{kKeypadEnterKeyCode});
}

TEST_F(DictationKeyDesktopTest, AHotkeyThatNamesNoKeyFallsBackWithOneLogLine) {
    monitor.setKeyName("NoSuchKey");
    EXPECT_EQ(monitor.dictationKeyName(), "Control_R");
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& l) { return l.find("names no key") != std::string::npos; }),
              1);
    monitor.setKeyName("Pause");
    EXPECT_EQ(monitor.dictationKeyName(), "Pause");
}

// --- the user's input as the delivery code sees it ---------------------------------------------------

using platform::InputEvent;
namespace keycode = platform::keycode;

class UserInputDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ASSERT_NE(keyboard.device, nullptr) << "no \"Xvfb keyboard\" device";
        handle = monitor.addGlobalMonitor(platform::eventMaskBit(platform::InputEventType::keyDown),
                                          [this](const InputEvent& e) { events.push_back(e); });
        ASSERT_NE(handle, nullptr);
    }
    // The user presses `modifier` (none with NoSymbol) and `key`, and lets go; answers the
    // key-down the monitor reported, if it reported one.
    std::optional<InputEvent> chord(KeySym modifier, KeySym key) {
        events.clear();
        if (modifier != NoSymbol) keyboard.user(modifier, true);
        keyboard.user(key, true);
        keyboard.user(key, false);
        if (modifier != NoSymbol) keyboard.user(modifier, false);
        if (!pumpUntil([&] { return !events.empty(); })) return std::nullopt;
        return events.front();
    }

    Keyboard keyboard;
    platform::XInputMonitor monitor;
    std::unique_ptr<platform::InputMonitorHandle> handle;
    std::vector<InputEvent> events;
};

TEST_F(UserInputDesktopTest, TheUsersKeysArriveWhileAnotherClientGrabsTheKeyboard) {
    KeyboardGrab grab;
    ASSERT_TRUE(grab.held);
    auto escape = chord(NoSymbol, XK_Escape);
    ASSERT_TRUE(escape) << "the key-down never arrived";
    EXPECT_EQ(escape->keyCode, keycode::Escape);
    EXPECT_EQ(escape->userData, 0);  // the user's, not ours
    EXPECT_EQ(grab.keyEvents(), 2) << "the grab did not hold the keyboard";
}

// Ctrl does on Linux what Command does on the Mac; Super belongs to the desktop (workspaces,
// tiling), as Control does there. The caret rules of live sessions follow.
TEST_F(UserInputDesktopTest, CtrlChordsAreCommandChordsAndSuperChordsAreControlChords) {
    struct Case {
        KeySym modifier, key;
        std::uint16_t code;
        std::uint64_t flags;
        bool continuesAtCaret, manualEdit;
    };
    for (const Case& c : {
             Case{XK_Control_L, XK_Left, keycode::LeftArrow, platform::kCommandFlag, true, false},  // a word back
             Case{XK_Control_R, XK_End, keycode::End, platform::kCommandFlag, true, false},  // the end of the text
             Case{XK_Control_L, XK_c, 8, platform::kCommandFlag, false, false},             // copy
             Case{XK_Super_L, XK_Left, keycode::LeftArrow, platform::kControlFlag, false, false},  // tiles a window
             Case{XK_Alt_L, XK_BackSpace, keycode::Delete, platform::kOptionFlag, false, true},
             Case{NoSymbol, XK_Home, keycode::Home, 0, true, false},
         }) {
        SCOPED_TRACE(XKeysymToString(c.key) + std::string(" with ") +
                     (c.modifier == NoSymbol ? "nothing" : XKeysymToString(c.modifier)));
        auto e = chord(c.modifier, c.key);
        ASSERT_TRUE(e) << "the key-down never arrived";
        EXPECT_EQ(e->keyCode, c.code);
        EXPECT_EQ(e->flags, c.flags);
        EXPECT_EQ(TerminalTypingTarget::continuesAtCaret(*e, false), c.continuesAtCaret);
        EXPECT_EQ(TerminalTypingTarget::isManualTextEdit(*e), c.manualEdit);
    }
}

// What the user's modifier keys mean and what the poster holds for a flag are one mapping.
TEST(X11ModifiersTest, KeysymsMapToFlagsAndThePostersKeysMapBack) {
    struct Case {
        KeySym keysym;
        std::uint64_t flag;
    };
    for (const Case& c : {Case{XK_Control_L, platform::kCommandFlag}, Case{XK_Control_R, platform::kCommandFlag},
                          Case{XK_Super_L, platform::kControlFlag}, Case{XK_Super_R, platform::kControlFlag},
                          Case{XK_Hyper_L, platform::kControlFlag}, Case{XK_Alt_L, platform::kOptionFlag},
                          Case{XK_Alt_R, platform::kOptionFlag}, Case{XK_Meta_L, platform::kOptionFlag},
                          Case{XK_Shift_R, platform::kShiftFlag}, Case{XK_ISO_Level3_Shift, 0},
                          Case{XK_Caps_Lock, 0}, Case{XK_a, 0}}) {
        SCOPED_TRACE(XKeysymToString(c.keysym));
        EXPECT_EQ(platform::x11::modifierFlag(c.keysym), c.flag);
    }
    for (std::uint64_t flag :
         {platform::kShiftFlag, platform::kControlFlag, platform::kOptionFlag, platform::kCommandFlag}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(platform::x11::modifierFlag(platform::x11::modifierKeysym(flag)), flag);
    }
}

// --- our own X connections -------------------------------------------------------------------------

bool isViewable(Display* d, WId window);

// The resource bases of this process's X connections, less those of the given ones.
std::vector<XID> ourConnectionsExcept(Display* d, std::initializer_list<Display*> keep) {
    XResClientIdSpec spec{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::vector<XID> out;
    if (XResQueryClientIds(d, 1, &spec, &count, &values) != Success) return out;
    for (long i = 0; i < count; ++i) {
        if (XResGetClientPid(&values[i]) != static_cast<pid_t>(::getpid())) continue;
        const XID base = values[i].spec.client;
        bool kept = false;
        // A connection's resource base; Xlib's header calls the field private3 for outsiders.
        for (Display* k : keep) kept = kept || reinterpret_cast<_XPrivDisplay>(k)->private3 == base;
        if (!kept) out.push_back(base);
    }
    XResClientIdsDestroy(count, values);
    return out;
}

TEST_F(DictationKeyDesktopTest, LosingAnXConnectionOfOurOwnIsLoggedAndEndsNothing) {
    platform::X11Workspace workspace;
    (void)workspace.frontmostApplication();  // opens the workspace's connection
    auto* qtX11 = qtApp().nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(qtX11, nullptr);
    const std::initializer_list<Display*> keep{qtX11->display(), keyboard.display};
    const auto doomed = ourConnectionsExcept(keyboard.display, keep);
    ASSERT_EQ(doomed.size(), 2u) << "the monitor's and the workspace's connections";
    for (XID base : doomed) XKillClient(keyboard.display, base);
    XSync(keyboard.display, False);

    auto lost = [&] {
        return std::count_if(logged.begin(), logged.end(), [](const std::string& l) {
                   return l.find("Hotkey: lost the connection to the X server") != std::string::npos;
               }) == 1;
    };
    ASSERT_TRUE(pumpUntil(lost)) << "the key monitor never noticed";
    EXPECT_FALSE(monitor.isDictationKeyDown());
    // The workspace meets its broken connection, then opens a new one at the next question.
    (void)workspace.frontmostApplication();
    (void)workspace.frontmostApplication();
    EXPECT_EQ(ourConnectionsExcept(keyboard.display, keep).size(), 1u);
    // The app's own connection is untouched.
    QWidget window;
    window.show();
    EXPECT_TRUE(pumpUntil([&] { return isViewable(keyboard.display, window.winId()); }));
}

// --- the floating windows never take the focus ----------------------------------------------------

Window inputFocus(Display* d) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

bool isViewable(Display* d, WId window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, static_cast<Window>(window), &a) && a.map_state == IsViewable;
}

TEST(FloatingWindowsDesktopTest, ThePillHudAndPopupAppearWithoutTakingTheFocusFromATextField) {
    qtApp();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    QWidget editor;
    editor.setWindowTitle("Editor");
    auto* layout = new QVBoxLayout(&editor);
    auto* field = new QLineEdit(&editor);
    layout->addWidget(field);
    editor.resize(400, 100);
    editor.show();
    editor.activateWindow();
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus() && inputFocus(d) == static_cast<Window>(editor.winId()); }))
        << "the editor never got the focus";
    const Window focused = inputFocus(d);

    // The frontmost application is this one, found through the window manager's active window.
    platform::X11Workspace workspace;
    auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, static_cast<int>(::getpid()));
    EXPECT_TRUE(front->isThisApplication);
    EXPECT_FALSE(front->appId.empty());

    int clicks = 0;
    ui::Pill pill([&] { ++clicks; }, [] {}, [] {});
    ui::Hud hud;
    ui::TranscriptPopup popup(pill, [] {}, [] {}, [] {});
    pill.setOnMoved([&popup] {
        if (popup.isVisible()) popup.follow();
    });
    pill.reposition();
    pill.setState(platform::PillState::recording);
    hud.show("Listening", 2.0);
    popup.show("A transcript that is long enough to wrap onto a second line of the popup's text area.");
    ASSERT_TRUE(pumpUntil([&] {
        return isViewable(d, pill.winId()) && isViewable(d, hud.winId()) && isViewable(d, popup.winId());
    }));
    // Give the window manager a moment to act on the new windows, as it would on a real desktop.
    QElapsedTimer settle;
    settle.start();
    pumpUntil([&] { return settle.elapsed() > 300; });

    EXPECT_EQ(inputFocus(d), focused);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &editor);

    // Sizes and placement: the active pill is 178 x 64, 14 points above the bottom of the screen,
    // centred; the popup is centred over it, 10 points above.
    EXPECT_EQ(pill.size(), QSize(178, 64));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(pill.geometry().bottom(), screen.bottom() - 14);
    EXPECT_EQ(pill.geometry().center().x(), screen.center().x());
    EXPECT_EQ(popup.geometry().bottom(), pill.geometry().top() - 11);
    EXPECT_EQ(popup.width(), 340);
    EXPECT_EQ(hud.geometry().bottom(), screen.bottom() - 76);

    pill.setState(platform::PillState::idle);
    pumpUntil([&] { return !pill.isResizing(); });
    EXPECT_EQ(pill.size(), QSize(78, 46));
    XCloseDisplay(d);
}

// The colour the user sees at a point of the screen, as 0xRRGGBB.
unsigned long screenPixel(Display* d, QPoint at) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The test desktop's window manager composites nothing, as plain and tiling window managers do:
// there a transparent pixel shows black, so each floating window shows only its own shape.
TEST(FloatingWindowsDesktopTest, WithoutACompositorTheWindowsShowTheirShapesOnlyAndNoBlackCorners) {
    qtApp();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    constexpr unsigned long white = 0xFFFFFF;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget backdrop;
    backdrop.setWindowTitle("Backdrop");
    backdrop.setStyleSheet("background: white;");
    backdrop.setGeometry(screen);
    backdrop.show();
    ASSERT_TRUE(pumpUntil([&] {
        return isViewable(d, backdrop.winId()) && screenPixel(d, screen.center()) == white &&
               screenPixel(d, screen.bottomLeft() + QPoint(screen.width() / 2, -30)) == white;
    })) << "the white backdrop never covered the screen";

    ui::Pill pill([] {}, [] {}, [] {});
    ui::Hud hud;
    ui::TranscriptPopup popup(pill, [] {}, [] {}, [] {});
    pill.reposition();
    pill.setState(platform::PillState::recording);
    pumpUntil([&] { return !pill.isResizing(); });
    pill.hide();
    struct Case {
        const char* name;
        QWidget* window;
        std::function<void()> show;
    };
    for (const Case& c : {Case{"pill", &pill, [&] { pill.show(); }},
                          Case{"HUD", &hud, [&] { hud.show("Listening", std::nullopt); }},
                          Case{"popup", &popup, [&] { popup.show("A transcript"); }}}) {
        SCOPED_TRACE(c.name);
        c.show();
        c.window->raise();
        const QRect g = c.window->geometry();
        const int w = g.width(), h = g.height();
        // A point of the window's own background (the pill's middle has its level bars).
        const QPoint inside = c.window == &pill ? QPoint(w / 2, h / 2) : QPoint(6, h / 2);
        ASSERT_TRUE(pumpUntil([&] { return screenPixel(d, g.topLeft() + inside) != white; })) << "never shown";
        QElapsedTimer settle;
        settle.start();
        pumpUntil([&] { return settle.elapsed() > 200; });
        // The corners, outside every rounded shape; for the pill also its halo beside the body.
        std::vector<QPoint> outside{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        if (c.window == &pill) outside.insert(outside.end(), {{3, h / 2}, {w / 2, 3}, {w / 2, h - 4}});
        for (const QPoint& p : outside) {
            EXPECT_EQ(screenPixel(d, g.topLeft() + p), white) << "at " << p.x() << "," << p.y();
        }
        c.window->hide();
    }
    XCloseDisplay(d);
}

// A compositing manager announces itself by owning _NET_WM_CM_S<screen>; this test plays one.
// With it the windows keep their translucent halo uncut; once it is gone the next show cuts them.
TEST(FloatingWindowsDesktopTest, ACompositorThatStartsOrStopsIsFollowedAtTheNextShow) {
    qtApp();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.c_str(), False);
    ASSERT_EQ(XGetSelectionOwner(d, selection), static_cast<Window>(None)) << "a compositor runs already";
    const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    ui::Pill pill([] {}, [] {}, [] {});
    ui::Hud hud;
    for (const bool compositor : {true, false, true}) {
        SCOPED_TRACE(compositor ? "with a compositor" : "without one");
        XSetSelectionOwner(d, selection, compositor ? owner : None, CurrentTime);
        XSync(d, False);
        hud.show("Listening", std::nullopt);
        pill.setState(compositor ? platform::PillState::recording : platform::PillState::idle);
        pumpUntil([&] { return !pill.isResizing(); });
        EXPECT_EQ(hud.mask().isEmpty(), compositor);
        EXPECT_EQ(pill.mask().isEmpty(), compositor);
        if (!compositor) {
            // Only the body is left: the halo takes no clicks and shows nothing.
            EXPECT_FALSE(pill.mask().contains(QPoint(3, pill.height() / 2)));
            EXPECT_TRUE(pill.mask().contains(QPoint(pill.width() / 2, pill.height() / 2)));
        }
        hud.hide();
    }
    XSetSelectionOwner(d, selection, None, CurrentTime);
    XDestroyWindow(d, owner);
    XCloseDisplay(d);
}

TEST(FloatingWindowsDesktopTest, ALongHudMessageKeepsItsStartAndFitsWithinTheMaximumWidth) {
    qtApp();
    ui::Hud hud;
    const auto* label = hud.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QString start = QStringLiteral("Transcription is not available");
    const QString twoLines = start + QStringLiteral(": the speech service did not answer in time; click the pill to try again");
    QString tooLong = start;
    for (int i = 0; i < 12; ++i) tooLong += QStringLiteral(" and then some more words");
    struct Case {
        QString message;
        bool whole;  // shown in full
    };
    for (const Case& c : {Case{QStringLiteral("Listening"), true}, Case{twoLines, true}, Case{tooLong, false}}) {
        SCOPED_TRACE(c.message.toStdString());
        hud.show(c.message.toStdString(), std::nullopt);
        const QString shown = hud.text();
        EXPECT_TRUE(shown.startsWith(c.message.left(start.size()))) << shown.toStdString();
        EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) == c.message, c.whole) << shown.toStdString();
        EXPECT_LE(shown.count(QLatin1Char('\n')) + 1, ui::Hud::messageMaxLines);
        EXPECT_LE(hud.width(), ui::Hud::maxWidth);
        // Nothing is clipped: the label has all the room its lines need, inside the panel.
        EXPECT_LE(label->sizeHint().width(), label->width());
        EXPECT_LE(label->sizeHint().height(), label->height());
        EXPECT_TRUE(hud.rect().contains(label->geometry()));
    }
}

// --- one copy per session -----------------------------------------------------------------------------

#ifdef MURMURLY_BINARY
class SingleInstanceDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "single-instance-test");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_FALSE(bus.interface()->isServiceRegistered(platform::DBusInstance::serviceName))
            << "another copy already runs on the test bus";
    }
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            first.waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus("single-instance-test");
    }
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString(home.path().string()));
        return env;
    }
    // Runs a second copy to its end; answers its exit status.
    int runSecondCopy(const QStringList& args) {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(MURMURLY_BINARY, args);
        if (!pumpUntil([&] { return second.state() == QProcess::NotRunning; }, 15000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }
    std::string log() const {
        auto content = files::readFile(home.path() / "hushnote.log");
        return content.ok() ? content.value() : std::string();
    }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    test::TempDir home;
    QDBusConnection bus{QString()};
    QProcess first;
};

TEST_F(SingleInstanceDesktopTest, ASecondCopyHandsOverToTheRunningOneAndExits) {
    first.setProcessEnvironment(environment());
    first.start(MURMURLY_BINARY, {"--background"});
    ASSERT_TRUE(pumpUntil([&] { return bus.interface()->isServiceRegistered(platform::DBusInstance::serviceName); },
                          15000));
    ASSERT_TRUE(pumpUntil([&] { return logHas("Launched (website build)"); }));

    EXPECT_EQ(runSecondCopy({"--background"}), 0);
    EXPECT_FALSE(logHas("Settings: showing"));  // a login-time start disturbs nothing

    EXPECT_EQ(runSecondCopy({}), 0);
    EXPECT_TRUE(pumpUntil([&] { return logHas("Settings: showing the \"general\" pane"); }));

    // A sign-in link this copy did not ask for reaches the account, which refuses it.
    EXPECT_EQ(runSecondCopy({"hushnote://auth?token=kq_handedover&state=forged"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return logHas("Cloud: ignored an hushnote://auth link this app did not ask for"); }));
    EXPECT_FALSE(logHas("kq_handedover"));
    EXPECT_EQ(first.state(), QProcess::Running);
    const std::string text = log();
    std::size_t launches = 0;
    for (std::size_t at = text.find("Launched (website build)"); at != std::string::npos;
         at = text.find("Launched (website build)", at + 1))
        ++launches;
    EXPECT_EQ(launches, 1u);
}

TEST_F(SingleInstanceDesktopTest, ACopyOfAnotherVersionShowsTheAlertAndExitsWhenItIsDismissed) {
    // This process plays a running copy of another version.
    platform::DBusInstance running(bus);
    ASSERT_TRUE(running.claim({"9.9.9", [] {}, [](const std::string&) {}, {}}));
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(MURMURLY_BINARY, {});
    Keyboard keyboard;
    Display* d = keyboard.display;
    // Wait for the alert window (its title is the app's name), then dismiss it with Return.
    auto alertShown = [&] {
        Window focus = inputFocus(d);
        char* name = nullptr;
        bool shown = focus != None && focus != PointerRoot && XFetchName(d, focus, &name) && name &&
                     std::string(name) == "Murmurly";
        if (name) XFree(name);
        return shown;
    };
    ASSERT_TRUE(pumpUntil(alertShown, 15000)) << "no alert took the focus";
    EXPECT_EQ(second.state(), QProcess::Running);  // the alert waits for the user
    keyboard.user(XK_Return, true);
    keyboard.user(XK_Return, false);
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(logHas("Launched"));
}
#endif

}  // namespace
}  // namespace murmurly
