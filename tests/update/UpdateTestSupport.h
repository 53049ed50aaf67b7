#pragma once
// What the update tests build for themselves: an Ed25519 key pair that signs like the release
// script does, gzip-compressed tar archives with any entries (also hostile ones), and install trees.

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Crypto.h"

namespace murmurly::test {

class SigningKey {
public:
    SigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The 44-character text the build setting holds.
    std::string publicKeyBase64() const {
        std::string raw(32, '\0');
        size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return crypto::base64(raw);
    }
    std::string signBase64(const std::string& message) const {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
        std::string signature(64, '\0');
        size_t length = signature.size();
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(md);
        return crypto::base64(signature);
    }

private:
    EVP_PKEY* key_ = nullptr;
};

struct TarEntry {
    enum class Kind { file, directory, symlink, hardlink };
    std::string name;
    std::string content;  // file bytes, or the link target
    Kind kind = Kind::file;
    unsigned mode = 0644;
    std::size_t zeros = 0;  // a file of this many zero bytes instead of `content` (archive bombs)
};

// A .tar.gz in memory.
inline std::string makeTarGz(const std::vector<TarEntry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    const std::string zeros(1 << 16, '\0');
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case TarEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.zeros ? e.zeros : e.content.size()));
                break;
            case TarEntry::Kind::directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case TarEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case TarEntry::Kind::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::Kind::file) {
            if (e.zeros) {
                for (std::size_t left = e.zeros; left > 0;) {
                    const std::size_t n = std::min(left, zeros.size());
                    archive_write_data(a, zeros.data(), n);
                    left -= n;
                }
            } else {
                archive_write_data(a, e.content.data(), e.content.size());
            }
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Every file, folder and link under `root`, named `prefix` + its relative path.
inline std::vector<TarEntry> entriesOf(const std::filesystem::path& root, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::vector<TarEntry> out{{prefix, {}, TarEntry::Kind::directory, 0755}};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        TarEntry e;
        e.name = prefix + "/" + rel.string();
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        e.mode = st.st_mode & 0777;
        if (it->is_symlink()) {
            e.kind = TarEntry::Kind::symlink;
            e.content = fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            e.kind = TarEntry::Kind::directory;
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            e.content.assign(std::istreambuf_iterator<char>(in), {});
        }
        out.push_back(std::move(e));
    }
    return out;
}

inline std::string metainfo(const std::string& id, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n  <id>" + id +
           "</id>\n  <releases>\n    <release version=\"" + version + "\" date=\"2026-12-01\"/>\n"
           "    <release version=\"0.0.1\" date=\"2026-01-01\"/>\n  </releases>\n</component>\n";
}

}  // namespace murmurly::test
