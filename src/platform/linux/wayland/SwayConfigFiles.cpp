#include "platform/linux/wayland/SwayConfigFiles.h"

#include <wordexp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace murmurly::platform {

namespace {

namespace fs = std::filesystem;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The logical lines of a configuration: sway joins a line that ends in a backslash with the next.
std::vector<std::string> logicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line, pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line;
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }
    if (!pending.empty()) lines.push_back(pending);
    return lines;
}

// A folder name as one literal word for wordexp.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::string(" \t\n|&;<>(){}$`\\\"'*?[]#~=%").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

class Reader {
public:
    std::string read(const std::string& text, const fs::path& file, int depth) {
        std::string out = text;
        if (out.empty() || out.back() != '\n') out += '\n';
        if (depth >= SwayConfigFiles::kMaxDepth) return out;
        for (const std::string& raw : logicalLines(text)) {
            const std::string line = trimmed(raw);
            if (line.rfind("set ", 0) == 0) {
                remember(trimmed(line.substr(4)));
                continue;
            }
            if (line.rfind("include ", 0) != 0) continue;
            for (const fs::path& included : expand(trimmed(line.substr(8)), file.parent_path())) {
                std::error_code ec;
                const fs::path real = fs::canonical(included, ec);
                if (ec || !seen_.insert(real.string()).second) continue;
                std::ifstream in(real, std::ios::binary);
                if (!in) continue;
                std::ostringstream body;
                body << in.rdbuf();
                out += read(body.str(), real, depth + 1);
            }
        }
        return out;
    }

    void rememberAll(const std::string& text) {
        for (const std::string& raw : logicalLines(text)) {
            const std::string line = trimmed(raw);
            if (line.rfind("set ", 0) == 0) remember(trimmed(line.substr(4)));
        }
    }

    std::string substituted(std::string s) const {
        for (std::size_t at = s.find('$'); at != std::string::npos; at = s.find('$', at + 1)) {
            for (const auto& [name, value] : variables_) {
                if (s.compare(at, name.size(), name) == 0) {
                    s.replace(at, name.size(), value);
                    at += value.empty() ? 0 : value.size() - 1;
                    break;
                }
            }
        }
        return s;
    }

    void markRead(const fs::path& file) {
        std::error_code ec;
        const fs::path real = fs::canonical(file, ec);
        seen_.insert(ec ? file.string() : real.string());
    }

private:
    // `$name value`: sway's variable.
    void remember(const std::string& definition) {
        if (definition.empty() || definition[0] != '$') return;
        const auto space = definition.find_first_of(" \t");
        if (space == std::string::npos) return;
        variables_.emplace_back(definition.substr(0, space), trimmed(definition.substr(space)));
        // The longest name first, as sway matches them: $dir2 is not $dir followed by 2.
        std::stable_sort(variables_.begin(), variables_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    std::vector<fs::path> expand(const std::string& argument, const fs::path& folder) const {
        std::string pattern = substituted(argument);
        if (pattern.empty()) return {};
        // sway expands relative to the including file's folder (it changes into it first).
        if (pattern[0] != '/' && pattern[0] != '~' && pattern[0] != '$') {
            if (folder.empty()) return {};  // sway did not say where its file is
            pattern = escaped(folder.string()) + "/" + pattern;
        }
        std::vector<fs::path> out;
        wordexp_t words{};
        if (::wordexp(pattern.c_str(), &words, WRDE_NOCMD) == 0) {
            for (std::size_t i = 0; i < words.we_wordc; ++i) out.emplace_back(words.we_wordv[i]);
        }
        ::wordfree(&words);
        return out;
    }

    std::vector<std::pair<std::string, std::string>> variables_;
    std::set<std::string> seen_;
};

}  // namespace

std::string SwayConfigFiles::withIncludes(const std::string& text, const std::string& path) {
    Reader reader;
    if (!path.empty()) reader.markRead(path);
    return reader.read(text, fs::path(path), 0);
}

std::string SwayConfigFiles::withVariables(const std::string& config, const std::string& word) {
    if (word.find('$') == std::string::npos) return word;
    Reader reader;
    reader.rememberAll(config);
    return reader.substituted(word);
}

}  // namespace murmurly::platform
