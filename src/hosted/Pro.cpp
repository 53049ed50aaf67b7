#include "hosted/Pro.h"

#include <algorithm>

#include "base/Crypto.h"
#include "base/Json.h"
#include "settings/Config.h"

namespace murmurly {

namespace {

using json::Json;

// A reply's failure, or its JSON object.
ProResult<Json> readReply(const Result<platform::HttpResponse>& reply) {
    if (!reply) return ProFailure{"Couldn't reach Murmurly Pro \xE2\x80\x94 " + reply.message(), 0};
    const int status = reply->status;
    auto parsed = json::parse(reply->body);
    const bool object = parsed && parsed->is_object();
    if (status < 200 || status > 299 || reply->body.empty() || !object) {
        if (object) {
            if (auto error = json::getString(*parsed, "error")) return ProFailure{*error, status};
        }
        return ProFailure{"Murmurly Pro is unavailable (HTTP " + std::to_string(status) + ")", status};
    }
    return std::move(parsed.value());
}

ProFailure unusable(int status) { return ProFailure{"Murmurly Pro is unavailable (HTTP " + std::to_string(status) + ")", status}; }

}  // namespace

std::shared_ptr<Pro> Pro::make(Options options) { return std::shared_ptr<Pro>(new Pro(std::move(options))); }

std::string Pro::serviceModel(const std::string& model) {
    return model.rfind("google/", 0) == 0 ? model.substr(7) : model;
}

std::string Pro::url(const std::string& path) const {
    std::string base = options_.serviceURL ? options_.serviceURL() : "";
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) base = Config::kDefaultSyncURL;
    if (base.back() != '/') base += '/';
    return base + path;
}

std::string Pro::streamURL(const std::string& sessionID) const {
    std::string u = url("v1/pro/sessions/" + sessionID + "/stream");
    if (u.rfind("https://", 0) == 0) return "wss://" + u.substr(8);
    if (u.rfind("http://", 0) == 0) return "ws://" + u.substr(7);
    return u;
}

platform::HttpRequest Pro::request(const std::string& method, const std::string& path, double timeout,
                                   const std::string& token) const {
    platform::HttpRequest r;
    r.method = method;
    r.url = url(path);
    r.timeout = seconds(timeout);
    r.headers.push_back({"Authorization", "Bearer " + token});
    return r;
}

void Pro::start() {
    std::weak_ptr<Pro> weak = weak_from_this();
    refresh();
    if (options_.notifications) {
        accountObserver_ = options_.notifications->addObserver(notifications::accountChanged, [weak](const Notification&) {
            if (auto self = weak.lock()) self->refresh();
        });
    }
    refreshTimer_ = options_.executor.main().scheduleRepeating(seconds(kRefreshSeconds), [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

void Pro::refresh(std::function<void()> done) {
    auto token = options_.token ? options_.token() : std::nullopt;
    std::weak_ptr<Pro> weak = weak_from_this();
    auto finish = [weak, done](std::optional<Description> description) {
        auto self = weak.lock();
        if (!self) return;
        self->description_ = std::move(description);
        if (self->options_.notifications) self->options_.notifications->post(notifications::proChanged);
        if (done) done();
    };
    if (!token) {
        options_.executor.main().post([finish] { finish(std::nullopt); });
        return;
    }
    options_.http.send(request("GET", "v1/pro/status", kAdmitTimeout, *token), options_.executor.main(),
                       [finish](Result<platform::HttpResponse> reply) {
                           auto read = readReply(reply);
                           if (auto* object = std::get_if<Json>(&read)) {
                               Description d;
                               if (const Json* models = json::getArray(*object, "models")) {
                                   for (const Json& m : *models) {
                                       if (m.is_string()) d.models.push_back(m.get<std::string>());
                                   }
                               }
                               d.language = json::getBool(*object, "language").value_or(false);
                               finish(std::move(d));
                           } else {
                               finish(std::nullopt);
                           }
                       });
}

bool Pro::covers(const std::string& model) const {
    if (!options_.token || !options_.token() || !description_) return false;
    const auto& m = description_->models;
    return std::find(m.begin(), m.end(), model) != m.end();
}

bool Pro::coversLanguage() const {
    return options_.token && options_.token() && description_ && description_->language;
}

void Pro::admit(const std::string& kind, const std::string& model, double maxWait, Waiting waiting,
                Cancelled cancelled, int attempt, std::function<void(ProResult<ProAdmission>)> completion) {
    auto token = options_.token ? options_.token() : std::nullopt;
    if (!token) {
        options_.executor.main().post([completion] { completion(ProFailure{kSignInMessage, 0}); });
        return;
    }
    const std::string requestId = crypto::uuidString();
    auto r = request("POST", "v1/pro/sessions", kAdmitTimeout, *token);
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = json::compact(Json{{"kind", kind}, {"model", serviceModel(model)}, {"requestId", requestId}});
    std::weak_ptr<Pro> weak = weak_from_this();
    options_.http.send(
        std::move(r), options_.executor.main(),
        [weak, kind, model, maxWait, waiting, cancelled, attempt, completion, requestId, token = *token](
            Result<platform::HttpResponse> reply) {
            auto self = weak.lock();
            if (!self) return;
            if (reply && reply->status == 409 && attempt < kMaxAttempts && !(cancelled && cancelled())) {
                self->admit(kind, model, maxWait, waiting, cancelled, attempt + 1, completion);
                return;
            }
            auto read = readReply(reply);
            if (auto* failure = std::get_if<ProFailure>(&read)) return completion(*failure);
            const Json& object = std::get<Json>(read);
            auto id = json::getString(object, "id");
            auto delay = json::getInteger(object, "delaySeconds");
            auto answeredFor = json::getString(object, "requestId");
            if (!id || !delay) return completion(unusable(reply->status));
            if (answeredFor != requestId) return completion(ProFailure{"The Pro service answered for another request", reply->status});
            if (static_cast<double>(*delay) > maxWait) {
                return completion(ProFailure{"skipped \xE2\x80\x94 over this month's Pro hours, requests wait " +
                                                 std::to_string(*delay) + "s",
                                             reply->status});
            }
            ProAdmission admission{*id, token};
            if (*delay < 1) return completion(admission);
            self->countdown(static_cast<int>(*delay), static_cast<int>(*delay), admission, waiting, cancelled,
                            completion);
        });
}

void Pro::countdown(int total, int secondsLeft, ProAdmission admission, Waiting waiting, Cancelled cancelled,
                    std::function<void(ProResult<ProAdmission>)> completion) {
    if (cancelled && cancelled()) {
        // The session was granted: give it back, and send no work.
        release(admission);
        return completion(ProFailure{"Murmurly Pro request cancelled", 0});
    }
    if (secondsLeft <= 0) {
        if (options_.log) options_.log("Murmurly Pro: waited " + std::to_string(total) + "s for a session");
        return completion(admission);
    }
    if (waiting) waiting(secondsLeft);
    std::weak_ptr<Pro> weak = weak_from_this();
    options_.executor.main().postDelayed(seconds(1), [weak, total, secondsLeft, admission, waiting, cancelled,
                                                      completion] {
        if (auto self = weak.lock()) self->countdown(total, secondsLeft - 1, admission, waiting, cancelled, completion);
    });
}

void Pro::release(const ProAdmission& admission) {
    options_.http.send(request("DELETE", "v1/pro/sessions/" + admission.id, kReleaseTimeout, admission.token),
                       options_.executor.main(), [](Result<platform::HttpResponse>) {});
}

void Pro::work(const std::string& kind, const std::string& model, double maxWait, Waiting waiting,
               const std::string& action, std::string body, double timeout,
               std::function<void(ProResult<Json>)> completion) {
    std::weak_ptr<Pro> weak = weak_from_this();
    admit(kind, model, maxWait, std::move(waiting), nullptr, 1,
          [weak, action, body = std::move(body), timeout, completion](ProResult<ProAdmission> admitted) mutable {
              auto self = weak.lock();
              if (!self) return;
              if (auto* failure = std::get_if<ProFailure>(&admitted)) return completion(*failure);
              const ProAdmission admission = std::get<ProAdmission>(admitted);
              auto r = self->request("POST", "v1/pro/sessions/" + admission.id + "/" + action, timeout, admission.token);
              r.headers.push_back({"Content-Type", "application/json"});
              r.body = std::move(body);
              self->options_.http.send(std::move(r), self->options_.executor.main(),
                                       [weak, admission, completion](Result<platform::HttpResponse> reply) {
                                           auto me = weak.lock();
                                           if (!me) return;
                                           me->release(admission);
                                           completion(readReply(reply));
                                       });
          });
}

void Pro::transcribe(std::string wav, const std::string& model, std::vector<std::string> terms, bool smart,
                     Waiting waiting, std::function<void(ProResult<std::string>)> completion) {
    std::string body = json::compact(Json{{"audio", crypto::base64(wav)}, {"terms", terms}, {"smart", smart}});
    work("transcribe", model, kTranscribeMaxWait, std::move(waiting), "transcribe", std::move(body), kTranscribeTimeout,
         [completion](ProResult<Json> reply) {
             if (auto* failure = std::get_if<ProFailure>(&reply)) return completion(*failure);
             auto text = json::getString(std::get<Json>(reply), "text");
             if (!text) return completion(unusable(200));
             completion(*text);
         });
}

void Pro::polish(Polish::HostedRequest request, std::function<void(ProResult<std::string>)> completion) {
    Json body{{"text", request.text}, {"strength", request.strong ? "strong" : "light"}, {"dictionary", request.dictionary}};
    if (request.context) body["context"] = *request.context;
    if (request.draft) body["draft"] = *request.draft;
    if (request.screen) {
        body["screenshot"] = crypto::base64(request.screen->jpeg);
        body["screenText"] = request.screen->text;
    }
    work("polish", request.model, request.timeout, nullptr, "polish", json::compact(body), request.timeout,
         [completion](ProResult<Json> reply) {
             if (auto* failure = std::get_if<ProFailure>(&reply)) return completion(*failure);
             auto text = json::getString(std::get<Json>(reply), "text");
             if (!text) return completion(unusable(200));
             completion(*text);
         });
}

void Pro::suggest(const std::string& work_, std::vector<std::string> existing,
                  std::function<void(ProResult<std::vector<std::string>>)> completion) {
    std::string body = json::compact(Json{{"work", work_}, {"existing", existing}});
    work("suggest", kSuggestModel, kSuggestMaxWait, nullptr, "suggest", std::move(body), kSuggestTimeout,
         [completion](ProResult<Json> reply) {
             if (auto* failure = std::get_if<ProFailure>(&reply)) return completion(*failure);
             const Json* words = json::getArray(std::get<Json>(reply), "words");
             if (!words) return completion(unusable(200));
             std::vector<std::string> list;
             for (const Json& w : *words) {
                 if (w.is_string()) list.push_back(w.get<std::string>());
             }
             completion(list);
         });
}

}  // namespace murmurly
