#pragma once
// Transcription of a finished clip file: read, enhance, then hand it to the engine the model id
// names (Soniox, iFlytek, the offline engine, the user's own server, the hosted service, Gemini
// or OpenRouter). The completion runs exactly
// once, on the main queue, with the transcript or an error carrying a ready-to-show message.
// Also the settings window's key checks.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/HttpClient.h"
#include "platform/WebSocket.h"
#include "settings/Config.h"
#include "speech/ModelCatalog.h"
#include "speech/OfflineEngine.h"
#include "speech/SonioxSocket.h"
#include "speech/SpeechEndpoints.h"
#include "speech/Transcriber.h"
#include "speech/XfyunTranscriber.h"

namespace murmurly::speech {

class FileTranscription : public Transcriber {
public:
    using Completion = Transcriber::Completion;

    struct Enhanced {
        std::string data;
        std::string note;
    };
    // What the hosted service needs for a file (carried by the hosted-service client).
    struct HostedFile {
        std::string wav;
        std::string model;
        std::vector<std::string> terms;
        bool smart = true;
    };

    struct Dependencies {
        Config& config;
        Executor& executor;
        platform::HttpClient& http;
        platform::WebSocketClient& sockets;
        LogFn log;  // the app log (Config::log)
        // Seams; left empty they are AudioEnhance::enhance and Glossary::terms (when the shared
        // settings store is installed).
        std::function<Enhanced(std::string wav)> enhance;
        std::function<std::vector<std::string>()> glossaryTerms;
        // The hosted service's part, filled in by its client; empty: never hosted.
        std::function<bool(const std::string& model)> hostedCovers;  // Pro::covers
        std::function<void(HostedFile, Completion)> hostedTranscribe;
        std::function<std::shared_ptr<SonioxSocket>(const std::string& model)> hostedSonioxSocket;
    };

    // The key the transcriber hands over when the hosted service carries a Soniox stream.
    static constexpr const char* kHostedSonioxProduct = "ejwcvcyo-njn";

    explicit FileTranscription(Dependencies deps);

    // With the configured model. Reads and conditions the clip on the calling thread.
    void transcribe(const std::filesystem::path& fileURL, Completion completion);
    void transcribe(const std::filesystem::path& fileURL, const std::string& model, Completion completion);
    // The two halves of the above, for callers that keep the disk and the audio work off the
    // main thread: prepare() on any thread (an empty clip is an error), then transcribePrepared()
    // on the main queue with the conditioned WAV.
    Result<Enhanced> prepare(std::string wav) const;
    void transcribePrepared(std::string wav, const std::string& model, Completion completion);

    // Transcriber: the configured model.
    Result<PreparedClip> prepareClip(std::string wav) const override;
    void transcribe(PreparedClip clip, Completion completion) override;
    // The Soniox branch, on its own (the enhanced WAV).
    void transcribeWithSoniox(std::string wav, const std::string& model, Completion completion);

    // The offline engine; unset, the process's shared one (loaded only when an offline model is used).
    void setOfflineEngine(std::shared_ptr<OfflineEngine> engine) { offline_ = std::move(engine); }
    OfflineEngine& offlineEngine();
    // The model name sent to the user's server for `model` ("server/NAME"): the
    // TRANSCRIPTION_SERVER_MODEL setting, else NAME, else "whisper-1".
    static std::string serverModelName(const Config& config, const std::string& model);

    // The iFlytek dictation in progress, if any (kept for its duration).
    std::shared_ptr<XfyunTranscriber> xfyunTranscriber() const { return *xfyunTranscriber_; }

    // Key checks: `show` receives each text to display, on the main queue ("Checking…" first when
    // a request goes out, then the verdict).
    using Show = std::function<void(const std::string&)>;
    void checkSonioxKey(const std::string& model, Show show);
    void checkGeminiKey(const std::string& model, Show show);
    // OpenRouter answers "/api/v1/key" with the key's own record when it knows the key.
    void checkOpenRouterKey(Show show);
    void checkXfyunCredentials(const XfyunCredentials& credentials, XfyunEngine engine, Show show);

private:
    static void deliver(Queue& main, Completion& completion, Result<std::string> result);
    void deliver(Completion& completion, Result<std::string> result) { deliver(deps_.executor.main(), completion, std::move(result)); }
    std::vector<std::string> terms() const;
    void log(const std::string& line) const;

    void transcribeWithServer(std::string wav, const std::string& model, Completion completion);

    Dependencies deps_;
    std::shared_ptr<OfflineEngine> offline_;
    // Shared with the completion, which may outlive this object.
    std::shared_ptr<std::shared_ptr<XfyunTranscriber>> xfyunTranscriber_ =
        std::make_shared<std::shared_ptr<XfyunTranscriber>>();
};

}  // namespace murmurly::speech
