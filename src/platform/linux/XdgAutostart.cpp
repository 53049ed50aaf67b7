#include "platform/linux/XdgAutostart.h"

#include <cstdlib>

#include "base/Files.h"

namespace murmurly::platform {

XdgAutostart::XdgAutostart(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path XdgAutostart::autostartDirectory() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "autostart";
    return files::homeDirectory() / ".config" / "autostart";
}

std::filesystem::path XdgAutostart::defaultFile() { return autostartDirectory() / "com.hushnote.app.desktop"; }

bool XdgAutostart::exists() { return files::exists(file_); }

namespace {

bool needsQuotes(const std::string& arg) {
    if (arg.empty()) return true;
    for (char c : arg) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
    }
    return false;
}

// String-level escapes of desktop entry values.
std::string escapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescapeValue(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            if (n == 's') out += ' ';
            else if (n == 'n') out += '\n';
            else if (n == 't') out += '\t';
            else if (n == 'r') out += '\r';
            else if (n == '\\') out += '\\';
            else {
                out += '\\';
                out += n;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string XdgAutostart::execLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& raw : args) {
        std::string arg;
        for (char c : raw) {
            if (c == '%') arg += "%%";
            else arg += c;
        }
        if (!line.empty()) line += ' ';
        if (needsQuotes(arg)) {
            line += '"';
            for (char c : arg) {
                if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
                line += c;
            }
            line += '"';
        } else {
            line += arg;
        }
    }
    return escapeValue(line);
}

std::optional<std::vector<std::string>> XdgAutostart::parseExecLine(const std::string& value) {
    std::string line = unescapeValue(value);
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) cur += line[++i];
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args.push_back(cur);
    for (auto& a : args) {
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = out;
    }
    return args;
}

std::optional<std::vector<std::string>> XdgAutostart::programArguments() {
    auto content = files::readFile(file_);
    if (!content) return std::nullopt;
    bool inMain = false;
    std::size_t pos = 0;
    const std::string& s = *content;
    while (pos < s.size()) {
        std::size_t end = s.find('\n', pos);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (inMain && line.starts_with("Exec=")) return parseExecLine(line.substr(5));
    }
    return std::vector<std::string>{};
}

Status XdgAutostart::install(const std::vector<std::string>& programArguments) {
    if (auto made = files::createDirectories(file_.parent_path()); !made) return made;
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Murmurly\n"
        "Comment=Push-to-talk dictation\n"
        "Exec=" + execLine(programArguments) + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return files::writeFileAtomically(file_, entry, files::kDefaultFile);
}

Status XdgAutostart::remove() {
    if (!files::exists(file_)) return Ok{};
    return files::removeFile(file_);
}

}  // namespace murmurly::platform
