// libatspi pulls in GLib, whose headers must come before Qt's keyword macros.
#include <atspi/atspi.h>

#include "platform/linux/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/Unicode.h"

namespace murmurly::platform {

namespace {

enum class Kind { systemWide, application, object };
// How a toolkit counts text offsets.
enum class Units { utf16, codePoints, bytes };

class AtspiElement : public AccessibleObject {
public:
    AtspiElement(Kind k, AtspiAccessible* a, int pid) : kind(k), accessible(a), pid_(pid) {
        if (accessible) g_object_ref(accessible);
    }
    ~AtspiElement() override {
        if (accessible) g_object_unref(accessible);
    }
    int pid() const override { return pid_; }
    bool isEqual(const AccessibleObject& other) const override {
        const auto* o = dynamic_cast<const AtspiElement*>(&other);
        if (!o || o->kind != kind) return false;
        if (kind == Kind::systemWide) return true;
        if (kind == Kind::application) return o->pid_ == pid_;
        if (accessible == o->accessible) return true;
        if (!accessible || !o->accessible) return false;
        // The same remote object: same application connection and object path.
        const AtspiObject& a = accessible->parent;
        const AtspiObject& b = o->accessible->parent;
        return a.path && b.path && std::strcmp(a.path, b.path) == 0 && a.app && b.app && a.app->bus_name &&
               b.app->bus_name && std::strcmp(a.app->bus_name, b.app->bus_name) == 0;
    }

    const Kind kind;
    AtspiAccessible* const accessible;

private:
    int pid_;
};

const AtspiElement* atspiElement(const AXElement& element) {
    return dynamic_cast<const AtspiElement*>(element.object());
}

struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

int processIdOf(AtspiAccessible* accessible) {
    ErrorSink e;
    const guint pid = atspi_accessible_get_process_id(accessible, &e);
    return e.failed() ? 0 : static_cast<int>(pid);
}

struct StateSet {
    explicit StateSet(AtspiAccessible* accessible) : set(atspi_accessible_get_state_set(accessible)) {}
    ~StateSet() {
        if (set) g_object_unref(set);
    }
    bool has(AtspiStateType state) const { return set && atspi_state_set_contains(set, state); }
    AtspiStateSet* set;
};

std::optional<AtspiRole> roleOf(AtspiAccessible* accessible) {
    ErrorSink e;
    const AtspiRole role = atspi_accessible_get_role(accessible, &e);
    if (e.failed()) return std::nullopt;
    return role;
}

std::string takeString(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_EDITBAR || role == ATSPI_ROLE_TERMINAL;
}

std::optional<std::string> axRole(AtspiAccessible* accessible) {
    auto role = roleOf(accessible);
    if (!role) return std::nullopt;
    if (*role == ATSPI_ROLE_TERMINAL) return std::string(kAXTextAreaRole);
    const bool mapsToText = isTextRole(*role);
    if (mapsToText || *role == ATSPI_ROLE_PARAGRAPH || *role == ATSPI_ROLE_SECTION) {
        StateSet states(accessible);
        const bool editable = states.has(ATSPI_STATE_EDITABLE) || *role == ATSPI_ROLE_PASSWORD_TEXT;
        if (editable) {
            return std::string(states.has(ATSPI_STATE_MULTI_LINE) ? kAXTextAreaRole : kAXTextFieldRole);
        }
        if (mapsToText) return std::string("AXStaticText");
        return std::string(*role == ATSPI_ROLE_SECTION ? kAXGroupRole : "AXStaticText");
    }
    switch (*role) {
        case ATSPI_ROLE_COMBO_BOX: return std::string(kAXComboBoxRole);
        case ATSPI_ROLE_DOCUMENT_WEB: return std::string(kAXWebAreaRole);
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON: return std::string("AXButton");
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_CHECK_MENU_ITEM: return std::string("AXCheckBox");
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_PAGE_TAB: return std::string("AXRadioButton");
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM: return std::string("AXMenuItem");
        case ATSPI_ROLE_MENU: return std::string("AXMenuBarItem");
        case ATSPI_ROLE_MENU_BAR: return std::string("AXMenuBar");
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_FILE_CHOOSER:
        case ATSPI_ROLE_ALERT: return std::string(kAXWindowRole);
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return std::string("AXList");
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_TREE_TABLE: return std::string("AXOutline");
        case ATSPI_ROLE_TABLE: return std::string("AXTable");
        case ATSPI_ROLE_ICON:
        case ATSPI_ROLE_IMAGE: return std::string("AXImage");
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_SCROLL_BAR: return std::string("AXSlider");
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_HEADING: return std::string("AXStaticText");
        case ATSPI_ROLE_APPLICATION: return std::string("AXApplication");
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_TABLE_CELL: return std::string("AXCell");
        case ATSPI_ROLE_TOOL_BAR: return std::string("AXToolbar");
        default: return std::string(kAXGroupRole);
    }
}

// The units of a toolkit's offsets, told from how it counts the field's own text (only a text
// whose counts all agree leaves a doubt, and then the units do not matter), else from the
// toolkit: Qt 6.4 counts UTF-16 units, VTE bytes, GTK and Chromium code points.
Units unitsOf(AtspiAccessible* accessible, AtspiText* iface, const std::string& text) {
    ErrorSink ce;
    const gint count = atspi_text_get_character_count(iface, &ce);
    if (!ce.failed() && count >= 0) {
        const auto n = static_cast<std::size_t>(count);
        if (n == unicode::scalarCount(text)) return Units::codePoints;
        if (n == unicode::utf16Length(text)) return Units::utf16;
        if (n == text.size()) return Units::bytes;
    }
    if (roleOf(accessible) == ATSPI_ROLE_TERMINAL) return Units::bytes;
    ErrorSink e;
    const std::string toolkit = takeString(atspi_accessible_get_toolkit_name(accessible, &e));
    return toolkit == "Qt" ? Units::utf16 : Units::codePoints;
}

// Toolkit offset -> UTF-16 offset within `text`.
std::int64_t toUtf16(const std::string& text, std::int64_t offset, Units units) {
    if (offset < 0) return kAXNotFound;
    switch (units) {
        case Units::utf16: return offset;
        case Units::bytes: return static_cast<std::int64_t>(unicode::utf16OffsetOfByte(text, static_cast<std::size_t>(offset)));
        case Units::codePoints: {
            std::int64_t units16 = 0, seen = 0;
            for (char32_t c : unicode::toScalars(text)) {
                if (seen == offset) break;
                units16 += c > 0xFFFF ? 2 : 1;
                ++seen;
            }
            return seen == offset ? units16 : kAXNotFound;
        }
    }
    return kAXNotFound;
}

// UTF-16 offset -> toolkit offset.
std::int64_t fromUtf16(const std::string& text, std::int64_t offset, Units units) {
    switch (units) {
        case Units::utf16: return offset;
        case Units::bytes: return static_cast<std::int64_t>(unicode::byteOffsetOfUtf16(text, static_cast<std::size_t>(offset)));
        case Units::codePoints:
            return static_cast<std::int64_t>(
                unicode::scalarCount(std::string_view(text).substr(0, unicode::byteOffsetOfUtf16(text, static_cast<std::size_t>(offset)))));
    }
    return offset;
}

struct TextIface {
    explicit TextIface(AtspiAccessible* accessible) : text(atspi_accessible_get_text_iface(accessible)) {}
    ~TextIface() {
        if (text) g_object_unref(text);
    }
    AtspiText* text;
};

std::optional<std::string> readText(AtspiText* text) {
    ErrorSink e;
    gchar* s = atspi_text_get_text(text, 0, -1, &e);
    if (e.failed()) {
        g_free(s);
        return std::nullopt;
    }
    return takeString(s);
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(LogFn log, std::function<void(const std::string&)> tellUser)
    : log_(std::move(log)),
      tellUser_(std::move(tellUser)),
      systemWide_(std::make_shared<AtspiElement>(Kind::systemWide, nullptr, 0)) {}

AtspiAccessibility::~AtspiAccessibility() {
    if (listener_) {
        atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
        g_object_unref(listener_);
    }
    if (focused_) g_object_unref(focused_);
}

std::optional<bool> AtspiAccessibility::busEnabled() {
    auto message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
    message << QString("org.a11y.Status") << QString("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, timeoutMs_ * 2);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool AtspiAccessibility::isProcessTrusted() {
    const double now = monotonicSeconds();
    if (trustCheckedAt_ >= 0 && now - trustCheckedAt_ < 1.0) return trusted_;
    trustCheckedAt_ = now;
    const auto enabled = busEnabled();
    if (!enabled) {
        // No accessibility bus at all: there is nothing to grant. Pastes still go out; every
        // read fails, so they go unverified. Said once, not at every check.
        if (busReachable_ != false && log_) {
            log_("Accessibility: the accessibility bus is not reachable; text fields cannot be read");
        }
        busReachable_ = false;
        trusted_ = true;
        initialised_ = false;
        return trusted_;
    }
    busReachable_ = true;
    trusted_ = *enabled;
    if (trusted_ && !initialised_) {
        initialised_ = atspi_init() <= 1;  // 1: already initialised
        atspi_set_timeout(timeoutMs_, timeoutMs_);
        if (initialised_ && !listener_) {
            listener_ = atspi_event_listener_new(&AtspiAccessibility::onFocusEvent, this, nullptr);
            ErrorSink e;
            if (!atspi_event_listener_register(listener_, "object:state-changed:focused", &e) && log_) {
                log_("Accessibility: focus events unavailable; the focus is searched for");
            }
        }
    }
    return trusted_;
}

bool AtspiAccessibility::isProcessTrustedWithPrompt() {
    trustCheckedAt_ = -1;
    if (isProcessTrusted()) return true;
    auto message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    message << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(message, QDBus::Block, timeoutMs_ * 2);
    trustCheckedAt_ = -1;
    const bool trusted = isProcessTrusted();
    if (log_) log_(trusted ? "Accessibility: switched the desktop's accessibility on"
                           : "Accessibility: could not switch the desktop's accessibility on");
    if (tellUser_) {
        tellUser_(trusted ? "Accessibility is now on. Applications that were already open may need a restart "
                            "before their text fields can be read."
                          : "Accessibility is off and could not be switched on. Turn on assistive technologies "
                            "in your desktop's accessibility settings, then log out and back in.");
    }
    return trusted;
}

void AtspiAccessibility::onFocusEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<AtspiAccessibility*>(data);
    if (event->detail1 == 1 && event->source) {
        const int pid = processIdOf(event->source);
        if (pid != 0 && pid != static_cast<int>(::getpid())) {
            if (self->focused_) g_object_unref(self->focused_);
            self->focused_ = static_cast<AtspiAccessible*>(g_object_ref(event->source));
            self->focusedPid_ = pid;
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

AXElement AtspiAccessibility::systemWide() { return AXElement(systemWide_); }

AtspiAccessible* AtspiAccessibility::applicationOf(int pid) {
    if (!initialised_ || pid <= 0 || pid == static_cast<int>(::getpid())) return nullptr;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    ErrorSink e;
    const gint count = atspi_accessible_get_child_count(desktop, &e);
    for (gint i = 0; i < count && !found; ++i) {
        ErrorSink ce;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &ce);
        if (!app) continue;
        if (processIdOf(app) == pid) {
            found = app;
        } else {
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);
    return found;
}

AXElement AtspiAccessibility::application(int pid) {
    if (!isProcessTrusted()) return {};
    AtspiAccessible* app = applicationOf(pid);
    if (!app) return {};
    AXElement element(std::make_shared<AtspiElement>(Kind::application, app, pid));
    g_object_unref(app);
    return element;
}

AtspiAccessible* AtspiAccessibility::searchFocus(AtspiAccessible* app) {
    // Depth first through showing objects, active windows first; the first focused one wins.
    struct Entry {
        AtspiAccessible* node;
        int depth;
    };
    std::vector<Entry> stack;
    ErrorSink e;
    const gint windows = atspi_accessible_get_child_count(app, &e);
    std::vector<AtspiAccessible*> inactive;
    for (gint i = 0; i < windows; ++i) {
        ErrorSink ce;
        AtspiAccessible* w = atspi_accessible_get_child_at_index(app, i, &ce);
        if (!w) continue;
        if (StateSet(w).has(ATSPI_STATE_ACTIVE)) {
            stack.push_back({w, 1});
        } else {
            inactive.push_back(w);
        }
    }
    for (auto* w : inactive) stack.insert(stack.begin(), Entry{w, 1});
    AtspiAccessible* found = nullptr;
    int visited = 0;
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        if (found || ++visited > kSearchNodes) {
            g_object_unref(entry.node);
            continue;
        }
        StateSet states(entry.node);
        if (states.has(ATSPI_STATE_FOCUSED)) {
            found = entry.node;
            continue;
        }
        const bool descend = entry.depth < kSearchDepth && states.has(ATSPI_STATE_SHOWING) &&
                             !states.has(ATSPI_STATE_MANAGES_DESCENDANTS);
        if (descend) {
            ErrorSink ce;
            const gint count = atspi_accessible_get_child_count(entry.node, &ce);
            for (gint i = count - 1; i >= 0; --i) {
                ErrorSink ie;
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(entry.node, i, &ie)) {
                    stack.push_back({child, entry.depth + 1});
                }
            }
        }
        g_object_unref(entry.node);
    }
    return found;
}

AXElement AtspiAccessibility::focusOf(int pid) {
    if (!isProcessTrusted() || !initialised_) return {};
    if (focused_ && (pid == 0 || pid == focusedPid_) && StateSet(focused_).has(ATSPI_STATE_FOCUSED)) {
        return AXElement(std::make_shared<AtspiElement>(Kind::object, focused_, focusedPid_));
    }
    if (pid == 0) return {};
    AtspiAccessible* app = applicationOf(pid);
    if (!app) return {};
    AtspiAccessible* found = searchFocus(app);
    g_object_unref(app);
    if (!found) return {};
    AXElement element(std::make_shared<AtspiElement>(Kind::object, found, pid));
    g_object_unref(found);
    return element;
}

std::optional<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, const std::string& attribute) {
    const AtspiElement* e = atspiElement(element);
    if (!e || !isProcessTrusted() || !initialised_) return std::nullopt;
    if (e->kind == Kind::systemWide) {
        if (attribute == kAXFocusedUIElement) {
            if (AXElement focus = focusOf(0)) return AXValue(focus);
        }
        return std::nullopt;
    }
    if (e->kind == Kind::application) {
        if (attribute == kAXFocusedUIElement) {
            if (AXElement focus = focusOf(e->pid())) return AXValue(focus);
            return std::nullopt;
        }
        if (attribute == kAXRole) return AXValue(std::string("AXApplication"));
        if (attribute == kAXFocusedWindow) {
            ErrorSink ce;
            const gint count = atspi_accessible_get_child_count(e->accessible, &ce);
            for (gint i = 0; i < count; ++i) {
                ErrorSink ie;
                AtspiAccessible* w = atspi_accessible_get_child_at_index(e->accessible, i, &ie);
                if (!w) continue;
                const bool active = StateSet(w).has(ATSPI_STATE_ACTIVE);
                AXElement window(std::make_shared<AtspiElement>(Kind::object, w, e->pid()));
                g_object_unref(w);
                if (active) return AXValue(window);
            }
            return std::nullopt;
        }
    }
    AtspiAccessible* acc = e->accessible;
    if (attribute == kAXRole) {
        if (auto role = axRole(acc)) return AXValue(*role);
        return std::nullopt;
    }
    if (attribute == kAXSubrole) {
        if (roleOf(acc) == ATSPI_ROLE_PASSWORD_TEXT) return AXValue(std::string(kAXSecureTextFieldSubrole));
        // A terminal's text reads like a text area's; the subrole keeps rewrites out of it.
        if (roleOf(acc) == ATSPI_ROLE_TERMINAL) return AXValue(std::string("AXTerminal"));
        return std::nullopt;
    }
    if (attribute == kAXTitle || attribute == kAXDescription) {
        ErrorSink es;
        std::string s = takeString(attribute == kAXTitle ? atspi_accessible_get_name(acc, &es)
                                                         : atspi_accessible_get_description(acc, &es));
        if (es.failed()) return std::nullopt;
        return AXValue(s);
    }
    if (attribute == kAXParent) {
        ErrorSink es;
        AtspiAccessible* parent = atspi_accessible_get_parent(acc, &es);
        if (!parent) return std::nullopt;
        std::optional<AXValue> out;
        if (roleOf(parent) == ATSPI_ROLE_APPLICATION) {
            out = AXValue(AXElement(std::make_shared<AtspiElement>(Kind::application, parent, e->pid())));
        } else if (roleOf(parent) != ATSPI_ROLE_DESKTOP_FRAME) {
            out = AXValue(AXElement(std::make_shared<AtspiElement>(Kind::object, parent, e->pid())));
        }
        g_object_unref(parent);
        return out;
    }
    if (attribute == kAXChildren) {
        std::vector<AXElement> children;
        ErrorSink es;
        const gint count = atspi_accessible_get_child_count(acc, &es);
        if (es.failed()) return std::nullopt;
        for (gint i = 0; i < count; ++i) {
            ErrorSink ce;
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(acc, i, &ce)) {
                children.emplace_back(std::make_shared<AtspiElement>(Kind::object, child, e->pid()));
                g_object_unref(child);
            }
        }
        return AXValue(std::move(children));
    }
    if (attribute == kAXValue || attribute == kAXSelectedTextRange) {
        // Password fields are never read.
        if (roleOf(acc) == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
        TextIface iface(acc);
        if (!iface.text) return std::nullopt;
        auto text = readText(iface.text);
        if (!text) return std::nullopt;
        if (attribute == kAXValue) return AXValue(*text);
        const Units units = unitsOf(acc, iface.text, *text);
        ErrorSink ce;
        const gint caret = atspi_text_get_caret_offset(iface.text, &ce);
        if (ce.failed()) return std::nullopt;
        std::int64_t start = caret, end = caret;
        ErrorSink ne;
        if (atspi_text_get_n_selections(iface.text, &ne) > 0) {
            ErrorSink se;
            if (AtspiRange* range = atspi_text_get_selection(iface.text, 0, &se)) {
                if (range->start_offset != range->end_offset) {
                    start = std::min(range->start_offset, range->end_offset);
                    end = std::max(range->start_offset, range->end_offset);
                }
                g_free(range);
            }
        }
        const std::int64_t location = toUtf16(*text, start, units);
        const std::int64_t last = toUtf16(*text, end, units);
        if (location == kAXNotFound || last == kAXNotFound) return AXValue(AXRange{kAXNotFound, 0});
        return AXValue(AXRange{location, last - location});
    }
    return std::nullopt;
}

bool AtspiAccessibility::setAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) {
    const AtspiElement* e = atspiElement(element);
    if (!e || !isProcessTrusted() || !initialised_) return false;
    // Qt and GTK publish their tree whenever the desktop's accessibility is on (the trust prompt
    // switches it on). Chromium (156 seen) publishes its browser windows but not its pages until
    // an assistive technology is seen using it: reading an element's attributes is what it takes
    // (its on-demand accessibility); the session-wide switches, ScreenReaderEnabled, GSettings and
    // environment variables at launch were seen to change nothing. So the request to publish the
    // tree reads the application's attributes.
    if (attribute == kAXEnhancedUserInterface || attribute == kAXManualAccessibility) {
        if (e->kind != Kind::application && e->kind != Kind::object) return false;
        ErrorSink es;
        GHashTable* attributes = atspi_accessible_get_attributes(e->accessible, &es);
        if (attributes) g_hash_table_unref(attributes);
        return attributes != nullptr;
    }
    if (e->kind != Kind::object) return false;
    if (attribute == kAXSelectedTextRange) {
        const auto* range = std::get_if<AXRange>(&value);
        TextIface iface(e->accessible);
        if (!range || !iface.text) return false;
        auto text = readText(iface.text);
        if (!text) return false;
        const Units units = unitsOf(e->accessible, iface.text, *text);
        const auto start = static_cast<gint>(fromUtf16(*text, range->location, units));
        const auto end = static_cast<gint>(fromUtf16(*text, range->location + range->length, units));
        ErrorSink es;
        if (start == end) return atspi_text_set_caret_offset(iface.text, start, &es);
        return atspi_text_set_selection(iface.text, 0, start, end, &es) || atspi_text_add_selection(iface.text, start, end, &es);
    }
    if (attribute == kAXValue) {
        const auto* s = std::get_if<std::string>(&value);
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(e->accessible);
        if (!s || !editable) return false;
        ErrorSink es;
        const bool ok = atspi_editable_text_set_text_contents(editable, s->c_str(), &es);
        g_object_unref(editable);
        return ok;
    }
    return false;
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
    (void)element;
    // libatspi has one time-out for every call; the system uses the same value everywhere.
    const int ms = static_cast<int>(seconds * 1000);
    if (ms > 0 && ms != timeoutMs_) {
        timeoutMs_ = ms;
        if (initialised_) atspi_set_timeout(ms, ms);
    }
}

}  // namespace murmurly::platform
