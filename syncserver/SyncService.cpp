#include "SyncService.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/Crypto.h"

namespace syncserver {

namespace {

using nlohmann::json;

constexpr const char* kTokenPrefix = "kq_";
constexpr std::size_t kMaxKindLength = 32;

Response jsonAnswer(int status, const json& body) {
    Response r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

Response error(int status, const std::string& message) { return jsonAnswer(status, {{"error", message}}); }

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

bool sameText(const std::string& a, const std::string& b) {
    // Compares every byte of the longer text whatever the outcome, so the time says nothing.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool validKind(const std::string& kind) {
    return !kind.empty() && kind.size() <= kMaxKindLength &&
           std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string page(const std::string& state, const std::string& device, const std::string& note) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sign in to Murmurly sync</title></head>\n"
        "<body>\n<h1>Sign in to Murmurly sync</h1>\n";
    if (!device.empty()) html += "<p>Connecting " + htmlEscape(device) + ".</p>\n";
    if (!note.empty()) html += "<p class=\"error\">" + htmlEscape(note) + "</p>\n";
    html += "<form method=\"post\" action=\"connect\">\n"
            "<input type=\"hidden\" name=\"state\" value=\"" + htmlEscape(state) + "\">\n"
            "<input type=\"hidden\" name=\"device\" value=\"" + htmlEscape(device) + "\">\n"
            "<label>E-mail <input type=\"email\" name=\"email\" autocomplete=\"username\"></label>\n"
            "<label>Password <input type=\"password\" name=\"password\" autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\">Sign in</button>\n</form>\n</body></html>\n";
    return html;
}

}  // namespace

SyncService::SyncService(Settings settings) : settings_(std::move(settings)) {
    if (sqlite3_open_v2(settings_.database.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        openError_ = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
        return;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (!exec("PRAGMA journal_mode=WAL") ||
        !exec("CREATE TABLE IF NOT EXISTS tokens (hash TEXT PRIMARY KEY, device TEXT NOT NULL, created INTEGER NOT NULL)") ||
        !exec("CREATE TABLE IF NOT EXISTS blobs (kind TEXT PRIMARY KEY, data TEXT NOT NULL, updated_at TEXT NOT NULL)") ||
        !exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")) {
        openError_ = sqlite3_errmsg(db_);
        return;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key='last_millis'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        lastMillis_ = std::atoll(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
}

SyncService::~SyncService() { sqlite3_close(db_); }

bool SyncService::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string SyncService::percentDecode(const std::string& text, bool plusIsSpace) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SyncService::percentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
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

std::map<std::string, std::string> SyncService::parseForm(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (!item.empty()) {
            const std::string name = percentDecode(item.substr(0, eq), true);
            if (!fields.count(name)) fields[name] = eq == std::string::npos ? "" : percentDecode(item.substr(eq + 1), true);
        }
        start = end + 1;
    }
    return fields;
}

// Strictly increasing across restarts, so that two writes never share an "updatedAt".
std::string SyncService::nextTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    lastMillis_ = std::max(millis, lastMillis_ + 1);
    const std::time_t secs = static_cast<std::time_t>(lastMillis_ / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(lastMillis_ % 1000));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('last_millis', ?)", -1, &st, nullptr);
    const std::string value = std::to_string(lastMillis_);
    sqlite3_bind_text(st, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return text;
}

std::string SyncService::authorised(const Request& request) {
    const auto header = request.headers.find("authorization");
    if (header == request.headers.end()) return {};
    const std::string& value = header->second;
    if (lower(value.substr(0, 7)) != "bearer ") return {};
    const std::string token = value.substr(7);
    if (token.rfind(kTokenPrefix, 0) != 0) return {};
    const std::string hash = murmurly::crypto::sha256Hex(token);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT 1 FROM tokens WHERE hash = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    const bool known = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return known ? hash : std::string();
}

Response SyncService::handle(const Request& request) {
    const std::string& m = request.method;
    const std::string& p = request.path;
    if (p == "/connect") {
        if (m == "GET") return connectPage(request);
        if (m == "POST") return connectSubmit(request);
        return error(405, "Method not allowed");
    }
    const bool known = p == "/v1/me" || p == "/v1/signout" || p == "/v1/sync" || p.rfind("/v1/sync/", 0) == 0 ||
                       p == "/api/account";
    if (!known) return error(404, "Not found");

    std::lock_guard lock(mutex_);
    const std::string tokenHash = authorised(request);
    if (tokenHash.empty()) return error(401, "Sign in again");
    if (p == "/v1/me" && m == "GET") return me();
    if (p == "/v1/signout" && m == "POST") return signOut(tokenHash);
    if (p == "/v1/sync" && m == "GET") return pull();
    if (p.rfind("/v1/sync/", 0) == 0 && m == "PUT") return push(p.substr(9), request);
    if (p == "/api/account" && m == "DELETE") return deleteAccount();
    return error(405, "Method not allowed");
}

Response SyncService::connectPage(const Request& request) {
    const auto query = parseForm(request.query);
    const auto state = query.find("state");
    if (state == query.end() || state->second.empty()) return error(400, "The sign-in link has no state");
    Response r;
    r.contentType = "text/html; charset=utf-8";
    r.body = page(state->second, query.count("device") ? query.at("device") : "", "");
    return r;
}

Response SyncService::connectSubmit(const Request& request) {
    const auto form = parseForm(request.body);
    auto field = [&](const char* name) { return form.count(name) ? form.at(name) : std::string(); };
    const std::string state = field("state");
    const std::string device = field("device");
    if (state.empty()) return error(400, "The sign-in form has no state");
    const bool emailMatches = sameText(lower(field("email")), lower(settings_.email));
    const bool passwordMatches = sameText(field("password"), settings_.password);
    if (!emailMatches || !passwordMatches || settings_.password.empty()) {
        // Guessing stays slow.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Response r;
        r.status = 401;
        r.contentType = "text/html; charset=utf-8";
        r.body = page(state, device, "Wrong e-mail or password.");
        return r;
    }
    const std::string token = kTokenPrefix + murmurly::crypto::hex(murmurly::crypto::randomBytes(24));
    {
        std::lock_guard lock(mutex_);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO tokens (hash, device, created) VALUES (?, ?, ?)", -1, &st, nullptr);
        const std::string hash = murmurly::crypto::sha256Hex(token);
        sqlite3_bind_text(st, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, device.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(std::time(nullptr)));
        const bool stored = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (!stored) return error(500, "Could not store the sign-in");
    }
    const std::string link = "hushnote://auth?token=" + token + "&state=" + percentEncode(state);
    Response r;
    r.status = 303;
    r.contentType = "text/html; charset=utf-8";
    r.headers["Location"] = link;
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head><body>"
             "<p>Signed in. <a href=\"" + htmlEscape(link) + "\">Return to Murmurly</a>.</p></body></html>\n";
    return r;
}

Response SyncService::me() { return jsonAnswer(200, {{"email", settings_.email}}); }

Response SyncService::signOut(const std::string& tokenHash) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "DELETE FROM tokens WHERE hash = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, tokenHash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return jsonAnswer(200, {{"ok", true}});
}

Response SyncService::pull() {
    json blobs = json::object();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT kind, data, updated_at FROM blobs", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
        };
        blobs[text(0)] = {{"data", text(1)}, {"updatedAt", text(2)}};
    }
    sqlite3_finalize(st);
    return jsonAnswer(200, {{"blobs", blobs}});
}

Response SyncService::push(const std::string& kind, const Request& request) {
    if (!validKind(kind)) return error(400, "Unknown kind");
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("data") || !body["data"].is_string())
        return error(400, "The body must be {\"data\": text, \"base\": updatedAt}");
    if (body.contains("base") && !body["base"].is_string()) return error(400, "\"base\" must be text");
    const std::string data = body["data"].get<std::string>();
    const std::optional<std::string> base =
        body.contains("base") ? std::optional<std::string>(body["base"].get<std::string>()) : std::nullopt;

    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT data, updated_at FROM blobs WHERE kind = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string current(d ? d : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        const std::string updatedAt = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
        // Whoever did not see the current version merges with it first.
        if (!base || *base != updatedAt) {
            exec("ROLLBACK");
            return jsonAnswer(409, {{"error", "Changed since " + base.value_or("never")},
                                    {"data", current},
                                    {"updatedAt", updatedAt}});
        }
    } else {
        sqlite3_finalize(st);
    }
    const std::string updatedAt = nextTimestamp();
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO blobs (kind, data, updated_at) VALUES (?, ?, ?)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, updatedAt.c_str(), -1, SQLITE_TRANSIENT);
    const bool stored = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!stored || !exec("COMMIT")) {
        exec("ROLLBACK");
        return error(500, "Could not store the data");
    }
    return jsonAnswer(200, {{"updatedAt", updatedAt}});
}

Response SyncService::deleteAccount() {
    exec("BEGIN IMMEDIATE");
    const bool done = exec("DELETE FROM blobs") && exec("DELETE FROM tokens");
    exec(done ? "COMMIT" : "ROLLBACK");
    if (!done) return error(500, "Could not delete the account");
    return jsonAnswer(200, {{"ok", true}});
}

}  // namespace syncserver
