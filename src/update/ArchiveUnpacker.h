#pragma once
// Unpacks a downloaded archive (a gzip-compressed tar of the portable install tree) into a folder,
// refusing anything that would reach outside it: absolute names, "..", links that point out,
// devices. The unpacked size is capped, so a small archive cannot fill the disk.

#include <cstdint>
#include <filesystem>

#include "base/Result.h"

namespace murmurly::update {

class ArchiveUnpacker {
public:
    // The Error's message says what was wrong with the archive.
    static Status unpack(const std::filesystem::path& archive, const std::filesystem::path& into,
                         std::uint64_t maxUnpackedBytes);
};

}  // namespace murmurly::update
