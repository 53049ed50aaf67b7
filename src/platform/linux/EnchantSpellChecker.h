#pragma once
// The desktop spell checker through Enchant 2 (hunspell dictionaries on Debian).

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "platform/SpellChecker.h"

struct str_enchant_broker;
struct str_enchant_dict;

namespace murmurly::platform {

class EnchantSpellChecker : public SpellChecker {
public:
    explicit EnchantSpellChecker(LogFn log = {});
    ~EnchantSpellChecker() override;
    EnchantSpellChecker(const EnchantSpellChecker&) = delete;
    EnchantSpellChecker& operator=(const EnchantSpellChecker&) = delete;

    bool hasMisspelling(const std::string& word, const std::string& language) override;

private:
    str_enchant_dict* dictionary(const std::string& language);

    LogFn log_;
    std::mutex mutex_;  // Enchant brokers and dictionaries are not thread-safe
    str_enchant_broker* broker_ = nullptr;
    std::map<std::string, str_enchant_dict*> dictionaries_;  // null: none for that language
};

}  // namespace murmurly::platform
