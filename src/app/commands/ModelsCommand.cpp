// `murmurly models`: the catalog, one model a line — its id, its service, whether what it needs
// is present (the key, the offline model's files, the server's address), and its title. The model
// in use is marked with "*".

#include <ostream>

#include "app/Commands.h"
#include "settings/Config.h"
#include "speech/ModelCatalog.h"
#include "speech/PocketSphinxDecoder.h"
#include "speech/SpeechEndpoints.h"

namespace murmurly::app {

namespace {

std::string readiness(const Config& config, speech::Provider provider) {
    switch (provider) {
        case speech::Provider::openRouter: return config.apiKey() ? "key present" : "no key (OPENROUTER_API_KEY)";
        case speech::Provider::gemini: return config.geminiKey() ? "key present" : "no key (GEMINI_API_KEY)";
        case speech::Provider::soniox: return config.sonioxKey() ? "key present" : "no key (SONIOX_API_KEY)";
        case speech::Provider::xfyun:
            return config.xfyunCredentials() ? "credentials present"
                                             : "no credentials (XFYUN_APP_ID, XFYUN_API_KEY, XFYUN_API_SECRET)";
        case speech::Provider::offline:
            if (auto missing = speech::PocketSphinxDecoder::checkModel(speech::PocketSphinxDecoder::kDefaultModelDirectory)) {
                return "model files missing or damaged (install " +
                       std::string(speech::PocketSphinxDecoder::kModelPackage) + ")";
            }
            return "model files present, no key needed";
        case speech::Provider::server:
            return speech::SpeechEndpoints::fromConfig(config).transcriptionServer
                       ? "server set"
                       : std::string("no server (") + speech::kTranscriptionServerURLKey + ")";
    }
    return "";
}

}  // namespace

int runModels(const std::vector<std::string>& args, CommandIO& io) {
    if (!args.empty()) {
        io.err << "usage: murmurly models\n";
        return 2;
    }
    if (!Config::hasShared()) Config::installShared(std::make_unique<Config>(Config::Options{}));
    const Config& config = Config::shared();
    const std::string current = config.model();
    bool listed = false;
    for (const auto& model : speech::ModelCatalog::choices()) {
        const auto provider = speech::providerFor(model.id);
        const bool inUse = model.id == current;
        listed = listed || inUse;
        io.out << (inUse ? "* " : "  ") << model.id << "\t" << speech::providerName(provider) << "\t"
               << readiness(config, provider) << "\t" << model.title << "\n";
    }
    if (!listed) {
        const auto provider = speech::providerFor(current);
        io.out << "* " << current << "\t" << speech::providerName(provider) << "\t" << readiness(config, provider)
               << "\t(custom model)\n";
    }
    return 0;
}

}  // namespace murmurly::app
