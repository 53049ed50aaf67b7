#include "text/PolishClient.h"

#include <memory>

#include "base/Unicode.h"

namespace murmurly {

void PolishClient::apply(PolishRequest request, Completion completion) {
    if (!request.key || request.key->empty() || Polish::words(request.text).size() < 4) {
        std::string text = std::move(request.text);
        completeLater({std::move(text), std::nullopt}, std::move(completion));
        return;
    }
    run(std::move(request), Polish::Strength::light, std::move(completion));
}

void PolishClient::applyOnDemand(PolishRequest request, Polish::Strength strength, Completion completion) {
    if (!request.key || request.key->empty()) {
        std::string text = std::move(request.text);
        completeLater({std::move(text), std::nullopt}, std::move(completion));
        return;
    }
    run(std::move(request), strength, std::move(completion));
}

void PolishClient::completeLater(PolishOutcome outcome, Completion completion) {
    o_.main.post([outcome = std::move(outcome), completion = std::move(completion)]() mutable {
        completion(std::move(outcome));
    });
}

void PolishClient::run(PolishRequest request, Polish::Strength strength, Completion completion) {
    if (request.dictionary.size() > Polish::kDictionaryLimit) request.dictionary.resize(Polish::kDictionaryLimit);

    if (*request.key == Polish::kHostedKey) {
        if (!hosted) {
            std::string text = std::move(request.text);
            completeLater({std::move(text), std::string("Polish skipped: Pro is not available here")},
                          std::move(completion));
            return;
        }
        Polish::HostedRequest hostedRequest{request.text,    request.model,  strength == Polish::Strength::strong,
                                            request.context, request.draft,  request.screen,
                                            request.timeout, request.dictionary};
        auto shared = std::make_shared<PolishRequest>(std::move(request));
        Queue& main = o_.main;
        hosted(std::move(hostedRequest), [&main, shared, strength, completion = std::move(completion)](
                                             std::optional<std::string> answer, std::optional<std::string> error) {
            // Read as an OpenRouter answer is: trimmed, and an empty one counts as none.
            if (answer) answer = unicode::trimWhitespaceAndNewlines(*answer);
            if (answer && answer->empty()) answer.reset();
            Polish::Reply reply{std::move(answer), std::move(error)};
            main.post([shared, strength, reply = std::move(reply), completion] {
                completion(Polish::finish(*shared, strength, reply));
            });
        });
        return;
    }

    const std::string prompt = Polish::buildSystemPrompt(strength, request);
    auto http = Polish::makeRequest(o_.openRouterBase ? o_.openRouterBase() : std::string(), request, prompt);
    if (!http) {
        std::string text = std::move(request.text);
        completeLater({std::move(text), std::string("Polish skipped: could not build the request")},
                      std::move(completion));
        return;
    }
    auto shared = std::make_shared<PolishRequest>(std::move(request));
    o_.http.send(std::move(*http), o_.main,
                 [shared, strength, completion = std::move(completion)](Result<platform::HttpResponse> response) {
                     completion(Polish::finish(*shared, strength, Polish::readReply(response)));
                 });
}

void PolishClient::steRewrite(STERequest request, STECompletion completion) {
    auto later = [this, &completion](STEOutcome outcome) {
        o_.main.post([outcome = std::move(outcome), completion = std::move(completion)]() mutable {
            completion(std::move(outcome));
        });
    };
    if (request.key && *request.key == Polish::kHostedKey)
        return later({std::nullopt, "STE skipped: Pro does not run this rewrite yet", 0});
    auto http = STERewrite::makeRequest(o_.openRouterBase ? o_.openRouterBase() : std::string(), request);
    if (!http) return later({std::nullopt, "STE skipped: could not build the request", 0});
    auto shared = std::make_shared<STERequest>(std::move(request));
    o_.http.send(std::move(*http), o_.main,
                 [shared, completion = std::move(completion)](Result<platform::HttpResponse> response) {
                     completion(STERewrite::finish(*shared, Polish::readReply(response)));
                 });
}

}  // namespace murmurly
