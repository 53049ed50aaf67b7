#pragma once
// Where each speech service lives. Every base URL is the public host by default and can be
// overridden by a setting, so that a user can point the engines at a compatible server (and the
// tests at 127.0.0.1). The paths are fixed.

#include <optional>
#include <string>

#include "settings/Config.h"

namespace murmurly::speech {

// Settings keys of the overrides (scheme and authority, optionally with a path prefix).
inline constexpr const char* kOpenRouterBaseURLKey = "OPENROUTER_BASE_URL";
inline constexpr const char* kGeminiBaseURLKey = "GEMINI_BASE_URL";
inline constexpr const char* kSonioxBaseURLKey = "SONIOX_BASE_URL";  // REST (key check)
inline constexpr const char* kSonioxWebSocketURLKey = "SONIOX_WS_URL";  // real-time
inline constexpr const char* kXfyunBaseURLKey = "XFYUN_BASE_URL";  // both iFlytek engines
// The user's own OpenAI-compatible transcription server (no public default): its address, an
// optional key sent as a bearer token, and an optional model name sent in the request.
inline constexpr const char* kTranscriptionServerURLKey = "TRANSCRIPTION_SERVER_URL";
inline constexpr const char* kTranscriptionServerKeyKey = "TRANSCRIPTION_SERVER_KEY";
inline constexpr const char* kTranscriptionServerModelKey = "TRANSCRIPTION_SERVER_MODEL";

struct SpeechEndpoints {
    std::string openRouter = "https://openrouter.ai";
    std::string gemini = "https://generativelanguage.googleapis.com";
    std::string sonioxREST = "https://api.soniox.com";
    std::string sonioxRealtime = "wss://stt-rt.soniox.com";
    std::optional<std::string> xfyun;  // absent: each engine's own host
    std::optional<std::string> transcriptionServer;  // absent: not configured

    static SpeechEndpoints fromConfig(const Config& config);

    std::string openRouterURL() const { return openRouter + "/api/v1/audio/transcriptions"; }
    std::string openRouterKeyURL() const { return openRouter + "/api/v1/key"; }
    std::string geminiURL() const { return gemini + "/v1beta/interactions"; }
    // Nothing when the model id cannot form a URL path segment.
    std::optional<std::string> geminiModelURL(const std::string& model) const;
    std::string sonioxModelsURL() const { return sonioxREST + "/v1/models"; }
    std::string sonioxWebSocketURL() const;
    // ".../v1/audio/transcriptions" under the server's address; an address that already names
    // that path (or ends in "/v1") is completed rather than repeated. Nothing when unset.
    std::optional<std::string> transcriptionServerURL() const;
};

}  // namespace murmurly::speech
