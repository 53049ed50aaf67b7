#pragma once
// One running copy per user session: the running copy owns the name "com.hushnote.app" on the
// session bus and answers a second copy there (its version, "show your settings", a link,
// "toggle the dictation").

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmurly::platform {

class DBusInstance {
public:
    static constexpr const char* serviceName = "com.hushnote.app";
    static constexpr const char* objectPath = "/com/hushnote/app";
    static constexpr const char* interfaceName = "com.hushnote.app";

    struct Handlers {
        std::string version;
        std::function<void()> showSettings;             // called on the main thread
        std::function<void(const std::string&)> openURL;  // called on the main thread
        // The settings on a named pane ("--settings PANE"); none: showSettings.
        std::function<void(const std::string&)> showSettingsPane;
    };

    explicit DBusInstance(QDBusConnection connection);
    ~DBusInstance();
    DBusInstance(const DBusInstance&) = delete;
    DBusInstance& operator=(const DBusInstance&) = delete;

    bool connected() const;
    // Takes the name and serves the methods; false when another copy holds the name.
    bool claim(Handlers handlers);
    // What `murmurly toggle` does in this copy (called on the main thread); set before claim().
    void onToggle(std::function<void()> toggle) { toggle_ = std::move(toggle); }

    // --- a second copy talking to the running one ---------------------------------------------
    std::optional<std::string> runningVersion();
    bool askToShowSettings();
    // On a pane by name; an empty name is the plain request.
    bool askToShowSettings(const std::string& pane);
    bool handOverURL(const std::string& url);
    // `murmurly toggle`: the running copy starts or stops a dictation, as a tap of the key would.
    bool askToToggle();

private:
    class Service;
    QDBusConnection connection_;
    std::unique_ptr<Service> service_;
    std::function<void()> toggle_;
};

}  // namespace murmurly::platform
