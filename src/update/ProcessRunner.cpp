#include "update/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace murmurly::update {
namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<char*> argv(const std::string& program, std::vector<std::string>& args) {
    std::vector<char*> out;
    out.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProcessOutput ProcessRunner::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit) {
    ProcessOutput result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.output = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string path = program.string();
    std::vector<std::string> args = arguments;
    std::vector<char*> av = argv(path, args);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        result.output = path + ": " + std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string output;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A program that floods its output is not what we are looking for; keep the start.
        if (output.size() < 64 * 1024) output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.output = trimmed(output);
    if (killed) {
        result.output += (result.output.empty() ? "" : " ") + std::string("(killed after it ran too long)");
        return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Status ProcessRunner::startAfterThisProcessEnds(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments) {
    // The new copy waits on a pipe whose only writer is this process: the read sees the end of the
    // file when this process is gone. Everything the children need is prepared before fork, since
    // a child of a threaded process may only make async-signal-safe calls.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error{std::string("no pipe: ") + std::strerror(errno)};
    const std::string path = program.string();
    std::vector<std::string> args = arguments;
    std::vector<char*> av = argv(path, args);
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Error{std::string("couldn't start the new copy: ") + std::strerror(e)};
    }
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);  // the grandchild is adopted by init and outlives us
        // Copies of this process's descriptors (the session bus, the display) would keep its
        // connections, and its single-instance name, alive past its end.
        const unsigned keep = static_cast<unsigned>(fds[0]);
        if (keep > 3) ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0U, 0);
        pollfd p{fds[0], POLLIN, 0};
        // A copy that never ends (a hung quit) gets a minute; the new copy then bows out itself.
        for (int waited = 0; waited < 600; ++waited) {
            const int ready = ::poll(&p, 1, 100);
            if (ready > 0) break;  // end of file: the writer is gone
        }
        ::close(fds[0]);
        // The bus drops the old copy's name when it sees the connection close; give it a moment.
        const timespec pause{0, 200 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        ::execv(path.c_str(), av.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // fds[1] stays open, close-on-exec, until this process ends.
    return Ok{};
}

}  // namespace murmurly::update
