#pragma once
// The update's failures, each with the ready-to-show text the alert and the log use.

#include <string>

#include "base/Result.h"

namespace murmurly::update {

class UpdateError {
public:
    static Error feed(const std::string& detail);
    static Error download(const std::string& detail);
    static Error badArchive(const std::string& detail);
    static Error wrongBundle(const std::string& found);
    static Error wrongVersion(const std::string& found, const std::string& promised);
    static Error unsignedProgram(const std::string& output);
    static Error notWritable(const std::string& path);
    static Error install(const std::string& detail);
    static Error badHash();
    static Error badSignature();
};

}  // namespace murmurly::update
