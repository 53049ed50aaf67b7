#pragma once
// One-request transcription through OpenRouter's audio endpoint and Gemini's Interactions
// endpoint: building the requests, parsing the replies, and the reply handling both share.
// Failures after a request was sent are errors of the domain kErrorDomain with code kErrorCode;
// their message is what the user sees.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/HttpClient.h"

namespace murmurly::speech {

inline constexpr const char* kErrorDomain = "MURMURLY";
inline constexpr int kErrorCode = 2;

inline constexpr auto kTranscriptionTimeout = std::chrono::seconds(90);

// What a request needs besides the audio: the caller reads these from the settings.
struct TranscriptionSettings {
    std::string url;                    // the service endpoint
    std::string model;
    std::optional<std::string> apiKey;  // absent: the request cannot be built
    bool cleanup = true;                // Gemini only: "smart" transcription
};

// A request that cannot be built fails with the message of a TranscribeError.
Result<platform::HttpRequest> openRouterRequest(std::string_view audio, const TranscriptionSettings& settings,
                                                const std::vector<std::string>& terms, const LogFn& log);
// The user's own OpenAI-compatible server: the same multipart form as OpenRouter's (fields
// "file" and "model"); the key is optional. Without a URL it fails with kNoTranscriptionServer.
Result<platform::HttpRequest> serverRequest(std::string_view audio, const TranscriptionSettings& settings);
inline constexpr const char* kNoTranscriptionServer =
    "No transcription server set. Add TRANSCRIPTION_SERVER_URL to ~/.config/hushnote/.env";
// How the server is named in its error messages ("Bad response from your transcription server").
inline constexpr const char* kServerName = "your transcription server";

Result<platform::HttpRequest> geminiRequest(std::string_view audio, const TranscriptionSettings& settings,
                                            const std::vector<std::string>& terms, const LogFn& log);

// The reply parsers: the transcript, or nothing.
std::optional<std::string> openRouterTranscript(const json::Json& reply);
std::optional<std::string> geminiTranscript(const json::Json& reply, const LogFn& log);

using TranscriptParser = std::function<std::optional<std::string>(const json::Json&)>;

// The handling common to both services, in order: transport error, not a JSON object, an
// "error" object with a message, the parser's transcript, else the HTTP status.
Result<std::string> handleTranscriptionReply(const Result<platform::HttpResponse>& reply,
                                             std::string_view providerName, const TranscriptParser& parser);

// The multipart boundary of an OpenRouter request ("hushnote-" + a fresh UUID).
std::string makeMultipartBoundary();

}  // namespace murmurly::speech
