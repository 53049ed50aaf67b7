#pragma once
// Child processes for the updater: running the new program to ask its version, and starting the
// new copy once this one has ended. Plain POSIX, no shell in between.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Result.h"

namespace murmurly::update {

struct ProcessOutput {
    int status = -1;     // exit status; -1 when it did not exit normally (signal, time-out, no start)
    std::string output;  // standard output and standard error together, trimmed
};

class ProcessRunner {
public:
    // Runs `program` with `args`, reads its joined output to the end and waits for it; a program
    // still running after `limit` is killed.
    static ProcessOutput run(const std::filesystem::path& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Starts `program` with `args` in a session of its own as soon as this process has ended (the
    // single-instance name goes with it), so the new copy does not meet this one and bow out.
    static Status startAfterThisProcessEnds(const std::filesystem::path& program, const std::vector<std::string>& args);
};

}  // namespace murmurly::update
