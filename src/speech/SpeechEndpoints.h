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

struct SpeechEndpoints {
    std::string openRouter = "https://openrouter.ai";
    std::string gemini = "https://generativelanguage.googleapis.com";
    std::string sonioxREST = "https://api.soniox.com";
    std::string sonioxRealtime = "wss://stt-rt.soniox.com";
    std::optional<std::string> xfyun;  // absent: each engine's own host

    static SpeechEndpoints fromConfig(const Config& config);

    std::string openRouterURL() const { return openRouter + "/api/v1/audio/transcriptions"; }
    std::string openRouterKeyURL() const { return openRouter + "/api/v1/key"; }
    std::string geminiURL() const { return gemini + "/v1beta/interactions"; }
    // Nothing when the model id cannot form a URL path segment.
    std::optional<std::string> geminiModelURL(const std::string& model) const;
    std::string sonioxModelsURL() const { return sonioxREST + "/v1/models"; }
    std::string sonioxWebSocketURL() const;
};

}  // namespace murmurly::speech
