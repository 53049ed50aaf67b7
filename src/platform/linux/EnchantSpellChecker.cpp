#include "platform/linux/EnchantSpellChecker.h"

#include <vector>

#include <enchant.h>

namespace murmurly::platform {

namespace {

void collectTag(const char* const tag, const char* const, const char* const, const char* const,
                void* userData) {
    static_cast<std::vector<std::string>*>(userData)->push_back(tag);
}

}  // namespace

EnchantSpellChecker::EnchantSpellChecker(LogFn log) : log_(std::move(log)) {
    if (!log_) log_ = [](const std::string&) {};
}

EnchantSpellChecker::~EnchantSpellChecker() {
    if (broker_ == nullptr) return;
    for (auto& [language, dict] : dictionaries_) {
        if (dict != nullptr) enchant_broker_free_dict(broker_, dict);
    }
    enchant_broker_free(broker_);
}

EnchantDict* EnchantSpellChecker::dictionary(const std::string& language) {
    auto found = dictionaries_.find(language);
    if (found != dictionaries_.end()) return found->second;
    if (broker_ == nullptr) broker_ = enchant_broker_init();
    EnchantDict* dict = nullptr;
    if (broker_ != nullptr) {
        // A bare language ("en") is answered by its most common regional dictionary, else by the
        // first one installed for that language.
        std::vector<std::string> candidates{language};
        if (language == "en") candidates.push_back("en_US");
        std::vector<std::string> installed;
        enchant_broker_list_dicts(broker_, collectTag, &installed);
        for (const auto& tag : installed) {
            if (tag.rfind(language + "_", 0) == 0) candidates.push_back(tag);
        }
        for (const auto& tag : candidates) {
            if (enchant_broker_dict_exists(broker_, tag.c_str()) == 0) continue;
            dict = enchant_broker_request_dict(broker_, tag.c_str());
            if (dict != nullptr) break;
        }
    }
    if (dict == nullptr) log_("Spelling: no \"" + language + "\" dictionary is installed for Enchant");
    dictionaries_[language] = dict;
    return dict;
}

bool EnchantSpellChecker::hasMisspelling(const std::string& word, const std::string& language) {
    if (word.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    EnchantDict* dict = dictionary(language);
    if (dict == nullptr) return false;
    // 0: found; positive: not found; negative: the checker failed, which counts as no answer.
    return enchant_dict_check(dict, word.c_str(), static_cast<ssize_t>(word.size())) > 0;
}

}  // namespace murmurly::platform
