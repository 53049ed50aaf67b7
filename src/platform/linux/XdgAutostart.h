#pragma once
// Launch at login on freedesktop desktops: a desktop entry in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart), whose Exec line is the program and its arguments.

#include <filesystem>

#include "platform/LoginItems.h"

namespace murmurly::platform {

class XdgAutostart : public LoginItems {
public:
    // `file` defaults to the user's autostart folder + "com.hushnote.app.desktop".
    explicit XdgAutostart(std::filesystem::path file = defaultFile());

    bool exists() override;
    std::optional<std::vector<std::string>> programArguments() override;
    Status install(const std::vector<std::string>& programArguments) override;
    Status remove() override;

    static std::filesystem::path autostartDirectory();
    static std::filesystem::path defaultFile();
    // Exec-line quoting of the Desktop Entry format, both ways.
    static std::string execLine(const std::vector<std::string>& args);
    static std::optional<std::vector<std::string>> parseExecLine(const std::string& value);

private:
    std::filesystem::path file_;
};

}  // namespace murmurly::platform
