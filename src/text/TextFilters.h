#pragma once
// Local, rule-based tidying of transcripts: fillers, stutters, cut-off fragments, repeated words,
// stray commas, full-width punctuation after Chinese, sentence capitals; the phantom check that
// throws away the stock phrases speech models emit for silence; and the Chinese/Latin spacing
// applied at delivery. Everything here is a pure function and safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmurly {
class Config;
}

namespace murmurly::TextFilters {

// Loudness (RMS, full scale 1.0) below which a recording counts as quiet.
inline constexpr double quietRMS = 0.005;

// Phantom keys dropped whatever the loudness, and those dropped only from quiet recordings.
const std::unordered_set<std::string>& alwaysPhantom();
const std::unordered_set<std::string>& quietPhantom();

// --- the cleanup chain -------------------------------------------------------------------
// The whole chain (fillers, stutters, repeats, spacing, commas, "i", full-width punctuation,
// trimming, capitals). The result is always one line.
std::string cleanTranscript(std::string_view text);
// The chain when the "CLEANUP" setting is on; otherwise the text exactly as it came.
std::string cleanTranscript(std::string_view text, const Config& config);
std::string capitalizeSentences(std::string_view text);
// Whether the terminator at `endingAt` closes a dotted abbreviation ("e.g.", "U.S.").
bool isDottedAbbreviation(const std::vector<std::string>& characters, std::size_t endingAt);

// --- individual filters ------------------------------------------------------------------
std::string dropHesitationDashes(std::string_view text);
std::string stripChineseFillers(std::string_view text);
std::string fullWidthPunctuationAfterHan(std::string_view text);
// True when any code point of the Character (grapheme cluster) is Ideographic.
bool isHan(std::string_view character);
std::string spaceBetweenHanAndLatin(std::string_view text);

// --- phantom transcripts -----------------------------------------------------------------
// Lower-cased, keeping only letters, marks, numbers and ideographs: "Thank you." -> "thankyou".
std::string phantomKey(std::string_view text);
// RMS of the loudest 50 ms window of a 16-bit PCM WAV; none when it cannot be parsed or is empty.
std::optional<double> loudestWindowRMS(std::string_view wav);
// True when the transcript should be dropped.
bool isPhantom(std::string_view text, std::optional<double> loudestWindowRMS,
               const std::vector<std::string>& glossary);
// True when the transcript is nothing but glossary terms read back with separators.
bool isGlossaryEcho(std::string_view text, const std::vector<std::string>& glossary);

}  // namespace murmurly::TextFilters
