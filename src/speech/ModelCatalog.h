#pragma once
// Which speech service handles a model id, and the catalog shown in the model picker. The id
// alone decides: six families are recognised by prefix, everything else goes to OpenRouter.

#include <string>
#include <string_view>
#include <vector>

namespace murmurly::speech {

struct TranscriptionModel {
    std::string id;
    std::string title;
    std::string detail;
};

// offline: recognised on this computer (PocketSphinx); server: the user's own OpenAI-compatible
// transcription server.
enum class Provider { openRouter, gemini, xfyun, soniox, offline, server };

inline constexpr const char* kOfflineModelPrefix = "local/";
inline constexpr const char* kServerModelPrefix = "server/";
inline constexpr const char* kOfflineModel = "local/pocketsphinx-en-us";
inline constexpr const char* kServerModel = "server/whisper-1";

bool isSonioxModel(std::string_view model);
bool isGeminiModel(std::string_view model);
bool isXfyunModel(std::string_view model);
bool isOfflineModel(std::string_view model);
bool isServerModel(std::string_view model);

// First match wins: Soniox, Gemini, iFlytek, offline, server, else OpenRouter.
Provider providerFor(std::string_view model);
// "OpenRouter", "Gemini", "iFlytek", "Soniox", "Offline", "Self-hosted" (for log lines and messages).
const char* providerName(Provider provider);

namespace ModelCatalog {

const std::vector<TranscriptionModel>& choices();
// The catalog ids, in catalog order.
const std::vector<std::string>& suggestedModels();
// The catalog title; an id outside the catalog is its own title.
std::string title(std::string_view model);
// The catalog detail; a custom model gets kCustomDetail.
std::string detail(std::string_view model);

inline constexpr const char* kCustomDetail = "Custom model. Choose a transcription model that accepts audio.";

}  // namespace ModelCatalog

}  // namespace murmurly::speech
