#include "app/ModelChoice.h"

#include "hosted/Pro.h"

#include "speech/ModelCatalog.h"
#include "speech/SpeechEndpoints.h"

namespace murmurly {

ModelChoice ModelChoice::current(const Config& config, const HostedCoverage* hosted) {
    ModelChoice m;
    m.modelId = config.model();
    const auto provider = speech::providerFor(m.modelId);
    m.providerName = speech::providerName(provider);
    switch (provider) {
        case speech::Provider::openRouter: m.key = config.apiKey(); break;
        case speech::Provider::gemini: m.key = config.geminiKey(); break;
        case speech::Provider::soniox:
            m.key = config.sonioxKey();
            m.streaming = true;
            break;
        case speech::Provider::xfyun:
            if (config.xfyunCredentials()) m.key = config.xfyunCredentials()->apiKey;
            break;
        case speech::Provider::offline:
            m.needsKey = false;
            m.onDevice = true;
            // PocketSphinx decodes incrementally: the recording is decoded while the user speaks.
            m.streaming = true;
            break;
        case speech::Provider::server:
            m.needsKey = false;
            m.key = config.envFirst(speech::kTranscriptionServerKeyKey);
            break;
    }
    if (hosted && hosted->covers(m.modelId)) {
        m.key = Pro::kKey;
        m.hosted = true;
    }
    return m;
}

}  // namespace murmurly
