#include "update/InstallTree.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/Files.h"

namespace murmurly::update {
namespace {

namespace fs = std::filesystem;

bool isTree(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / InstallTree::kProgram, ec);
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of attribute `name` inside the tag text `tag`.
std::string attribute(const std::string& tag, const std::string& name) {
    for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') continue;
        std::size_t p = at + name.size();
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n')) ++p;
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n')) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
        const char quote = tag[p];
        const std::size_t end = tag.find(quote, p + 1);
        if (end == std::string::npos) return {};
        return tag.substr(p + 1, end - p - 1);
    }
    return {};
}

}  // namespace

fs::path InstallTree::ofProgram(const fs::path& executable) { return executable.parent_path().parent_path(); }

std::optional<fs::path> InstallTree::find(const fs::path& unpacked) {
    if (isTree(unpacked)) return unpacked;
    std::error_code ec;
    std::vector<fs::path> candidates;
    for (const auto& e : fs::directory_iterator(unpacked, ec)) {
        if (e.is_directory(ec) && !e.is_symlink(ec) && isTree(e.path())) candidates.push_back(e.path());
    }
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}

bool InstallTree::isPortable(const fs::path& tree) {
    std::error_code ec;
    return fs::is_regular_file(tree / kPortableMarker, ec);
}

InstallTree::Metainfo InstallTree::parseMetainfo(const std::string& xml) {
    Metainfo m;
    // The component's own <id> comes before any <provides>; comments are skipped.
    std::string text = xml;
    for (std::size_t c = text.find("<!--"); c != std::string::npos; c = text.find("<!--", c)) {
        const std::size_t end = text.find("-->", c);
        text.erase(c, end == std::string::npos ? std::string::npos : end + 3 - c);
    }
    if (const std::size_t open = text.find("<id>"); open != std::string::npos) {
        const std::size_t close = text.find("</id>", open);
        if (close != std::string::npos) m.id = trim(text.substr(open + 4, close - open - 4));
    }
    for (std::size_t r = text.find("<release"); r != std::string::npos; r = text.find("<release", r + 1)) {
        const char next = r + 8 < text.size() ? text[r + 8] : '>';
        if (next != ' ' && next != '\t' && next != '\n' && next != '>' && next != '/') continue;  // <releases>
        const std::size_t end = text.find('>', r);
        m.version = attribute(text.substr(r, end == std::string::npos ? std::string::npos : end - r), "version");
        break;
    }
    return m;
}

Result<InstallTree::Metainfo> InstallTree::readMetainfo(const fs::path& tree, const std::string& preferredId) {
    const fs::path folder = tree / kMetainfoFolder;
    fs::path file = folder / (preferredId + kMetainfoSuffix);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        file.clear();
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > std::string(kMetainfoSuffix).size() && name.ends_with(kMetainfoSuffix)) {
                file = e.path();
                break;
            }
        }
    }
    if (file.empty()) return Error{"no metainfo file in " + folder.string()};
    auto content = files::readFile(file);
    if (!content) return content.error();
    Metainfo m = parseMetainfo(*content);
    return m;
}

}  // namespace murmurly::update
