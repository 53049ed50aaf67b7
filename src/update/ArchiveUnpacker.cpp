#include "update/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace murmurly::update {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative name that stays inside the folder after lexical normalisation, without "..".
bool staysInside(const fs::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    for (const auto& part : name) {
        if (part == "..") return false;
    }
    return true;
}

// A link target resolved from the link's own folder must stay inside, too.
bool linkStaysInside(const fs::path& entry, const fs::path& target) {
    if (target.empty() || target.is_absolute()) return false;
    int depth = 0;
    for (const auto& part : entry.parent_path() / target) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

std::string errorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

std::string mb(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

}  // namespace

Status ArchiveUnpacker::unpack(const fs::path& archivePath, const fs::path& into, std::uint64_t maxUnpackedBytes) {
    Reader in(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Error{errorText(in.get())};

    Writer out(archive_write_disk_new(), archive_write_free);
    // Permissions are kept (the program must stay executable); owners and special bits are not.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::uint64_t total = 0;
    std::size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Error{errorText(in.get())};
        if (++entries > 100000) return Error{"it holds too many entries"};

        const char* rawName = archive_entry_pathname(entry);
        const fs::path name = rawName ? fs::path(rawName).lexically_normal() : fs::path();
        if (!staysInside(name)) return Error{"an entry points outside the folder (" + std::string(rawName ? rawName : "") + ")"};
        const mode_t type = archive_entry_filetype(entry);
        if (const char* hard = archive_entry_hardlink(entry)) {
            const fs::path target = fs::path(hard).lexically_normal();
            if (!staysInside(target)) return Error{"a link points outside the folder (" + name.string() + ")"};
            archive_entry_set_hardlink(entry, (into / target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                return Error{"a link points outside the folder (" + name.string() + " -> " + (target ? target : "") + ")"};
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return Error{"an entry is neither a file, a folder nor a link (" + name.string() + ")"};
        }
        if (type == AE_IFREG && archive_entry_size_is_set(entry)) {
            if (total + static_cast<std::uint64_t>(archive_entry_size(entry)) > maxUnpackedBytes)
                return Error{"it unpacks to more than " + mb(maxUnpackedBytes)};
        }
        archive_entry_set_pathname(entry, (into / name).c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return Error{errorText(out.get())};
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK && d != ARCHIVE_WARN) return Error{errorText(in.get())};
            // The header's size can lie; what is actually written counts.
            total += size;
            if (total > maxUnpackedBytes) return Error{"it unpacks to more than " + mb(maxUnpackedBytes)};
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return Error{errorText(out.get())};
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return Error{errorText(out.get())};
    }
    if (entries == 0) return Error{"it is empty"};
    if (archive_write_close(out.get()) != ARCHIVE_OK) return Error{errorText(out.get())};
    return Ok{};
}

}  // namespace murmurly::update
