#include "base/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Crypto.h"

namespace murmurly::files {

namespace {

std::string errnoText(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

Status writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{std::strerror(errno)};
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return Ok{};
}

}  // namespace

Result<std::string> readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{errnoText("Cannot open", path, errno)};
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error{errnoText("Cannot read", path, err)};
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Status writeFileAtomically(const fs::path& path, std::string_view data, unsigned mode) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return Error{errnoText("Cannot create a temporary file for", path, errno)};
    ::fchmod(fd, static_cast<mode_t>(mode));
    auto written = writeAll(fd, data);
    if (written && ::fsync(fd) != 0) written = Error{std::strerror(errno)};
    if (::close(fd) != 0 && written) written = Error{std::strerror(errno)};
    if (!written) {
        ::unlink(tmpl.c_str());
        return Error{"Cannot write " + path.string() + ": " + written.message()};
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return Error{errnoText("Cannot replace", path, err)};
    }
    // The mode is set again on the final path: mkstemp's umask-independent 0600 would otherwise win
    // for files meant to be readable by others. A failure here is not worth losing the write for.
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    return Ok{};
}

std::size_t removeStaleTemporaries(const fs::path& path, std::chrono::system_clock::duration age) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    const auto cutoff = std::chrono::system_clock::now() - age;
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(prefix) || !it->is_regular_file(ec)) continue;
        auto modified = modificationTime(it->path());
        if (modified && *modified < cutoff && ::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

Status appendToFile(const fs::path& path, std::string_view data, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return Error{errnoText("Cannot open", path, errno)};
    // One write(2) with O_APPEND: concurrent appenders never interleave inside a line.
    ssize_t n;
    do {
        n = ::write(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (n < 0) return Error{errnoText("Cannot append to", path, err)};
    if (static_cast<std::size_t>(n) != data.size()) return Error{"Short write to " + path.string()};
    return Ok{};
}

Status createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Error{"Cannot create " + path.string() + ": " + ec.message()};
    return Ok{};
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
}

std::optional<std::uintmax_t> fileSize(const fs::path& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
}

Result<fs::path> setAside(const fs::path& path) {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = path.string() + ".unreadable-" + stamp;
    fs::path target = base;
    for (int i = 2; files::exists(target); ++i) target = base + "-" + std::to_string(i);
    if (::rename(path.c_str(), target.c_str()) != 0)
        return Error{errnoText("Cannot set aside", path, errno)};
    return target;
}

Status removeFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return Error{errnoText("Cannot remove", path, errno)};
    return Ok{};
}

Status renamePath(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Error{errnoText("Cannot move", from, errno)};
    return Ok{};
}

unsigned permissions(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<unsigned>(st.st_mode & 07777);
}

fs::path homeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path temporaryDirectory() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

fs::path executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

}  // namespace murmurly::files
