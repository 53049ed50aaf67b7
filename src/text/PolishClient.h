#pragma once
// The rewrite as a service: sends a transcript to the OpenRouter chat-completions endpoint (or
// hands it to the hosted service when the key is the hosted marker), reads the reply on the main
// queue, runs the guard and completes — once, never inside the call — with the text to use and
// the note for the log.

#include <functional>
#include <optional>
#include <string>

#include "platform/HttpClient.h"
#include "text/Polish.h"
#include "text/PolishService.h"
#include "text/STERewrite.h"

namespace murmurly {

class PolishClient : public PolishService {
public:
    using HostedCompletion = std::function<void(std::optional<std::string> answer, std::optional<std::string> error)>;
    using Hosted = std::function<void(Polish::HostedRequest, HostedCompletion)>;

    struct Options {
        platform::HttpClient& http;
        Queue& main;
        // The OpenRouter API base URL ("https://openrouter.ai"), read at each request.
        std::function<std::string()> openRouterBase;
    };

    explicit PolishClient(Options options) : o_(std::move(options)) {}

    // Installed by the hosted-service client; while empty the hosted key is refused with a note.
    Hosted hosted;

    bool shouldRewrite(std::string_view transcript) override { return Polish::shouldRewrite(transcript); }
    // The automatic polish: light strength, transcripts of fewer than 4 words come back untouched.
    void apply(PolishRequest request, Completion completion) override;
    // Polish by hand of the last transcript (the caller sets the timeout, Polish::kOnDemandTimeout).
    void applyOnDemand(PolishRequest request, Polish::Strength strength, Completion completion);

    // The rewrite into Simplified Technical English; completes once, posted, with the rewrite or
    // none and the note. The hosted service does not run it.
    using STECompletion = std::function<void(STEOutcome)>;
    void steRewrite(STERequest request, STECompletion completion);

private:
    void run(PolishRequest request, Polish::Strength strength, Completion completion);
    void completeLater(PolishOutcome outcome, Completion completion);

    Options o_;
};

}  // namespace murmurly
