#include "platform/fake/FakeSpellChecker.h"

namespace murmurly::platform {

bool FakeSpellChecker::hasMisspelling(const std::string& word, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    asked.push_back(word);
    return answering && known.count(word) == 0;
}

}  // namespace murmurly::platform
