#include "speech/FileTranscription.h"

#include "base/Files.h"
#include "base/Json.h"
#include "speech/SonioxTranscriber.h"
#include "speech/TranscriptionRequests.h"
#include "audio/AudioEnhance.h"
#include "text/Glossary.h"

namespace murmurly::speech {

namespace {

constexpr const char* kNoXfyunCredentials =
    "No iFlytek credentials. Add XFYUN_APP_ID, XFYUN_API_KEY and XFYUN_API_SECRET in Settings";
constexpr const char* kNotXfyunPCM = "Recording isn't 16 kHz mono PCM, which iFlytek requires";
constexpr const char* kEmptyRecording = "The recording is empty";
constexpr const char* kDefaultServerModelName = "whisper-1";

}  // namespace

FileTranscription::FileTranscription(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.enhance) {
        deps_.enhance = [](std::string wav) {
            AudioEnhance::Outcome outcome = AudioEnhance::enhance(wav);
            if (!outcome.changed) return Enhanced{std::move(wav), std::move(outcome.note)};
            return Enhanced{std::move(outcome.data), std::move(outcome.note)};
        };
    }
    if (!deps_.glossaryTerms) {
        deps_.glossaryTerms = [] {
            return Config::hasShared() ? Glossary::terms() : std::vector<std::string>{};
        };
    }
}

void FileTranscription::log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
}

std::vector<std::string> FileTranscription::terms() const {
    return deps_.glossaryTerms ? deps_.glossaryTerms() : std::vector<std::string>{};
}

void FileTranscription::deliver(Queue& main, Completion& completion, Result<std::string> result) {
    // Posted even when already on the main queue: a caller never sees its completion run inside
    // its own call.
    main.post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

void FileTranscription::transcribe(const std::filesystem::path& fileURL, Completion completion) {
    transcribe(fileURL, deps_.config.model(), std::move(completion));
}

void FileTranscription::transcribe(const std::filesystem::path& fileURL, const std::string& model,
                                   Completion completion) {
    auto read = files::readFile(fileURL);
    if (!read) {
        deliver(completion, Error{read.message()});
        return;
    }
    auto prepared = prepare(std::move(*read));
    if (!prepared) {
        deliver(completion, prepared.error());
        return;
    }
    log("Audio: " + prepared->note);
    transcribePrepared(std::move(prepared->data), model, std::move(completion));
}

Result<FileTranscription::Enhanced> FileTranscription::prepare(std::string wav) const {
    // An empty clip is never sent anywhere.
    if (wav.empty()) return Error{kEmptyRecording};
    if (!deps_.enhance) return Enhanced{std::move(wav), "not conditioned"};
    return deps_.enhance(std::move(wav));
}

void FileTranscription::transcribe(PreparedClip clip, Completion completion) {
    transcribePrepared(std::move(clip.wav), deps_.config.model(), std::move(completion));
}

Result<PreparedClip> FileTranscription::prepareClip(std::string wav) const {
    auto prepared = prepare(std::move(wav));
    if (!prepared) return prepared.error();
    return PreparedClip{std::move(prepared->data), std::move(prepared->note)};
}

OfflineEngine& FileTranscription::offlineEngine() {
    if (!offline_) offline_ = OfflineEngine::shared(deps_.executor);
    return *offline_;
}

std::string FileTranscription::serverModelName(const Config& config, const std::string& model) {
    if (auto named = config.text(kTranscriptionServerModelKey)) return *named;
    std::string name = model.starts_with(kServerModelPrefix) ? model.substr(std::string_view(kServerModelPrefix).size())
                                                             : model;
    return name.empty() ? std::string(kDefaultServerModelName) : name;
}

void FileTranscription::transcribeWithServer(std::string wav, const std::string& model, Completion completion) {
    TranscriptionSettings settings;
    settings.url = SpeechEndpoints::fromConfig(deps_.config).transcriptionServerURL().value_or("");
    settings.model = serverModelName(deps_.config, model);
    settings.apiKey = deps_.config.envFirst(kTranscriptionServerKeyKey);
    auto request = serverRequest(wav, settings);
    wav.clear();
    wav.shrink_to_fit();
    if (!request) {
        deliver(completion, Error{request.message()});
        return;
    }
    log("Transcribing on your own server (" + settings.model + ")");
    deps_.http.send(std::move(*request), deps_.executor.main(),
                    [completion = std::move(completion)](Result<platform::HttpResponse> reply) {
                        completion(handleTranscriptionReply(
                            reply, kServerName, [](const json::Json& j) { return openRouterTranscript(j); }));
                    });
}

void FileTranscription::transcribePrepared(std::string wav, const std::string& model, Completion completion) {
    const Provider provider = providerFor(model);
    if (provider == Provider::offline) {
        // Nothing leaves the computer; the engine posts the completion to the main queue.
        offlineEngine().transcribe(std::move(wav), terms(), std::move(completion));
        return;
    }
    if (provider == Provider::server) {
        transcribeWithServer(std::move(wav), model, std::move(completion));
        return;
    }
    if (provider == Provider::soniox) {
        transcribeWithSoniox(std::move(wav), model, std::move(completion));
        return;
    }
    if (provider == Provider::xfyun) {
        auto credentials = deps_.config.xfyunCredentials();
        if (!credentials) {
            deliver(completion, Error{kNoXfyunCredentials});
            return;
        }
        auto engine = Xfyun::engine(model);
        if (!engine) {
            deliver(completion, Error{"\xE2\x80\x9C" + model + "\xE2\x80\x9D isn't an iFlytek model \xE2\x80\x94 use "
                                                               "xfyun-zh or xfyun-mul"});
            return;
        }
        auto pcm = Xfyun::pcm(wav);
        if (!pcm) {
            deliver(completion, Error{kNotXfyunPCM});
            return;
        }
        wav.clear();
        XfyunTranscriber::Options options;
        options.credentials = *credentials;
        options.engine = *engine;
        options.frameIntervalMs = deps_.config.xfyunFrameIntervalMs();
        options.client = &deps_.sockets;
        options.baseURL = SpeechEndpoints::fromConfig(deps_.config).xfyun;
        options.log = deps_.log;
        auto transcriber = XfyunTranscriber::make(deps_.executor, std::move(options));
        *xfyunTranscriber_ = transcriber;
        Queue* main = &deps_.executor.main();
        std::weak_ptr<XfyunTranscriber> weak = transcriber;
        transcriber->transcribe(std::move(*pcm), terms(), XfyunTranscriber::kDefaultTimeout,
                                [slot = xfyunTranscriber_, main, weak, completion = std::move(completion)](
                                    Result<std::string> result) mutable {
                                    main->post([slot, weak, completion = std::move(completion),
                                                result = std::move(result)]() mutable {
                                        if (*slot == weak.lock()) slot->reset();
                                        completion(std::move(result));
                                    });
                                });
        return;
    }

    if (deps_.hostedCovers && deps_.hostedTranscribe && deps_.hostedCovers(model)) {
        log("Transcribing on Murmurly Pro (" + model + ")");
        deps_.hostedTranscribe(HostedFile{std::move(wav), model, terms(), deps_.config.cleanup()},
                               [main = &deps_.executor.main(), completion = std::move(completion)](
                                   Result<std::string> result) mutable { deliver(*main, completion, std::move(result)); });
        return;
    }

    const SpeechEndpoints endpoints = SpeechEndpoints::fromConfig(deps_.config);
    TranscriptionSettings settings;
    settings.model = model;
    settings.cleanup = deps_.config.cleanup();
    Result<platform::HttpRequest> request = Error{""};
    if (provider == Provider::gemini) {
        settings.url = endpoints.geminiURL();
        settings.apiKey = deps_.config.geminiKey();
        request = geminiRequest(wav, settings, terms(), deps_.log);
    } else {
        settings.url = endpoints.openRouterURL();
        settings.apiKey = deps_.config.apiKey();
        request = openRouterRequest(wav, settings, terms(), deps_.log);
    }
    wav.clear();
    wav.shrink_to_fit();
    if (!request) {
        deliver(completion, Error{request.message()});
        return;
    }
    LogFn logFn = deps_.log;
    deps_.http.send(std::move(*request), deps_.executor.main(),
                    [provider, logFn, completion = std::move(completion)](Result<platform::HttpResponse> reply) {
                        TranscriptParser parser;
                        if (provider == Provider::gemini) {
                            parser = [logFn](const json::Json& j) { return geminiTranscript(j, logFn); };
                        } else {
                            parser = [](const json::Json& j) { return openRouterTranscript(j); };
                        }
                        completion(handleTranscriptionReply(reply, providerName(provider), parser));
                    });
}

void FileTranscription::transcribeWithSoniox(std::string wav, const std::string& model, Completion completion) {
    SonioxTranscriber::Options options;
    options.model = model;
    options.log = deps_.log;
    bool pcm = false;
    if (deps_.hostedCovers && deps_.hostedSonioxSocket && deps_.hostedCovers(model)) {
        options.socket = deps_.hostedSonioxSocket(model);
        options.key = kHostedSonioxProduct;
        pcm = true;
    } else {
        auto key = deps_.config.sonioxKey();
        if (!key) {
            deliver(completion, Error{Soniox::kNoKey});
            return;
        }
        options.key = *key;
        options.client = &deps_.sockets;
        options.endpoint = SpeechEndpoints::fromConfig(deps_.config).sonioxWebSocketURL();
    }
    std::shared_ptr<SonioxSocket> socket = options.socket;
    auto transcriber = SonioxTranscriber::make(deps_.executor, std::move(options));
    Queue* main = &deps_.executor.main();
    transcriber->transcribe(std::move(wav), terms(), SonioxTranscriber::kFileTimeout, pcm,
                            [main, socket, completion = std::move(completion)](Result<std::string> result) mutable {
                                // A relay that refused or dropped the work knows why; "connection
                                // ended" would send the user looking at the wrong thing.
                                if (!result.ok() && socket) {
                                    if (auto why = socket->failureMessage()) result = Error{*why};
                                }
                                main->post([completion = std::move(completion), result = std::move(result)]() mutable {
                                    completion(std::move(result));
                                });
                            });
}

// --- key checks ----------------------------------------------------------------------------

void FileTranscription::checkSonioxKey(const std::string& model, Show show) {
    auto key = deps_.config.sonioxKey();
    if (!key) {
        show("Add a key first.");
        return;
    }
    show("Checking\xE2\x80\xA6");
    platform::HttpRequest request;
    request.url = SpeechEndpoints::fromConfig(deps_.config).sonioxModelsURL();
    request.headers.push_back({"Authorization", "Bearer " + *key});
    deps_.http.send(std::move(request), deps_.executor.main(),
                    [model, show = std::move(show)](Result<platform::HttpResponse> reply) {
                        if (!reply) {
                            show("Couldn't reach Soniox \xE2\x80\x94 try again.");
                            return;
                        }
                        if (reply->status != 200) {
                            show("Soniox rejected the check (HTTP " + std::to_string(reply->status) +
                                 ") \xE2\x80\x94 check your key.");
                            return;
                        }
                        auto parsed = json::parse(reply->body);
                        if (parsed && parsed->is_object()) {
                            if (const json::Json* models = json::getArray(*parsed, "models")) {
                                for (const auto& m : *models) {
                                    if (m.is_object() && json::getString(m, "id") == model) {
                                        show("\xE2\x9C\x93 Valid \xE2\x80\x94 " + model + " is available.");
                                        return;
                                    }
                                }
                            }
                        }
                        show("This Soniox model isn't available to this key.");
                    });
}

void FileTranscription::checkGeminiKey(const std::string& model, Show show) {
    auto key = deps_.config.geminiKey();
    if (!key) {
        show("Add a key first.");
        return;
    }
    auto url = SpeechEndpoints::fromConfig(deps_.config).geminiModelURL(model);
    if (!url) {
        show("\xE2\x80\x9C" + model + "\xE2\x80\x9D isn't a usable model name.");
        return;
    }
    show("Checking\xE2\x80\xA6");
    platform::HttpRequest request;
    request.url = *url;
    request.headers.push_back({"x-goog-api-key", *key});
    deps_.http.send(std::move(request), deps_.executor.main(),
                    [show = std::move(show)](Result<platform::HttpResponse> reply) {
                        if (!reply) {
                            show("Couldn't reach Google \xE2\x80\x94 " + reply.message());
                            return;
                        }
                        const std::string status = std::to_string(reply->status);
                        auto parsed = json::parse(reply->body);
                        if (parsed && parsed->is_object()) {
                            if (auto name = json::getString(*parsed, "displayName")) {
                                show("\xE2\x9C\x93 Valid \xE2\x80\x94 " + *name + " answers to this key.");
                                return;
                            }
                            if (const json::Json* error = json::getObject(*parsed, "error")) {
                                auto message = json::getString(*error, "message");
                                show("\xE2\x9C\x95 " + (message ? *message : "rejected (HTTP " + status + ")"));
                                return;
                            }
                        }
                        show("Unexpected reply (HTTP " + status + ").");
                    });
}

void FileTranscription::checkOpenRouterKey(Show show) {
    auto key = deps_.config.apiKey();
    if (!key) {
        show("Add a key first.");
        return;
    }
    show("Checking\xE2\x80\xA6");
    platform::HttpRequest request;
    request.url = SpeechEndpoints::fromConfig(deps_.config).openRouterKeyURL();
    request.headers.push_back({"Authorization", "Bearer " + *key});
    request.timeout = std::chrono::seconds(20);
    deps_.http.send(std::move(request), deps_.executor.main(), [show = std::move(show)](Result<platform::HttpResponse> reply) {
        if (!reply) {
            show("Couldn't reach OpenRouter \xE2\x80\x94 try again.");
            return;
        }
        if (reply->status != 200) {
            show("OpenRouter rejected the key (HTTP " + std::to_string(reply->status) + ") \xE2\x80\x94 check your key.");
            return;
        }
        show("\xE2\x9C\x93 Valid \xE2\x80\x94 OpenRouter accepts this key.");
    });
}

void FileTranscription::checkXfyunCredentials(const XfyunCredentials& credentials, XfyunEngine engine, Show show) {
    show("Checking\xE2\x80\xA6");
    XfyunTranscriber::Options options;
    options.credentials = credentials;
    options.engine = engine;
    options.frameIntervalMs = deps_.config.xfyunFrameIntervalMs();
    options.client = &deps_.sockets;
    options.baseURL = SpeechEndpoints::fromConfig(deps_.config).xfyun;
    options.log = deps_.log;
    auto transcriber = XfyunTranscriber::make(deps_.executor, std::move(options));
    // Half a second of silence: enough for the service to answer, nothing to recognise.
    std::string silence(16000, '\0');
    Queue* main = &deps_.executor.main();
    const std::string raw = Xfyun::rawValue(engine);
    transcriber->transcribe(std::move(silence), {}, XfyunTranscriber::kDefaultTimeout,
                            [main, raw, show = std::move(show)](Result<std::string> result) {
                                std::string text;
                                if (result.ok() || result.message() == XfyunTranscriber::kHeardNothing) {
                                    text = "\xE2\x9C\x93 Valid \xE2\x80\x94 " + raw + " answers to these credentials.";
                                } else {
                                    text = "\xE2\x9C\x95 " + result.message();
                                }
                                main->post([show, text] { show(text); });
                            });
}

}  // namespace murmurly::speech
