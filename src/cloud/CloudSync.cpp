#include "cloud/CloudSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/Crypto.h"
#include "base/Files.h"
#include "base/Json.h"
#include "cloud/CloudMerge.h"
#include "settings/Config.h"

namespace murmurly {

namespace {

using json::Json;

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A base address the settings may hold: http or https with a host.
bool usableBase(const std::string& url) {
    const std::string lower = lowerASCII(url);
    for (const char* scheme : {"http://", "https://"}) {
        const std::size_t n = std::strlen(scheme);
        if (lower.rfind(scheme, 0) == 0 && url.size() > n && url[n] != '/' &&
            url.find_first_of(" \t\r\n") == std::string::npos)
            return true;
    }
    return false;
}

std::string join(std::string base, const std::string& path) {
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

std::optional<std::string> readText(const std::filesystem::path& path) {
    auto text = files::readFile(path);
    if (!text) return std::nullopt;
    return std::move(text.value());
}

std::filesystem::path tempPath(const std::filesystem::path& path) { return path.string() + ".sync-tmp"; }

// The whole text goes to "<file>.sync-tmp" (owner-only) and is renamed over the file, so that a
// reader, or a kill in the middle, sees the old file or the new one and never half of one.
Status writeSynced(const std::filesystem::path& path, const std::string& text) {
    const std::string tmp = tempPath(path).string();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"Cannot create " + tmp + ": " + std::strerror(errno)};
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    const int err = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(ok ? errno : err);
        ::unlink(tmp.c_str());
        return Error{"Cannot write " + path.string() + ": " + reason};
    }
    // The rename itself reaches the disk before the pass records the new agreement: after a power
    // cut, an old file beside a new agreement would read as a local edit and be uploaded over the
    // account's newer copy.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Ok{};
}

// Whether the account's copy is in the kind's format at all; the merge rules would keep the
// local text over it, and a download must not replace a good file with it either.
bool readable(const std::string& kind, const std::string& data) {
    if (kind == "env") return true;
    // An empty list is a valid local side of every structured kind: the merge keeps it as it is
    // exactly when the other side cannot be read.
    return CloudMerge::merge(kind, "[]", data) != "[]";
}

std::optional<std::string> errorText(const Result<platform::HttpResponse>& reply) {
    if (!reply) return reply.message();
    if (auto parsed = json::parse(reply->body); parsed && parsed->is_object()) {
        if (auto error = json::getString(*parsed, "error")) return *error;
    }
    return std::nullopt;
}

std::string siteFailure(const Result<platform::HttpResponse>& reply) {
    if (auto text = errorText(reply)) return *text;
    return "The site answered " + std::to_string(reply ? reply->status : 0) + ".";
}

}  // namespace

// --- state ---------------------------------------------------------------------------------

CloudSync::State CloudSync::State::load(const std::filesystem::path& settingsDir) {
    State state;
    auto text = files::readFile(settingsDir / kFileName);
    if (!text) return state;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return state;
    auto readMap = [&](const char* key, std::map<std::string, std::string>& into) {
        const Json* object = json::getObject(*parsed, key);
        if (!object) return;
        for (const auto& [k, v] : object->items()) {
            if (v.is_string()) into[k] = v.get<std::string>();
        }
    };
    readMap("remote", state.remote);
    readMap("local", state.local);
    return state;
}

Status CloudSync::State::save(const std::filesystem::path& settingsDir) const {
    Json value = Json::object();
    value["remote"] = Json(remote);
    value["local"] = Json(local);
    return files::writeFileAtomically(settingsDir / kFileName, json::pretty(value), files::kPrivateFile);
}

// --- set-up --------------------------------------------------------------------------------

std::shared_ptr<CloudSync> CloudSync::make(Options options) {
    return std::shared_ptr<CloudSync>(new CloudSync(std::move(options)));
}

CloudSync::CloudSync(Options options)
    : options_(std::move(options)), queue_(options_.executor.makeSerialQueue("hushnote.cloudsync")) {
    account_ = CloudAccount::load(options_.settingsDir);
}

CloudSync::~CloudSync() = default;

void CloudSync::setReloadStores(ReloadStores reload) { reload_ = std::move(reload); }

std::vector<CloudSync::SyncedFile> CloudSync::files() const {
    const auto& dir = options_.settingsDir;
    return {{"env", dir / ".env"},
            {"replacements", dir / "replacements.json"},
            {"vocabulary", dir / "vocabulary.json"},
            {"history", dir / "history.json"}};
}

std::optional<std::string> CloudSync::hash(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return crypto::sha256Hex(*text);
}

void CloudSync::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void CloudSync::announce() const {
    if (options_.notifications) options_.notifications->post(notifications::accountChanged);
}

std::string CloudSync::serviceURL(const std::string& path) const {
    std::string base = options_.serviceURL ? options_.serviceURL() : "";
    if (!usableBase(base)) base = Config::kDefaultSyncURL;
    return join(base, path);
}

std::string CloudSync::siteURL(const std::string& path) const {
    std::string base = options_.siteURL ? options_.siteURL() : "";
    if (!usableBase(base)) base = Config::kDefaultSiteURL;
    return join(base, path);
}

platform::HttpRequest CloudSync::request(const std::string& method, const std::string& url, double timeout,
                                         const std::optional<std::string>& token) const {
    platform::HttpRequest r;
    r.method = method;
    r.url = url;
    r.timeout = seconds(timeout);
    if (token) r.headers.push_back({"Authorization", "Bearer " + *token});
    return r;
}

// --- the account -----------------------------------------------------------------------------

bool CloudSync::signedIn() const {
    std::lock_guard lock(mutex_);
    return account_.has_value();
}

std::optional<std::string> CloudSync::email() const {
    std::lock_guard lock(mutex_);
    return account_ ? account_->email : std::nullopt;
}

std::optional<WallTime> CloudSync::lastSync() const {
    std::lock_guard lock(mutex_);
    return lastSync_;
}

std::optional<std::string> CloudSync::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<std::string> CloudSync::token() const {
    std::lock_guard lock(mutex_);
    return account_ ? std::optional<std::string>(account_->token) : std::nullopt;
}

bool CloudSync::signInPending() const {
    std::lock_guard lock(mutex_);
    return pendingState_.has_value();
}

std::string CloudSync::deviceName() const {
    return "Linux \xE2\x80\x94 " + (options_.hostName.empty() ? std::string("this computer") : options_.hostName);
}

std::string CloudSync::beginSignIn() {
    const std::string state = crypto::base64UrlNoPad(crypto::randomBytes(24));
    {
        std::lock_guard lock(mutex_);
        pendingState_ = state;
    }
    const std::string url =
        siteURL("connect") + "?state=" + percentEncode(state) + "&device=" + percentEncode(deviceName());
    log("Cloud: opening the browser for sign-in");
    if (!options_.openURL || !options_.openURL(url)) log("Cloud: no browser could open the sign-in page");
    return url;
}

bool CloudSync::acceptableLink(const std::string& url, const std::optional<std::string>& pendingState,
                               std::string* token) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || lowerASCII(url.substr(0, schemeEnd)) != "hushnote") return false;
    std::string rest = url.substr(schemeEnd + 3);
    if (const std::size_t hashMark = rest.find('#'); hashMark != std::string::npos) rest.resize(hashMark);
    const std::size_t q = rest.find('?');
    std::string host = rest.substr(0, q);
    if (!host.empty() && host.back() == '/') host.pop_back();
    if (host != "auth") return false;
    std::optional<std::string> linkToken;
    std::optional<std::string> linkState;
    if (q != std::string::npos) {
        std::string_view query = std::string_view(rest).substr(q + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view item = query.substr(0, amp);
            const std::size_t eq = item.find('=');
            const std::string name = percentDecode(item.substr(0, eq));
            const std::string value = eq == std::string_view::npos ? "" : percentDecode(item.substr(eq + 1));
            if (name == "token" && !linkToken) linkToken = value;
            if (name == "state" && !linkState) linkState = value;
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    if (!linkToken || linkToken->rfind(CloudAccount::kTokenPrefix, 0) != 0) return false;
    if (!linkState || !pendingState || *linkState != *pendingState) return false;
    if (token) *token = *linkToken;
    return true;
}

bool CloudSync::handle(const std::string& url) {
    std::string token;
    bool accepted;
    {
        std::lock_guard lock(mutex_);
        accepted = acceptableLink(url, pendingState_, &token);
        if (accepted) pendingState_.reset();
    }
    if (!accepted) {
        log(kIgnoredLinkLine);
        return false;
    }
    adopt(token, std::nullopt);
    return true;
}

void CloudSync::adopt(const std::string& token, const std::optional<std::string>& email) {
    {
        std::lock_guard lock(mutex_);
        account_ = CloudAccount{token, email};
        lastError_.reset();
        if (auto saved = account_->save(options_.settingsDir); !saved) log("Cloud: " + saved.message());
    }
    log("Cloud: signed in; fetching account");
    std::weak_ptr<CloudSync> weak = weak_from_this();
    options_.http.send(request("GET", serviceURL("v1/me"), kRequestTimeout, token), options_.executor.main(),
                       [weak, token](Result<platform::HttpResponse> reply) {
                           auto self = weak.lock();
                           if (!self) return;
                           if (reply && reply->status == 200) {
                               auto parsed = json::parse(reply->body);
                               std::optional<std::string> mail;
                               if (parsed && parsed->is_object()) mail = json::getString(*parsed, "email");
                               std::lock_guard lock(self->mutex_);
                               if (mail && self->account_ && self->account_->token == token) {
                                   self->account_->email = *mail;
                                   (void)self->account_->save(self->options_.settingsDir);
                               }
                           }
                           self->announce();
                           self->syncNow();
                       });
}

void CloudSync::forgetAccount() {
    {
        std::lock_guard lock(mutex_);
        account_.reset();
        lastSync_.reset();
        lastError_.reset();
    }
    CloudAccount::remove(options_.settingsDir);
    (void)files::removeFile(options_.settingsDir / State::kFileName);
    announce();
}

void CloudSync::signOut(std::function<void()> told) {
    std::optional<std::string> token;
    {
        std::lock_guard lock(mutex_);
        if (account_) token = account_->token;
    }
    if (token) {
        auto r = request("POST", serviceURL("v1/signout"), kRequestTimeout, token);
        options_.http.send(std::move(r), options_.executor.main(), [told](Result<platform::HttpResponse>) {
            if (told) told();
        });
    } else if (told) {
        options_.executor.main().post(told);
    }
    forgetAccount();
    log("Cloud: signed out");
}

void CloudSync::deleteAccount(Done done) {
    std::optional<std::string> token;
    {
        std::lock_guard lock(mutex_);
        if (account_) token = account_->token;
    }
    std::weak_ptr<CloudSync> weak = weak_from_this();
    options_.http.send(request("DELETE", siteURL("api/account"), kDeleteTimeout, token), options_.executor.main(),
                       [weak, done = std::move(done)](Result<platform::HttpResponse> reply) {
                           auto self = weak.lock();
                           if (!self) return;
                           if (reply && (reply->status == 200 || reply->status == 401)) {
                               self->forgetAccount();
                               self->log("Cloud: account deleted");
                               if (done) done(std::nullopt);
                               return;
                           }
                           const std::string text = siteFailure(reply);
                           self->log("Cloud: account deletion failed: " + text);
                           if (done) done(text);
                       });
}

void CloudSync::signInWithApple(const AppleCredential& credential, Done done) {
    log("Cloud: exchanging the Apple sign-in");
    Json body = Json::object();
    body["identityToken"] = credential.identityToken;
    body["nonce"] = credential.nonce;
    body["device"] = deviceName();
    if (credential.authorizationCode) body["authorizationCode"] = *credential.authorizationCode;
    if (credential.name) body["name"] = *credential.name;
    auto r = request("POST", siteURL("api/apple/connect"), kRequestTimeout, std::nullopt);
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = json::compact(body);
    std::weak_ptr<CloudSync> weak = weak_from_this();
    options_.http.send(std::move(r), options_.executor.main(),
                       [weak, done = std::move(done)](Result<platform::HttpResponse> reply) {
                           auto self = weak.lock();
                           if (!self) return;
                           if (reply && reply->status == 200) {
                               auto parsed = json::parse(reply->body);
                               if (parsed && parsed->is_object()) {
                                   if (auto token = json::getString(*parsed, "token")) {
                                       self->adopt(*token, json::getString(*parsed, "email"));
                                       if (done) done(std::nullopt);
                                       return;
                                   }
                               }
                           }
                           const std::string text = siteFailure(reply);
                           self->log("Cloud: Apple sign-in refused: " + text);
                           if (done) done(text);
                       });
}

// --- scheduling ------------------------------------------------------------------------------

void CloudSync::start() {
    std::weak_ptr<CloudSync> weak = weak_from_this();
    timer_ = options_.executor.main().scheduleRepeating(seconds(kTickSeconds), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    if (signedIn()) syncNow();
}

void CloudSync::stop() { timer_.cancel(); }

void CloudSync::tick() {
    std::optional<MonoTime> lastPull;
    {
        std::lock_guard lock(mutex_);
        if (!account_) return;
        lastPull = lastPull_;
    }
    const MonoTime now = options_.executor.clock().now();
    if (!lastPull || now - *lastPull > seconds(kPullSeconds) || localChanged()) syncNow();
}

bool CloudSync::passRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool CloudSync::localChanged() const {
    const State state = State::load(options_.settingsDir);
    for (const auto& f : files()) {
        const auto current = hash(readText(f.path));
        const auto recorded = state.local.find(f.kind);
        const std::optional<std::string> agreed =
            recorded == state.local.end() ? std::nullopt : std::optional<std::string>(recorded->second);
        if (current != agreed) return true;
    }
    return false;
}

std::set<std::string> CloudSync::syncedKinds() const {
    const State state = State::load(options_.settingsDir);
    std::set<std::string> kinds;
    for (const auto& f : files()) {
        if (!state.remote.count(f.kind)) continue;
        const auto recorded = state.local.find(f.kind);
        const std::optional<std::string> agreed =
            recorded == state.local.end() ? std::nullopt : std::optional<std::string>(recorded->second);
        if (hash(readText(f.path)) == agreed) kinds.insert(f.kind);
    }
    return kinds;
}

void CloudSync::syncNow(PassDone done) {
    std::weak_ptr<CloudSync> weak = weak_from_this();
    queue_->post([weak, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->running_) {
                self->againRequested_ = true;
                if (done) {
                    SyncReport joined;
                    joined.joined = true;
                    self->options_.executor.main().post([done, joined] { done(joined); });
                }
                return;
            }
            self->running_ = true;
        }
        self->runPass(std::move(done));
    });
}

// --- a pass (on the sync queue) ----------------------------------------------------------------

struct CloudSync::Pass {
    std::string token;
    Json blobs;
    State state;
    std::vector<SyncedFile> files;
    std::size_t index = 0;
    std::set<std::string> reload;
    SyncReport report;
    std::optional<std::string> uploadError;
    bool signedOut = false;
    PassDone done;
};

struct CloudSync::Upload {
    std::shared_ptr<Pass> pass;
    SyncedFile file;
    std::string text;                        // what is being uploaded
    std::optional<std::string> base;         // the server's "updatedAt" it replaces
    std::optional<std::string> startText;    // what the file held when this kind's step began
    bool firstAttempt = true;
    bool merged = false;
};

std::string CloudSync::failure(int status, bool* signedOut) {
    if (status == 0) return "Can't reach the sync service";
    if (status == 401) {
        log("Cloud: the server no longer accepts this sign-in");
        if (signedOut) *signedOut = true;
        std::weak_ptr<CloudSync> weak = weak_from_this();
        options_.executor.main().post([weak] {
            if (auto self = weak.lock()) {
                if (self->signedIn()) self->signOut();
            }
        });
        return "Signed out \xE2\x80\x94 sign in again";
    }
    return "Sync failed (HTTP " + std::to_string(status) + ")";
}

void CloudSync::runPass(PassDone done) {
    auto pass = std::make_shared<Pass>();
    pass->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        if (account_) {
            pass->token = account_->token;
            lastPull_ = options_.executor.clock().now();
        }
    }
    if (pass->token.empty()) {
        SyncReport report;
        report.error = "Not signed in";
        finishPass(std::move(report), std::move(pass->done));
        return;
    }
    std::weak_ptr<CloudSync> weak = weak_from_this();
    options_.http.send(request("GET", serviceURL("v1/sync"), kRequestTimeout, pass->token), *queue_,
                       [weak, pass](Result<platform::HttpResponse> reply) {
                           auto self = weak.lock();
                           if (!self) return;
                           const Json* blobs = nullptr;
                           Result<Json> parsed = Error{""};
                           if (reply && reply->status == 200 && reply->body.size() <= kMaxPullBytes) {
                               parsed = json::parse(reply->body);
                               if (parsed && parsed->is_object()) blobs = json::getObject(*parsed, "blobs");
                           }
                           if (!blobs) {
                               SyncReport report;
                               report.error = self->failure(reply ? reply->status : 0, nullptr);
                               self->finishPass(std::move(report), std::move(pass->done));
                               return;
                           }
                           pass->blobs = *blobs;
                           pass->state = State::load(self->options_.settingsDir);
                           pass->files = self->files();
                           self->walk(pass);
                       });
}

void CloudSync::walk(std::shared_ptr<Pass> pass) {
    while (pass->index < pass->files.size()) {
        const SyncedFile file = pass->files[pass->index];
        const std::string& kind = file.kind;
        const auto localText = readText(file.path);
        const auto localHash = hash(localText);

        std::optional<std::string> remoteData;
        std::optional<std::string> remoteAt;
        bool recordExists = false;
        if (const Json* record = json::getObject(pass->blobs, kind)) {
            recordExists = true;
            remoteData = json::getString(*record, "data");
            remoteAt = json::getString(*record, "updatedAt");
        }
        auto agreed = [](const std::map<std::string, std::string>& m, const std::string& k) {
            auto it = m.find(k);
            return it == m.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
        };
        const bool localUnchanged = localHash == agreed(pass->state.local, kind);
        const bool remoteUnchanged = remoteAt == agreed(pass->state.remote, kind);

        // The account's copy must be something this kind's file can hold before it may replace or
        // join the local file; otherwise the local file stands and, when there is one, is uploaded
        // over the damaged copy.
        bool remoteUsable = true;
        if (remoteData && (remoteData->size() > kMaxBlobBytes || !readable(kind, *remoteData))) {
            remoteUsable = false;
            log("Cloud: the account's " + kind + " is not readable (" + std::to_string(remoteData->size()) +
                " bytes); kept this computer's copy");
        }

        enum class Action { none, download, upload, merge } action = Action::none;
        if (remoteData && !remoteUsable) {
            action = localText && !remoteUnchanged ? Action::upload : Action::none;
        } else if (!localText && remoteData) {
            action = Action::download;
        } else if (localText && remoteData) {
            if (localUnchanged && !remoteUnchanged) action = Action::download;
            else if (!localUnchanged && remoteUnchanged) action = Action::upload;
            else if (!localUnchanged && !remoteUnchanged) action = Action::merge;
        } else if (localText && !remoteData && !localUnchanged) {
            action = Action::upload;
        }

        if (action == Action::none) {
            ++pass->index;
            continue;
        }
        if (action == Action::download) {
            if (auto written = writeSynced(file.path, *remoteData); !written) {
                log("Cloud: " + written.message());
                pass->uploadError = "Couldn't write " + file.path.filename().string();
            } else {
                pass->state.local[kind] = *hash(remoteData);
                if (remoteAt) pass->state.remote[kind] = *remoteAt;
                else pass->state.remote.erase(kind);
                pass->reload.insert(kind);
                pass->report.downloaded.push_back(kind);
            }
            ++pass->index;
            continue;
        }

        auto upload = std::make_shared<Upload>();
        upload->pass = pass;
        upload->file = file;
        upload->startText = localText;
        upload->text = *localText;
        if (recordExists && remoteAt) upload->base = remoteAt;
        if (action == Action::merge) {
            upload->merged = true;
            std::string merged = CloudMerge::merge(kind, *localText, *remoteData);
            if (merged != *localText) {
                if (auto written = writeSynced(file.path, merged); !written) {
                    log("Cloud: " + written.message());
                    pass->uploadError = "Couldn't write " + file.path.filename().string();
                    ++pass->index;
                    continue;
                }
                pass->reload.insert(kind);
            }
            upload->text = std::move(merged);
        }
        put(upload);
        return;  // the walk continues when the answer is in
    }
    endWalk(pass);
}

void CloudSync::put(std::shared_ptr<Upload> upload) {
    Json body = Json::object();
    body["data"] = upload->text;
    if (upload->base) body["base"] = *upload->base;
    auto r = request("PUT", serviceURL("v1/sync/" + upload->file.kind), kRequestTimeout, upload->pass->token);
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = json::compact(body);
    std::weak_ptr<CloudSync> weak = weak_from_this();
    options_.http.send(std::move(r), *queue_, [weak, upload](Result<platform::HttpResponse> reply) {
        auto self = weak.lock();
        if (!self) return;
        auto& pass = *upload->pass;
        const std::string& kind = upload->file.kind;
        Result<Json> parsed = Error{""};
        if (reply) parsed = json::parse(reply->body);
        const bool object = parsed && parsed->is_object();
        if (reply && reply->status == 200 && object) {
            if (auto updatedAt = json::getString(*parsed, "updatedAt")) {
                pass.state.local[kind] = *hash(upload->text);
                pass.state.remote[kind] = *updatedAt;
                if (upload->text != upload->startText) pass.reload.insert(kind);
                (upload->merged ? pass.report.merged : pass.report.uploaded).push_back(kind);
                ++pass.index;
                self->walk(upload->pass);
                return;
            }
        }
        if (reply && reply->status == 409 && upload->firstAttempt && object) {
            auto data = json::getString(*parsed, "data");
            auto updatedAt = json::getString(*parsed, "updatedAt");
            if (data && updatedAt && data->size() <= kMaxBlobBytes) {
                self->log("Cloud: " + kind + " changed on the account meanwhile; merging");
                std::string merged = CloudMerge::merge(kind, upload->text, *data);
                if (auto written = writeSynced(upload->file.path, merged); !written) {
                    self->log("Cloud: " + written.message());
                } else if (merged != upload->startText) {
                    pass.reload.insert(kind);
                }
                upload->text = std::move(merged);
                upload->base = *updatedAt;
                upload->firstAttempt = false;
                upload->merged = true;
                self->put(upload);
                return;
            }
        }
        pass.uploadError = self->failure(reply ? reply->status : 0, &pass.signedOut);
        ++pass.index;
        if (pass.signedOut) pass.index = pass.files.size();
        self->walk(upload->pass);
    });
}

void CloudSync::endWalk(std::shared_ptr<Pass> pass) {
    bool sameAccount;
    {
        std::lock_guard lock(mutex_);
        sameAccount = account_ && account_->token == pass->token;
    }
    // A sign-out during the pass removed the agreement; writing it back would tie a later account
    // to this one's timestamps.
    if (sameAccount && !pass->signedOut) {
        if (auto saved = pass->state.save(options_.settingsDir); !saved) log("Cloud: " + saved.message());
    }
    // Every write of this pass is renamed or removed by now, so a temporary file is what a pass
    // killed before its rename left behind: the file itself is intact, and the leftover is no use.
    for (const auto& f : pass->files) (void)files::removeFile(tempPath(f.path));
    if (!pass->reload.empty()) {
        std::vector<std::string> kinds(pass->reload.begin(), pass->reload.end());
        std::string joined;
        for (const auto& k : kinds) joined += (joined.empty() ? "" : ", ") + k;
        log("Cloud: updated " + joined + " from the account");
        std::weak_ptr<CloudSync> weak = weak_from_this();
        options_.executor.main().post([weak, kinds] {
            auto self = weak.lock();
            if (self && self->reload_) self->reload_(kinds);
        });
    }
    pass->report.error = pass->uploadError;
    finishPass(std::move(pass->report), std::move(pass->done));
}

void CloudSync::finishPass(SyncReport report, PassDone done) {
    bool again;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        lastError_ = report.error;
        if (!report.error) lastSync_ = options_.executor.clock().wallNow();
        again = againRequested_;
        againRequested_ = false;
    }
    if (report.error) log("Cloud: sync failed: " + *report.error);
    announce();
    if (done) options_.executor.main().post([done, report] { done(report); });
    if (again) syncNow();
}

}  // namespace murmurly
