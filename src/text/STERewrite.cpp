#include "text/STERewrite.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/Json.h"
#include "base/Unicode.h"
#include "text/PolishPrompts.h"

namespace murmurly {
namespace {

// Kana and CJK ideographs: the characters Polish::words counts as a word each.
bool isIdeograph(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isTokenCharacter(char c) { return isASCIILetter(c) || isASCIIDigit(c) || c == '.' || c == '_' || c == '/' || c == '-'; }
bool isTrimmedEdge(char c) { return c == '.' || c == '_' || c == '/' || c == '-'; }

bool isProtected(std::string_view token) {
    bool letter = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (isASCIIDigit(c) || c == '_') return true;
        letter = letter || isASCIILetter(c);
        // A case change inside the token ("iPhone", "setUp"): a capital after the first letter
        // with a lower-case letter beside it.
        if (i > 0 && isUpper(c) && (isLower(token[i - 1]) || (i + 1 < token.size() && isLower(token[i + 1]))))
            return true;
    }
    if (letter && token.find('/') != std::string_view::npos) return true;
    // A file or host name: at least two dot-separated parts of two or more characters.
    std::size_t longParts = 0;
    std::size_t start = 0;
    while (start <= token.size()) {
        const std::size_t dot = std::min(token.find('.', start), token.size());
        if (dot - start >= 2) ++longParts;
        start = dot + 1;
    }
    return longParts >= 2;
}

// The first mention of the rules themselves, when the input did not bring it up.
constexpr std::string_view kRuleMentions[] = {"simplified technical english", "ste100", "asd-ste"};

std::string firstCharacters(std::string_view text, std::size_t count) {
    return unicode::characterCount(text) > count ? unicode::prefixCharacters(text, count) : std::string(text);
}

}  // namespace

std::string_view STERewrite::systemPrompt() { return prompts::kSTE; }

std::string STERewrite::prompt(bool allowNewlines) {
    std::string out(systemPrompt());
    if (!allowNewlines) out += kSingleLineNote;
    return out;
}

Result<platform::HttpRequest> STERewrite::makeRequest(const std::string& baseURL, const STERequest& request) {
    if (baseURL.find("://") == std::string::npos || !request.key || request.key->empty())
        return Error{"could not build the request"};
    json::Json body = json::Json::object();
    body["model"] = request.model;
    body["temperature"] = 0;
    body["max_tokens"] = std::clamp<std::size_t>(2 * unicode::characterCount(request.text), kMinTokens, kMaxTokens);
    body["reasoning"] = {{"enabled", false}};
    body["messages"] = json::Json::array({json::Json{{"role", "system"}, {"content", prompt(request.allowNewlines)}},
                                          json::Json{{"role", "user"}, {"content", request.text}}});
    platform::HttpRequest http;
    http.method = "POST";
    http.url = baseURL + Polish::kEndpointPath;
    http.headers.push_back({"Authorization", "Bearer " + *request.key});
    http.headers.push_back({"Content-Type", "application/json"});
    http.timeout = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(request.timeout));
    http.maxResponseBytes = Polish::kMaxReplyBytes;
    http.body = json::compact(body);
    return http;
}

STEOutcome STERewrite::finish(const STERequest& request, const Polish::Reply& reply) {
    if (reply.error) return {std::nullopt, "STE skipped: " + *reply.error, 0};
    if (!reply.answer || reply.answer->empty()) return {std::nullopt, "STE skipped: empty answer", 0};
    std::string answer = tidy(*reply.answer);
    const std::size_t characters = unicode::characterCount(answer);
    if (!accept(request.text, answer, request.allowNewlines))
        return {std::nullopt,
                "STE rejected \xE2\x80\x94 not a rewrite of what you said: " + firstCharacters(answer, 120), characters};
    if (answer == request.text) return {std::move(answer), "STE: already plain STE", characters};
    std::string note = "STE via " + request.model + ": " + firstCharacters(answer, 160);
    return {std::move(answer), std::move(note), characters};
}

std::string STERewrite::tidy(std::string_view answer) {
    std::string out;
    out.reserve(answer.size());
    std::size_t start = 0;
    while (start <= answer.size()) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        std::string_view line = answer.substr(start, end - start);
        // Trailing white space, a carriage return of a CRLF line ending included.
        while (!line.empty()) {
            std::size_t cut = line.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            std::size_t at = cut;
            const char32_t c = unicode::nextScalar(line, at);
            if (!unicode::isWhitespaceOrNewline(c)) break;
            line = line.substr(0, cut);
        }
        if (start) out += '\n';
        out.append(line);
        start = end + 1;
    }
    return unicode::trimWhitespaceAndNewlines(out);
}

bool STERewrite::accept(std::string_view original, std::string_view candidate, bool allowNewlines) {
    const std::string answer = unicode::trimWhitespaceAndNewlines(candidate);
    if (answer.empty()) return false;
    if (!allowNewlines && answer.find('\n') != std::string::npos) return false;
    if (unicode::characterCount(answer) > 2 * unicode::characterCount(original) + 40) return false;

    const std::string answerLower = unicode::toLower(answer);
    const std::string inputLower = unicode::toLower(original);
    for (std::string_view mention : kRuleMentions) {
        if (answerLower.find(mention) != std::string::npos && inputLower.find(mention) == std::string::npos)
            return false;
    }

    const double s = ideographShare(original);
    const double t = ideographShare(answer);
    if ((s >= 0.5 && t < 0.3) || (s == 0 && t > 0.1)) return false;

    std::size_t missing = 0;
    for (const auto& token : protectedTokens(original)) missing += answer.find(token) == std::string::npos ? 1 : 0;
    if (missing > (Polish::hasRetraction(original) ? 1u : 0u)) return false;

    const auto spokenList = Polish::words(original);
    const std::set<std::string> spoken(spokenList.begin(), spokenList.end());
    const auto gotList = Polish::words(Polish::withoutListMarkers(answer));
    if (spoken.size() < 3) return gotList.size() >= spoken.size();
    if (gotList.size() <= 2) return false;
    if (spoken.size() <= 4) return true;
    const std::set<std::string> got(gotList.begin(), gotList.end());
    std::size_t overlap = 0;
    for (const auto& word : spoken) overlap += got.count(word);
    return spoken.size() <= 5 * overlap;
}

std::vector<std::string> STERewrite::protectedTokens(std::string_view text) {
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isTokenCharacter(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isTokenCharacter(text[end])) ++end;
        std::string_view run = text.substr(i, end - i);
        while (!run.empty() && isTrimmedEdge(run.front())) run.remove_prefix(1);
        while (!run.empty() && isTrimmedEdge(run.back())) run.remove_suffix(1);
        if (!run.empty() && isProtected(run) && seen.insert(run).second) out.emplace_back(run);
        i = end;
    }
    return out;
}

double STERewrite::ideographShare(std::string_view text) {
    std::size_t ideographs = 0;
    std::size_t letters = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t c = unicode::nextScalar(text, offset);
        if (offset == start) break;
        if (isIdeograph(c)) ++ideographs;
        else if (c < 0x80 && isASCIILetter(static_cast<char>(c))) ++letters;
    }
    if (ideographs + letters == 0) return 0;
    return static_cast<double>(ideographs) / static_cast<double>(ideographs + letters);
}

std::string STERewrite::replacement(std::string_view original, std::string_view rewritten) {
    // Trimming repairs invalid UTF-8, so the core is looked for in the repaired text: in the raw
    // one it may not occur at all.
    const std::string text = unicode::repairUtf8(original);
    const std::string core = unicode::trimWhitespaceAndNewlines(text);
    if (core.empty()) return std::string(rewritten);
    const std::size_t lead = text.find(core);
    return text.substr(0, lead) + std::string(rewritten) + text.substr(lead + core.size());
}

}  // namespace murmurly
