#pragma once
// The reference sync service: one configured user, the account and sync endpoints the app uses,
// blobs kept in SQLite. Plain HTTP requests in, plain HTTP answers out; the socket side lives in
// main.cpp.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct sqlite3;

namespace syncserver {

struct Request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // after "?", undecoded
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::map<std::string, std::string> headers;
};

struct Settings {
    std::string database;
    std::string email;
    std::string password;
};

class SyncService {
public:
    explicit SyncService(Settings settings);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // Empty when the database opened and its tables exist; else why not.
    const std::string& openError() const { return openError_; }
    Response handle(const Request& request);

    static std::string percentDecode(const std::string& text, bool plusIsSpace);
    static std::string percentEncode(const std::string& text);
    static std::map<std::string, std::string> parseForm(const std::string& text);

private:
    Response connectPage(const Request& request);
    Response connectSubmit(const Request& request);
    Response me();
    Response signOut(const std::string& tokenHash);
    Response pull();
    Response push(const std::string& kind, const Request& request);
    Response deleteAccount();
    // The stored hash of the request's bearer token when the token is known.
    std::string authorised(const Request& request);
    std::string nextTimestamp();
    bool exec(const char* sql);

    Settings settings_;
    sqlite3* db_ = nullptr;
    std::string openError_;
    std::mutex mutex_;
    std::int64_t lastMillis_ = 0;
};

}  // namespace syncserver
