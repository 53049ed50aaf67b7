#pragma once
// A spell checker for tests: knows the words it is given; everything else is misspelled. With
// `answering` false it behaves like a checker without a dictionary (never reports a misspelling).

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SpellChecker.h"

namespace murmurly::platform {

class FakeSpellChecker : public SpellChecker {
public:
    FakeSpellChecker() = default;
    explicit FakeSpellChecker(std::set<std::string> words) : known(std::move(words)) {}

    bool hasMisspelling(const std::string& word, const std::string& language) override;

    std::set<std::string> known;
    bool answering = true;
    std::vector<std::string> asked;  // every word asked about, in order

private:
    std::mutex mutex_;
};

}  // namespace murmurly::platform
