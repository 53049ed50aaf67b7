// The phantom half of TextFilters: stock phrases that speech models produce from silence.

#include <algorithm>
#include <cmath>

#include "audio/WavFile.h"
#include "base/Regex.h"
#include "base/Unicode.h"
#include "text/TextFilters.h"

namespace murmurly::TextFilters {

const std::unordered_set<std::string>& alwaysPhantom() {
    // Subtitle and channel sign-offs that turn up in the training subtitles of speech models and
    // come back, word for word, when the model is given silence. "amaraorg" is the volunteer
    // subtitle site amara.org with its dot removed by the key normalisation.
    static const std::unordered_set<std::string> keys = {
        "字幕由amaraorg社区提供",
        "小编字幕由amaraorg社区提供",
        "小編字幕由amaraorg社區提供",
        "由amaraorg社群提供的字幕",
        "字幕byamaraorg",
        "subtitlesbytheamaraorgcommunity",
        "请不吝点赞订阅转发打赏支持明镜与点点栏目",
        "请不吝点赞订阅转发打赏",
        "字幕by索兰娅",
        "明镜与点点栏目",
    };
    return keys;
}

const std::unordered_set<std::string>& quietPhantom() {
    static const std::unordered_set<std::string> keys = {
        "thankyou",        "thankyouverymuch", "thanksforwatching", "thankyouforwatching",
        "pleasesubscribe", "likeandsubscribe", "you",               "bye",
        "byebye",          "谢谢",             "谢谢观看",          "谢谢大家",
        "谢谢收看",        "感谢观看",
    };
    return keys;
}

std::string phantomKey(std::string_view text) {
    std::u32string kept;
    for (char32_t c : unicode::toScalars(unicode::toLower(text))) {
        if (unicode::isAlphanumeric(c) || unicode::isIdeographic(c)) kept.push_back(c);
    }
    return unicode::fromScalars(kept);
}

std::optional<double> loudestWindowRMS(std::string_view wav) {
    const auto pcm = WavFile::readPcm16Mono(wav);
    if (!pcm || pcm->samples.empty()) return std::nullopt;
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(pcm->sampleRate * 0.05));
    const auto& samples = pcm->samples;
    double loudest = 0.0;
    for (std::size_t start = 0; start < samples.size(); start += window) {
        const std::size_t end = std::min(samples.size(), start + window);
        double sum = 0.0;
        for (std::size_t k = start; k < end; ++k) {
            const double s = samples[k] / 32768.0;
            sum += s * s;
        }
        loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(end - start)));
    }
    return loudest;
}

bool isGlossaryEcho(std::string_view text, const std::vector<std::string>& glossary) {
    static const auto connectives = Regex::cached(R"((?i)\b(?:and|or)\b|[和与及、])");
    if (glossary.size() < 3) return false;
    std::string rest = unicode::toLower(text);

    std::vector<std::pair<std::size_t, const std::string*>> byLength;
    byLength.reserve(glossary.size());
    for (const auto& term : glossary) byLength.emplace_back(unicode::characterCount(term), &term);
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    std::unordered_set<std::string> matched;
    for (const auto& [length, term] : byLength) {
        const std::string t = unicode::toLower(*term);
        if (t.empty() || rest.find(t) == std::string::npos) continue;
        std::string replaced;
        replaced.reserve(rest.size());
        std::size_t from = 0;
        for (std::size_t at = rest.find(t); at != std::string::npos; at = rest.find(t, from)) {
            replaced.append(rest, from, at - from);
            replaced.push_back(' ');
            from = at + t.size();
        }
        replaced.append(rest, from, std::string::npos);
        rest = std::move(replaced);
        matched.insert(t);
    }
    if (matched.size() < 3) return false;
    rest = connectives->replaceAll(rest, " ");
    return phantomKey(rest).empty();
}

bool isPhantom(std::string_view text, std::optional<double> loudestWindowRMS,
               const std::vector<std::string>& glossary) {
    const std::string key = phantomKey(text);
    if (key.empty()) return false;
    if (alwaysPhantom().count(key) != 0) return true;
    if (!loudestWindowRMS || !(*loudestWindowRMS < quietRMS)) return false;
    if (quietPhantom().count(key) != 0) return true;
    return isGlossaryEcho(text, glossary);
}

}  // namespace murmurly::TextFilters
