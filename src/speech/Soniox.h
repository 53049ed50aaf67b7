#pragma once
// The Soniox real-time protocol as the system uses it: the configuration message, the token
// replies and their error codes, and the running transcript of one connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace murmurly::speech::Soniox {

inline constexpr const char* kRealtimePath = "/transcribe-websocket";

// User-facing failures (an Error's message is what the user sees).
inline constexpr const char* kBadResponse = "Bad response from Soniox";
inline constexpr const char* kBadToken = "Bad token in Soniox response";
inline constexpr const char* kAlreadyStarted = "This Soniox recording has already started";
inline constexpr const char* kEmptyRecording = "The recording is empty";
inline constexpr const char* kNeedsPCM = "Recording needs 16 kHz mono PCM audio";
inline constexpr const char* kCouldNotPrepare = "Could not prepare the Soniox recording";
inline constexpr const char* kConnectionEnded =
    "Soniox connection ended before transcription finished \xE2\x80\x94 check your key and connection";
inline constexpr const char* kSendFailed = "Couldn't send the recording to Soniox \xE2\x80\x94 try again";
inline constexpr const char* kEndedEarly =
    "Soniox ended before the recording stopped \xE2\x80\x94 retry the recording";
inline constexpr const char* kInvalidSamples = "Invalid Soniox audio samples";
inline constexpr const char* kTooSlow = "Soniox connection is too slow \xE2\x80\x94 retry the recording";
inline constexpr const char* kCancelled = "Soniox recording cancelled";
inline constexpr const char* kNoKey = "No Soniox key \xE2\x80\x94 add one in Settings \xE2\x86\x92 General";
std::string timeoutMessage(double seconds);  // "Soniox did not finish within N seconds"
std::string errorCodeMessage(long long code);

struct Token {
    std::string text;
    std::optional<double> startMilliseconds;
    bool operator==(const Token&) const = default;
};

struct Update {
    std::string finalized;
    std::string provisional;
    std::vector<Token> tokens;  // final tokens, then provisional ones
    std::string text() const { return finalized + provisional; }
    bool operator==(const Update&) const = default;
};

struct Transcript {
    std::string finalized;
    std::string provisional;
    std::vector<Token> finalTokens;
    std::vector<Token> provisionalTokens;

    Update update() const;
    // Takes one reply's bytes; answers whether the reply says the transcription is finished.
    Result<bool> consume(std::string_view reply);
};

// The glossary terms the configuration carries: trimmed, de-duplicated ignoring case, at most
// 200 characters each, at most 6000 characters in all (counting 4 more per term), at most 100.
std::vector<std::string> selectTerms(const std::vector<std::string>& terms);

// The configuration message as JSON text; fails when it cannot be encoded.
Result<std::string> configuration(const std::string& model, const std::vector<std::string>& terms, bool streaming);

}  // namespace murmurly::speech::Soniox
