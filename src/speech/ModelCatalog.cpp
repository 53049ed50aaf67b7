#include "speech/ModelCatalog.h"

#include "settings/Config.h"

namespace murmurly::speech {

static_assert(std::string_view(kOfflineModel) == OFFLINE_MODEL, "the settings' offline default is this engine");

bool isSonioxModel(std::string_view model) { return model.starts_with("stt-rt-"); }
bool isGeminiModel(std::string_view model) { return model.starts_with("gemini-"); }
bool isXfyunModel(std::string_view model) { return model.starts_with("xfyun-"); }
bool isOfflineModel(std::string_view model) { return model.starts_with(kOfflineModelPrefix); }
bool isServerModel(std::string_view model) { return model.starts_with(kServerModelPrefix); }

Provider providerFor(std::string_view model) {
    if (isSonioxModel(model)) return Provider::soniox;
    if (isGeminiModel(model)) return Provider::gemini;
    if (isXfyunModel(model)) return Provider::xfyun;
    if (isOfflineModel(model)) return Provider::offline;
    if (isServerModel(model)) return Provider::server;
    return Provider::openRouter;
}

const char* providerName(Provider provider) {
    switch (provider) {
        case Provider::openRouter: return "OpenRouter";
        case Provider::gemini: return "Gemini";
        case Provider::xfyun: return "iFlytek";
        case Provider::soniox: return "Soniox";
        case Provider::offline: return "Offline";
        case Provider::server: return "Self-hosted";
    }
    return "OpenRouter";
}

namespace ModelCatalog {

const std::vector<TranscriptionModel>& choices() {
    static const std::vector<TranscriptionModel> list = {
        {"stt-rt-v5", "Soniox v5", "English, Chinese, and mixed-language dictation. Uses your Soniox key."},
        {"gemini-3.5-transcribe", "Gemini 3.5 Transcribe",
         "Multilingual dictation with built-in Smart cleanup. Uses your Google Gemini key."},
        {"xfyun-zh", "iFlytek \xC2\xB7 Chinese", "Chinese dictation, up to 60 seconds. Uses your iFlytek credentials."},
        {"xfyun-mul", "iFlytek \xC2\xB7 Multilingual",
         "Multilingual dictation, up to 60 seconds. Uses your iFlytek credentials."},
        {"openai/gpt-transcribe", "OpenAI GPT Transcribe", "Uses your OpenRouter key."},
        {"microsoft/mai-transcribe-1.5", "Microsoft MAI Transcribe 1.5", "Uses your OpenRouter key."},
        {"openai/gpt-4o-transcribe", "OpenAI GPT-4o Transcribe", "Uses your OpenRouter key."},
        {"openai/gpt-4o-mini-transcribe", "OpenAI GPT-4o Mini Transcribe", "Uses your OpenRouter key."},
        {"openai/whisper-1", "OpenAI Whisper", "Uses your OpenRouter key."},
        {"mistralai/voxtral-mini-transcribe", "Mistral Voxtral Mini", "Uses your OpenRouter key."},
        {kOfflineModel, "PocketSphinx \xC2\xB7 English", "Offline \xC2\xB7 English \xC2\xB7 on this computer"},
        {kServerModel, "Your own server",
         "An OpenAI-compatible transcription server you run (TRANSCRIPTION_SERVER_URL). Audio goes only there."},
    };
    return list;
}

const std::vector<std::string>& suggestedModels() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& m : choices()) out.push_back(m.id);
        return out;
    }();
    return ids;
}

static const TranscriptionModel* find(std::string_view model) {
    for (const auto& m : choices()) {
        if (m.id == model) return &m;
    }
    return nullptr;
}

std::string title(std::string_view model) {
    if (const auto* m = find(model)) return m->title;
    return std::string(model);
}

std::string detail(std::string_view model) {
    if (const auto* m = find(model)) return m->detail;
    return kCustomDetail;
}

}  // namespace ModelCatalog

}  // namespace murmurly::speech
