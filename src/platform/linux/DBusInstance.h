#pragma once
// One running copy per user session: the running copy owns the name "com.hushnote.app" on the
// session bus and answers a second copy there (its version, "show your settings", a link).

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

    // --- a second copy talking to the running one ---------------------------------------------
    std::optional<std::string> runningVersion();
    bool askToShowSettings();
    // On a pane by name; an empty name is the plain request.
    bool askToShowSettings(const std::string& pane);
    bool handOverURL(const std::string& url);

private:
    class Service;
    QDBusConnection connection_;
    std::unique_ptr<Service> service_;
};

}  // namespace murmurly::platform
