#include "speech/SpeechEndpoints.h"

#include "speech/Soniox.h"

namespace murmurly::speech {

namespace {

void override(const Config& config, const char* key, std::string& slot) {
    if (auto value = config.text(key)) {
        std::string base = *value;
        while (!base.empty() && base.back() == '/') base.pop_back();
        if (!base.empty()) slot = std::move(base);
    }
}

bool isPathCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    return allowed.find(c) != std::string_view::npos;
}

}  // namespace

SpeechEndpoints SpeechEndpoints::fromConfig(const Config& config) {
    SpeechEndpoints e;
    override(config, kOpenRouterBaseURLKey, e.openRouter);
    override(config, kGeminiBaseURLKey, e.gemini);
    override(config, kSonioxBaseURLKey, e.sonioxREST);
    override(config, kSonioxWebSocketURLKey, e.sonioxRealtime);
    std::string xfyun;
    override(config, kXfyunBaseURLKey, xfyun);
    if (!xfyun.empty()) e.xfyun = xfyun;
    std::string server;
    override(config, kTranscriptionServerURLKey, server);
    if (!server.empty()) e.transcriptionServer = server;
    return e;
}

std::optional<std::string> SpeechEndpoints::geminiModelURL(const std::string& model) const {
    if (model.empty()) return std::nullopt;
    for (char c : model) {
        if (!isPathCharacter(c)) return std::nullopt;
    }
    return gemini + "/v1beta/models/" + model;
}

std::optional<std::string> SpeechEndpoints::transcriptionServerURL() const {
    if (!transcriptionServer) return std::nullopt;
    static constexpr std::string_view path = "/v1/audio/transcriptions";
    const std::string& base = *transcriptionServer;
    if (base.ends_with(path)) return base;
    if (base.ends_with("/v1")) return base + "/audio/transcriptions";
    return base + std::string(path);
}

std::string SpeechEndpoints::sonioxWebSocketURL() const {
    // An override that already names the real-time path is taken as it is.
    if (sonioxRealtime.ends_with(Soniox::kRealtimePath)) return sonioxRealtime;
    return sonioxRealtime + Soniox::kRealtimePath;
}

}  // namespace murmurly::speech
