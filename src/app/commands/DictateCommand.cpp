// `murmurly dictate FILE.wav [--copy]`: the text side of a dictation on a recorded clip — the
// configured engine, the phantom test, cleanup, Polish when configured, the rules, the spacing and
// the history entry — and the final text on standard output. For scripts, and for checking a setup
// without a microphone. The clip is the caller's: it is neither deleted nor kept.
//
// Exit status: 0 with the text, 1 when the engine failed (its message on standard error), 2 on bad
// usage, 3 when the clip held no speech.

#include <ostream>

#include "app/Commands.h"
#include "app/TranscriptPipeline.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "speech/FileTranscription.h"
#include "speech/SpeechEndpoints.h"
#include "text/PolishClient.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly::app {

namespace {

constexpr int kNoSpeech = 3;

// What the app would show in the HUD goes to standard error; there is no pill to set.
class ConsolePresenter : public DictationPresenter {
public:
    explicit ConsolePresenter(std::ostream& err) : err_(err) {}
    void setPillState(platform::PillState) override {}
    void setPolishing(bool) override {}
    using DictationPresenter::showHUD;
    void showHUD(const std::string& text, std::optional<double>) override { err_ << text << "\n"; }
    void hideHUD() override {}
    void playSound(platform::Sound) override {}

private:
    std::ostream& err_;
};

// The final text is the delivery: printed, whether it was for the field or for review (pipe it to
// a clipboard tool to copy it).
class StandardOutputDelivery : public TranscriptDelivery {
public:
    explicit StandardOutputDelivery(std::ostream& out) : out_(out) {}
    void pasteText(const std::string& text, std::function<bool()>, std::function<void()>) override { print(text); }
    void putOnClipboard(const std::string& text) override { print(text); }
    void abandonPaste() override {}

private:
    void print(const std::string& text) {
        out_ << text << "\n";
        out_.flush();
    }
    std::ostream& out_;
};

// A command-line run has no recording, live session or indicators to return to idle.
class CommandLineHost : public PipelineHost {
public:
    bool dictationSubmitted() const override { return false; }
    void clearLiveTyping() override {}
    void backToIdle() override {}
    void completeLiveDelivery(std::shared_ptr<LiveTypingSession>, const std::string&, bool,
                              const std::vector<ReplacementStore::Hit>&) override {}
};

}  // namespace

int runDictate(const std::vector<std::string>& args, CommandIO& io) {
    std::string file;
    bool copy = false;
    for (const auto& arg : args) {
        if (arg == "--copy") {
            copy = true;
        } else if (file.empty() && !arg.empty() && arg[0] != '-') {
            file = arg;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        io.err << "usage: murmurly dictate FILE.wav [--copy]\n";
        return 2;
    }
    auto runtime = startNetworkCommand("dictate", io);
    if (!runtime) return 1;
    Executor& executor = runtime->executor();
    Config& config = Config::shared();
    const LogFn log = [&config](const std::string& line) { config.log(line); };

    HistoryStore::Options historyOptions;
    historyOptions.file = config.historyURL();
    historyOptions.log = log;
    historyOptions.saveQueue = executor.makeSerialQueue("hushnote.history");
    historyOptions.mainQueue = &executor.main();
    HistoryStore history(std::move(historyOptions));
    speech::FileTranscription transcription(
        {config, executor, runtime->http(), runtime->sockets(), log, {}, {}, {}, {}, {}});
    PolishClient polish({runtime->http(), executor.main(),
                         [&config] { return speech::SpeechEndpoints::fromConfig(config).openRouter; }});
    ConsolePresenter presenter(io.err);
    StandardOutputDelivery delivery(io.out);
    FailedClipKeeper failedClips;
    LastTranscript last;
    auto pipeline = TranscriptPipeline::make({executor, config, transcription, polish, ReplacementStore::shared(),
                                              VocabularyStore::shared(), history, delivery, presenter, failedClips,
                                              last, log});
    auto host = std::make_shared<CommandLineHost>();

    FinishedDictation dictation;
    dictation.clip = file;
    dictation.copyOnly = copy;
    dictation.ownsClip = false;
    int code = 1;
    executor.main().post([&] {
        pipeline->run(std::move(dictation), host, [&](const PipelineOutcome& outcome) {
            using Kind = PipelineOutcome::Kind;
            code = outcome.kind == Kind::failed ? 1
                   : (outcome.kind == Kind::empty || outcome.kind == Kind::phantom) ? kNoSpeech
                                                                                     : 0;
            runtime->quit(code);
        });
    });
    runtime->run();
    history.waitForSaves();
    return code;
}

}  // namespace murmurly::app
