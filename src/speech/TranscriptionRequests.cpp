#include "speech/TranscriptionRequests.h"

#include "base/Crypto.h"
#include "base/Unicode.h"

namespace murmurly::speech {

namespace {

constexpr const char* kCouldNotEncode = "Could not encode the request";

// Base64 in slices whose length is a multiple of three, so the pieces join into the encoding of
// the whole; the clip is never copied and no second full-size buffer is built.
void appendBase64(std::string& out, std::string_view bytes) {
    constexpr std::size_t kSlice = 3 * 16384;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        out += crypto::base64(bytes.substr(at, kSlice));
    }
}

std::size_t base64Length(std::size_t n) { return (n + 2) / 3 * 4; }

// Strict JSON text of a value: strings that are not valid UTF-8 make it fail.
std::optional<std::string> encode(const json::Json& value) {
    try {
        return value.dump(-1, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        return std::nullopt;
    }
}

void logTerms(const LogFn& log, std::size_t count) {
    if (log && count > 0) log("Transcribing with " + std::to_string(count) + " glossary term(s)");
}

// The OpenAI form: the model, then the clip as "audio.wav".
platform::HttpRequest multipartRequest(std::string_view audio, const std::string& url, const std::string& model,
                                       const std::optional<std::string>& key) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = kTranscriptionTimeout;
    if (key) request.headers.push_back({"Authorization", "Bearer " + *key});
    const std::string boundary = makeMultipartBoundary();
    const std::string modelPart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" +
                                  model + "\r\n";
    const std::string filePart = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n\r\n";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    std::string& body = request.body;
    body.reserve(modelPart.size() + filePart.size() + audio.size() + closing.size());
    body += modelPart;
    body += filePart;
    body.append(audio);
    body += closing;
    request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
    return request;
}

}  // namespace

std::string makeMultipartBoundary() { return "hushnote-" + crypto::uuidString(); }

Result<platform::HttpRequest> openRouterRequest(std::string_view audio, const TranscriptionSettings& settings,
                                                const std::vector<std::string>& terms, const LogFn& log) {
    if (!settings.apiKey || settings.apiKey->empty()) return Error{"No API key configured"};

    platform::HttpRequest request;
    request.method = "POST";
    request.url = settings.url;
    request.timeout = kTranscriptionTimeout;
    request.headers.push_back({"Authorization", "Bearer " + *settings.apiKey});

    if (settings.model.starts_with("openai/gpt-transcribe")) {
        // Keys in sorted order, as every JSON body of the system: input_audio, model, provider.
        auto model = encode(json::Json(settings.model));
        if (!model) return Error{kCouldNotEncode};
        std::string provider;
        if (!terms.empty()) {
            json::Json keywords = json::Json::array();
            for (const auto& t : terms) keywords.push_back(t);
            json::Json options = {{"options", {{"openai", {{"keywords", keywords}}}}}};
            auto text = encode(options);
            if (!text) return Error{kCouldNotEncode};
            provider = ",\"provider\":" + *text;
        }
        static constexpr std::string_view head = "{\"input_audio\":{\"data\":\"";
        static constexpr std::string_view middle = "\",\"format\":\"wav\"},\"model\":";
        std::string& body = request.body;
        body.reserve(head.size() + base64Length(audio.size()) + middle.size() + model->size() + provider.size() + 1);
        body += head;
        appendBase64(body, audio);
        body += middle;
        body += *model;
        body += provider;
        body += '}';
        request.headers.push_back({"Content-Type", "application/json"});
        logTerms(log, terms.size());
        return request;
    }

    return multipartRequest(audio, settings.url, settings.model, settings.apiKey);
}

Result<platform::HttpRequest> serverRequest(std::string_view audio, const TranscriptionSettings& settings) {
    if (settings.url.empty()) return Error{kNoTranscriptionServer};
    std::optional<std::string> key = settings.apiKey;
    if (key && key->empty()) key.reset();
    return multipartRequest(audio, settings.url, settings.model, key);
}

Result<platform::HttpRequest> geminiRequest(std::string_view audio, const TranscriptionSettings& settings,
                                            const std::vector<std::string>& terms, const LogFn& log) {
    if (!settings.apiKey || settings.apiKey->empty()) {
        return Error{"No Gemini key. Add GEMINI_API_KEY to ~/.config/hushnote/.env"};
    }
    json::Json config = json::Json::object();
    if (settings.cleanup) config["mode"] = "smart";
    if (!terms.empty()) {
        json::Json vocabulary = json::Json::array();
        for (const auto& t : terms) vocabulary.push_back(t);
        config["custom_vocabulary"] = vocabulary;
    }
    json::Json generation = {{"transcription_config", config}};
    auto generationText = encode(generation);
    auto model = encode(json::Json(settings.model));
    if (!generationText || !model) return Error{kCouldNotEncode};

    // Sorted keys: generation_config, input (data, mime_type, type), model.
    static constexpr std::string_view inputHead = ",\"input\":[{\"data\":\"";
    static constexpr std::string_view inputTail = "\",\"mime_type\":\"audio/wav\",\"type\":\"audio\"}],\"model\":";
    platform::HttpRequest request;
    request.method = "POST";
    request.url = settings.url;
    request.timeout = kTranscriptionTimeout;
    request.headers.push_back({"x-goog-api-key", *settings.apiKey});
    request.headers.push_back({"Content-Type", "application/json"});
    std::string& body = request.body;
    body.reserve(24 + generationText->size() + inputHead.size() + base64Length(audio.size()) + inputTail.size() +
                 model->size() + 1);
    body += "{\"generation_config\":";
    body += *generationText;
    body += inputHead;
    appendBase64(body, audio);
    body += inputTail;
    body += *model;
    body += '}';
    logTerms(log, terms.size());
    return request;
}

std::optional<std::string> openRouterTranscript(const json::Json& reply) {
    return json::getString(reply, "text");
}

std::optional<std::string> geminiTranscript(const json::Json& reply, const LogFn& log) {
    std::string joined;
    bool first = true;
    if (const json::Json* steps = json::getArray(reply, "steps")) {
        for (const auto& step : *steps) {
            if (!step.is_object()) continue;
            const json::Json* content = json::getArray(step, "content");
            if (!content) continue;
            for (const auto& item : *content) {
                if (!item.is_object() || json::getString(item, "type") != "text") continue;
                auto text = json::getString(item, "text");
                if (!text) continue;
                if (!first) joined += ' ';
                joined += *text;
                first = false;
            }
        }
    }
    if (unicode::trimWhitespaceAndNewlines(joined).empty()) {
        if (log) log("Gemini returned no transcript \xE2\x80\x94 treating as a failure, not an empty paste");
        return std::nullopt;
    }
    return joined;
}

Result<std::string> handleTranscriptionReply(const Result<platform::HttpResponse>& reply,
                                             std::string_view providerName, const TranscriptParser& parser) {
    if (!reply) return Error{reply.message()};
    const platform::HttpResponse& response = reply.value();
    const std::string bad = "Bad response from " + std::string(providerName);
    if (response.body.empty()) return Error{bad};
    auto parsed = json::parse(response.body);
    if (!parsed || !parsed->is_object()) return Error{bad};
    if (const json::Json* error = json::getObject(*parsed, "error")) {
        // A blank message would reach the user as an empty failure: fall through to the status.
        auto message = json::getString(*error, "message");
        if (message && !unicode::trimWhitespaceAndNewlines(*message).empty()) return Error{*message};
    }
    if (auto transcript = parser(*parsed)) return *transcript;
    return Error{"Unexpected response (HTTP " + std::to_string(response.status) + ")"};
}

}  // namespace murmurly::speech
