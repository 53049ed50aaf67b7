#include "ui/settings/TranscriptionKeyCheck.h"

namespace murmurly::ui {

void TranscriptionKeyCheck::check(speech::Provider provider, const std::string& model, Show show) {
    switch (provider) {
        case speech::Provider::soniox: transcription_.checkSonioxKey(model, std::move(show)); return;
        case speech::Provider::gemini: transcription_.checkGeminiKey(model, std::move(show)); return;
        case speech::Provider::openRouter: transcription_.checkOpenRouterKey(std::move(show)); return;
        case speech::Provider::xfyun: {
            auto credentials = config_.xfyunCredentials();
            if (!credentials) {
                show("Add the App ID, the API key and the API secret first.");
                return;
            }
            const auto engine = model == "xfyun-mul" ? speech::XfyunEngine::mul : speech::XfyunEngine::zh;
            transcription_.checkXfyunCredentials(*credentials, engine, std::move(show));
            return;
        }
        case speech::Provider::offline:
        case speech::Provider::server: show("Nothing to check: this model needs no key."); return;
    }
}

}  // namespace murmurly::ui
