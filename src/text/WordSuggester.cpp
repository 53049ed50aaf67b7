#include "text/WordSuggester.h"

#include <chrono>
#include <set>

#include "base/Json.h"
#include "base/Unicode.h"
#include "text/Polish.h"
#include "text/PolishPrompts.h"

namespace murmurly {
namespace {

bool unfitCharacter(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || unicode::isControl(c) ||
           c == U'<' || c == U'>';
}

bool unfit(std::string_view word) {
    std::size_t offset = 0;
    while (offset < word.size()) {
        const std::size_t start = offset;
        const char32_t c = unicode::nextScalar(word, offset);
        if (offset == start || unfitCharacter(c)) return true;
    }
    return false;
}

}  // namespace

std::string_view WordSuggester::systemPrompt() { return prompts::kWordSuggestions; }

std::string WordSuggester::userMessage(std::string_view work, const std::vector<std::string>& existing) {
    std::string out = "Line of work: " + std::string(work);
    if (existing.empty()) return out;
    out += "\nAlready in their dictionary: ";
    for (std::size_t i = 0; i < existing.size() && i < kExistingInMessage; ++i) {
        if (i) out += ", ";
        out += existing[i];
    }
    return out;
}

Result<platform::HttpRequest> WordSuggester::makeRequest(const std::string& baseURL, std::string_view work,
                                                         const std::vector<std::string>& existing,
                                                         const std::string& key, const std::string& model) {
    if (baseURL.find("://") == std::string::npos) return Error{"Could not build the request"};
    json::Json body = json::Json::object();
    body["model"] = model;
    body["reasoning"] = {{"effort", "low"}};
    body["response_format"] = {{"type", "json_object"}};
    body["messages"] =
        json::Json::array({json::Json{{"role", "system"}, {"content", std::string(systemPrompt())}},
                           json::Json{{"role", "user"}, {"content", userMessage(work, existing)}}});
    platform::HttpRequest http;
    http.method = "POST";
    http.url = baseURL + Polish::kEndpointPath;
    http.headers.push_back({"Authorization", "Bearer " + key});
    http.headers.push_back({"Content-Type", "application/json"});
    http.timeout = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(kTimeout));
    http.maxResponseBytes = Polish::kMaxReplyBytes;
    http.body = json::compact(body);
    return http;
}

WordSuggester::Outcome WordSuggester::readReply(const Result<platform::HttpResponse>& response,
                                                const std::vector<std::string>& existing) {
    if (!response) return Failure{response.message()};
    auto parsed = json::parse(response->body);
    if (parsed && parsed->is_object()) {
        if (const json::Json* error = json::getObject(*parsed, "error")) {
            if (auto message = json::getString(*error, "message")) return Failure{*message};
        }
        if (const json::Json* choices = json::getArray(*parsed, "choices"); choices && !choices->empty()) {
            if (const json::Json* message = json::getObject((*choices)[0], "message")) {
                if (auto content = json::getString(*message, "content")) {
                    auto words = parse(*content, existing);
                    if (words.empty()) return Failure{kNothingNew};
                    return words;
                }
            }
        }
    }
    return Failure{"Unexpected answer from OpenRouter (HTTP " + std::to_string(response->status) + ")"};
}

void WordSuggester::suggest(const Services& services, const std::string& work, const std::vector<std::string>& existing,
                            const std::string& key, const std::string& model, Completion completion) {
    auto request = makeRequest(services.openRouterBase, work, existing, key, model);
    if (!request) {
        services.main.post([completion = std::move(completion), message = request.message()] {
            completion(Failure{message});
        });
        return;
    }
    services.http.send(std::move(*request), services.main,
                       [existing, completion = std::move(completion)](Result<platform::HttpResponse> response) {
                           completion(readReply(response, existing));
                       });
}

std::vector<std::string> WordSuggester::parse(std::string_view answer, const std::vector<std::string>& existing) {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(answer);
    const std::size_t open = trimmed.find('{');
    const std::size_t close = trimmed.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    auto parsed = json::parse(std::string_view(trimmed).substr(open, close - open + 1));
    if (!parsed || !parsed->is_object()) return {};
    const json::Json* words = json::getArray(*parsed, "words");
    if (!words) return {};
    std::vector<std::string> candidates;
    for (const auto& entry : *words)
        if (entry.is_string()) candidates.push_back(entry.get<std::string>());
    return filter(candidates, existing);
}

std::vector<std::string> WordSuggester::filter(const std::vector<std::string>& candidates,
                                               const std::vector<std::string>& existing) {
    std::set<std::string> seen;
    for (const auto& word : existing) seen.insert(unicode::toLower(word));
    std::vector<std::string> out;
    for (const auto& candidate : candidates) {
        if (out.size() == kLimit) break;
        std::string word = unicode::trimWhitespaceAndNewlines(candidate);
        if (word.empty() || unicode::characterCount(word) > kMaxWordLength || unfit(word)) continue;
        if (!seen.insert(unicode::toLower(word)).second) continue;
        out.push_back(std::move(word));
    }
    return out;
}

}  // namespace murmurly
