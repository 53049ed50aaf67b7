#include "platform/linux/X11Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

#include "platform/linux/X11Connections.h"

namespace murmurly::platform {

namespace {

bool hasProperty(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                                          &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
}

// Searches `w` and its descendants, breadth first, for the client window.
Window findClientBelow(Display* d, Window w, Atom wmState, int depth) {
    if (hasProperty(d, w, wmState)) return w;
    if (depth > 6) return None;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) found = findClientBelow(d, children[i], wmState, depth + 1);
    if (children) XFree(children);
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A broken connection must not end the app (Xlib's default): the display is dropped and opened
// again at the next question.
std::atomic<Display*> gBrokenDisplay{nullptr};
void markBroken(Display* display, void*) { gBrokenDisplay = display; }

}  // namespace

X11Workspace::X11Workspace() = default;

X11Workspace::~X11Workspace() {
    if (!display_) return;
    x11::forgetConnection(display_);
    if (gBrokenDisplay.load() != display_) XCloseDisplay(display_);
}

Display* X11Workspace::display() {
    if (display_ && gBrokenDisplay.load() == display_) {
        x11::forgetConnection(display_);
        display_ = nullptr;  // never closed: it is dead
    }
    if (!display_) {
        display_ = XOpenDisplay(nullptr);
        if (display_) {
            x11::surviveConnectionLoss(display_);
            XSetIOErrorExitHandler(display_, markBroken, nullptr);
        }
    }
    return display_;
}

unsigned long X11Workspace::activeWindow() {
    Display* d = display();
    if (!d) return 0;
    // Windows vanish between two requests; their errors mean "no answer", not a crash.
    auto previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d);
    Window window = x11::netActiveWindow(d);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    if (window == None) {
        int revert = 0;
        Window focus = None;
        XGetInputFocus(d, &focus, &revert);
        // Walk up from the focus to the top-level child of the root, then find its client.
        Window w = focus;
        while (w != None && w != PointerRoot && w != root) {
            if (hasProperty(d, w, wmState)) {
                window = w;
                break;
            }
            Window r = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &r, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == root || parent == None) {
                window = findClientBelow(d, w, wmState, 0);
                if (window == None) window = w;
                break;
            }
            w = parent;
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return window;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    const Window window = activeWindow();
    Display* d = display_;
    if (!d || window == None || gBrokenDisplay.load() == d) return std::nullopt;
    auto previous = XSetErrorHandler(ignoreErrors);
    RunningApplication app;
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint)) {
        if (hint.res_class) app.appId = hint.res_class;
        if (hint.res_name && app.appId.empty()) app.appId = hint.res_name;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    // WM_CLASS's class is the human-readable one ("Firefox"); the lower-case form is the id.
    app.name = app.appId;
    for (char& c : app.appId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    int event = 0, error = 0;
    if (XResQueryExtension(d, &event, &error)) {
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count; ++i) {
                if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) app.pid = XResGetClientPid(&values[i]);
            }
            XResClientIdsDestroy(count, values);
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    app.isThisApplication = app.pid != 0 && app.pid == static_cast<int>(::getpid());
    return app;
}

bool X11Workspace::openURL(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool X11Workspace::openFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

}  // namespace murmurly::platform
