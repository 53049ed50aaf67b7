#include "speech/Soniox.h"

#include <cmath>
#include <set>

#include "base/Json.h"
#include "base/Unicode.h"

namespace murmurly::speech::Soniox {

std::string timeoutMessage(double seconds) {
    return "Soniox did not finish within " + std::to_string(static_cast<long long>(seconds)) + " seconds";
}

std::string errorCodeMessage(long long code) {
    switch (code) {
        case 401: return "Soniox rejected the API key \xE2\x80\x94 update it in Settings";
        case 402: return "Soniox balance or usage budget is exhausted";
        case 403: return "This Soniox key needs real-time speech-to-text permission";
        case 429: return "Soniox is at its usage limit \xE2\x80\x94 try again later";
        default: return "Soniox could not transcribe this recording (error " + std::to_string(code) + ")";
    }
}

Update Transcript::update() const {
    Update u{finalized, provisional, finalTokens};
    u.tokens.insert(u.tokens.end(), provisionalTokens.begin(), provisionalTokens.end());
    return u;
}

namespace {

// An integer "error_code": a JSON integer, or a number with no fraction.
std::optional<long long> errorCode(const json::Json& reply) {
    auto it = reply.find("error_code");
    if (it == reply.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        double v = it->get<double>();
        if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9e15) return static_cast<long long>(v);
    }
    return std::nullopt;
}

}  // namespace

Result<bool> Transcript::consume(std::string_view reply) {
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_object()) return Error{kBadResponse};
    const json::Json& object = *parsed;
    if (auto code = errorCode(object)) return Error{errorCodeMessage(*code)};

    const json::Json* tokens = json::getArray(object, "tokens");
    if (!tokens) return Error{kBadResponse};
    // Validate everything before changing anything, so a bad reply leaves the transcript as it was.
    for (const auto& token : *tokens) {
        if (!token.is_object()) return Error{kBadResponse};
        if (!json::getBool(token, "is_final") || !json::getString(token, "text")) return Error{kBadToken};
    }

    std::string nextFinalized = finalized;
    std::vector<Token> nextFinalTokens = finalTokens;
    std::string nextProvisional;
    std::vector<Token> nextProvisionalTokens;
    for (const auto& token : *tokens) {
        std::string text = *json::getString(token, "text");
        if (text == "<end>" || text == "<fin>") continue;
        if (json::getString(token, "translation_status") == "translation") continue;
        Token t{text, json::getNumber(token, "start_ms")};
        if (*json::getBool(token, "is_final")) {
            nextFinalized += text;
            nextFinalTokens.push_back(std::move(t));
        } else {
            nextProvisional += text;
            nextProvisionalTokens.push_back(std::move(t));
        }
    }
    finalized = std::move(nextFinalized);
    finalTokens = std::move(nextFinalTokens);
    provisional = std::move(nextProvisional);
    provisionalTokens = std::move(nextProvisionalTokens);

    if (json::getBool(object, "finished") == true) {
        provisional.clear();
        provisionalTokens.clear();
        return true;
    }
    return false;
}

std::vector<std::string> selectTerms(const std::vector<std::string>& terms) {
    constexpr std::size_t kMaxTermLength = 200;
    constexpr std::size_t kMaxTotal = 6000;
    constexpr std::size_t kMaxTerms = 100;
    std::vector<std::string> accepted;
    std::set<std::string> seen;
    std::size_t total = 0;
    for (const auto& raw : terms) {
        if (accepted.size() >= kMaxTerms) break;
        std::string term = unicode::trimWhitespaceAndNewlines(raw);
        if (term.empty()) continue;
        if (!seen.insert(unicode::toLower(term)).second) continue;
        std::size_t length = unicode::characterCount(term);
        if (length > kMaxTermLength) continue;
        if (total + length + 4 > kMaxTotal) continue;
        total += length + 4;
        accepted.push_back(std::move(term));
    }
    return accepted;
}

Result<std::string> configuration(const std::string& model, const std::vector<std::string>& terms, bool streaming) {
    json::Json config = json::Json::object();
    config["model"] = model;
    if (streaming) {
        config["audio_format"] = "pcm_s16le";
        config["sample_rate"] = 16000;
        config["num_channels"] = 1;
        config["enable_endpoint_detection"] = true;
        config["max_endpoint_delay_ms"] = 2000;
        config["endpoint_sensitivity"] = -0.5;
    } else {
        config["audio_format"] = "auto";
    }
    auto selected = selectTerms(terms);
    if (!selected.empty()) config["context"] = {{"terms", selected}};
    try {
        return config.dump(-1, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        return Error{"Soniox configuration could not be encoded"};
    }
}

}  // namespace murmurly::speech::Soniox
