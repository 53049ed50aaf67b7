#pragma once
// An install tree of Murmurly: the folder `cmake --install` fills (bin/murmurly,
// share/applications, share/icons, share/metainfo). The portable archive holds one such tree; a
// portable install is one unpacked by the user, marked as such, which the updater may replace.

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"

namespace murmurly::update {

class InstallTree {
public:
    static constexpr const char* kProgram = "bin/murmurly";
    static constexpr const char* kMetainfoFolder = "share/metainfo";
    static constexpr const char* kMetainfoSuffix = ".metainfo.xml";
    // Written by scripts/package.sh into the portable tree only; a packaged install (/usr) lacks it.
    static constexpr const char* kPortableMarker = "share/murmurly/portable";

    struct Metainfo {
        std::string id;       // the AppStream component id ("com.hushnote.app")
        std::string version;  // the newest release listed
    };

    // The tree the running program belongs to: the folder above its bin/.
    static std::filesystem::path ofProgram(const std::filesystem::path& executable);
    // The tree inside an unpacked archive: the folder itself or one folder directly in it.
    static std::optional<std::filesystem::path> find(const std::filesystem::path& unpacked);
    static bool isPortable(const std::filesystem::path& tree);
    // The tree's metainfo file, ours when there are several; an Error when there is none or it says
    // no id.
    static Result<Metainfo> readMetainfo(const std::filesystem::path& tree, const std::string& preferredId);
    // The first <id> and the first <release version="…"> of an AppStream file.
    static Metainfo parseMetainfo(const std::string& xml);
};

}  // namespace murmurly::update
