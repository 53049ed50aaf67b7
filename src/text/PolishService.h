#pragma once
// The AI rewrite as the transcript pipeline sees it: whether a transcript looks worth rewriting,
// and the rewrite itself, which always completes (posted, never inside the call) with the text to
// use — the input unchanged when the rewrite is skipped or fails — and a note for the log. Also
// the screenshot taken at the start of a dictation for the rewrite's context.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"

namespace murmurly {

// A screenshot of the window being dictated into: JPEG bytes and the text recognised in it.
struct PolishScreen {
    std::string jpeg;
    std::string text;
};

struct PolishRequest {
    std::string text;
    std::optional<std::string> key;  // none (or empty): no rewrite, the text comes back as it is
    std::string model;
    std::optional<std::string> context;  // the field's one-line description
    std::optional<std::string> draft;    // the text before the caret
    bool allowNewlines = true;
    double timeout = 6.0;
    std::optional<PolishScreen> screen;
    std::vector<std::string> dictionary;
};

struct PolishOutcome {
    std::string text;
    std::optional<std::string> note;  // one log line
};

class PolishService {
public:
    using Completion = std::function<void(PolishOutcome)>;
    virtual ~PolishService() = default;
    virtual bool shouldRewrite(std::string_view transcript) = 0;
    virtual void apply(PolishRequest request, Completion completion) = 0;
};

// Stands in until a build carries the rewrite: never asks for a pass, and completes with the text
// unchanged and a note that says why.
class UnavailablePolish : public PolishService {
public:
    explicit UnavailablePolish(Queue& main) : main_(main) {}
    bool shouldRewrite(std::string_view) override { return false; }
    void apply(PolishRequest request, Completion completion) override {
        std::optional<std::string> note;
        if (request.key && !request.key->empty()) note = "Polish skipped: the rewrite is not available in this build yet";
        main_.post([text = std::move(request.text), note, completion = std::move(completion)]() mutable {
            completion({std::move(text), note});
        });
    }

private:
    Queue& main_;
};

// A screenshot capture started with a recording. finish() hands over what was captured within
// `seconds` (or nothing), on the main queue, once.
class ScreenGrab {
public:
    virtual ~ScreenGrab() = default;
    virtual void finish(double seconds, std::function<void(std::optional<PolishScreen>)> then) = 0;
};

}  // namespace murmurly
