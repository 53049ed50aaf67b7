#pragma once
// sway's configuration as sway reads it: the file it loaded and every file that file includes.
// sway's IPC gives the loaded file's text only (GET_CONFIG in sway 1.7 says nothing of included
// files, and no request lists the bindings), so a binding kept in an included file — the usual
// place: `include ~/.config/sway/config.d/*` — is found only by reading the includes ourselves.

#include <string>

namespace murmurly::platform {

class SwayConfigFiles {
public:
    // Includes nested deeper than this are a loop sway would refuse too.
    static constexpr int kMaxDepth = 16;

    // `text` (the configuration loaded from `path`) with the text of every file it includes after
    // it, depth first. An include is expanded as sway does: first sway's own `set $name value`
    // variables, then ~, environment variables and globs (wordexp), relative to the including
    // file's folder; a file included twice is read once. Commands in an include line ($(...),
    // `...`) are never run: that include is left out, as are files that cannot be read.
    static std::string withIncludes(const std::string& text, const std::string& path);

    // `word` with the `set $name value` variables of `config` put in, as sway puts them into a
    // binding: "$mod+F9" names the key the user actually holds.
    static std::string withVariables(const std::string& config, const std::string& word);
};

}  // namespace murmurly::platform
