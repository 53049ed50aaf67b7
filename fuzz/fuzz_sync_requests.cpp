// The reference sync service's request handling, in-process, on a fresh in-memory database per
// input. The input is a series of requests separated by lines "====": each is one byte choosing
// the bearer token (one of those issued so far in this input, or none), the line
// "METHOD /path?query", then the body. A sign-in form always carries the right credentials
// first (the fields given later do not override them; a wrong password would only make the
// service wait). Nothing throws; every JSON answer is an object, every error carries its text;
// a known endpoint answers 401 exactly when the token is not live (never issued, signed out or
// the account deleted); the pull returns exactly the blobs accepted so far with their "updatedAt";
// a refused push (409) hands back the current blob; "updatedAt" only grows; percent-encoding
// decodes back to the same bytes.
#include <exception>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "../syncserver/SyncService.h"
#include "FuzzCheck.h"

using nlohmann::json;
using syncserver::SyncService;

namespace {

constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "correct horse";

struct Blob {
    std::string data;
    std::string updatedAt;
};

bool knownEndpoint(const std::string& p) {
    return p == "/v1/me" || p == "/v1/signout" || p == "/v1/sync" || p.rfind("/v1/sync/", 0) == 0 ||
           p == "/api/account";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = murmurly::fuzz::bytes(data, size);
    try {
        const std::string all(input);
        FUZZ_REQUIRE(SyncService::percentDecode(SyncService::percentEncode(all), true) == all);
        FUZZ_REQUIRE(SyncService::percentDecode(SyncService::percentEncode(all), false) == all);

        SyncService service({":memory:", kEmail, kPassword});
        FUZZ_REQUIRE(service.openError().empty());
        std::vector<std::string> tokens;
        std::set<std::string> live;
        std::map<std::string, Blob> blobs;
        std::string lastUpdate;

        for (const auto section : murmurly::fuzz::split(input, "\n====\n")) {
            if (section.empty()) continue;
            const auto choice = static_cast<std::uint8_t>(section[0]);
            const std::string_view rest = section.substr(1);
            const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, lineEnd);
            syncserver::Request request;
            const std::size_t space = std::min(line.find(' '), line.size());
            request.method = std::string(line.substr(0, space));
            const std::string target(space < line.size() ? line.substr(space + 1) : std::string_view{});
            const std::size_t question = target.find('?');
            request.path = target.substr(0, question);
            if (question != std::string::npos) request.query = target.substr(question + 1);
            request.body = std::string(lineEnd < rest.size() ? rest.substr(lineEnd + 1) : std::string_view{});
            const bool signIn = request.path == "/connect" && request.method == "POST";
            if (signIn) {
                request.body = "email=" + SyncService::percentEncode(kEmail) +
                               "&password=" + SyncService::percentEncode(kPassword) + "&" + request.body;
            }
            std::string token;
            if (!tokens.empty() && choice % (tokens.size() + 1) < tokens.size()) token = tokens[choice % (tokens.size() + 1)];
            else if (choice & 0x80) token = "kq_not-issued";
            if (!token.empty()) request.headers["authorization"] = (choice & 0x40 ? "bearer " : "Bearer ") + token;

            const syncserver::Response response = service.handle(request);
            std::optional<json> body;
            if (response.contentType == "application/json") {
                const json parsed = json::parse(response.body, nullptr, false);
                FUZZ_REQUIRE(!parsed.is_discarded() && parsed.is_object());
                body = parsed;
                if (response.status >= 400 && response.status != 409) FUZZ_REQUIRE(parsed.value("error", "") != "");
            }

            if (knownEndpoint(request.path)) {
                FUZZ_REQUIRE((response.status == 401) == !live.count(token));
                if (response.status == 401) continue;
            }
            if (signIn) {
                const auto form = SyncService::parseForm(request.body);
                const bool hasState = form.count("state") && !form.at("state").empty();
                FUZZ_REQUIRE(response.status == (hasState ? 303 : 400));
                if (!hasState) continue;
                const std::string& link = response.headers.at("Location");
                const std::string prefix = "hushnote://auth?token=";
                FUZZ_REQUIRE(link.rfind(prefix, 0) == 0);
                const std::size_t amp = link.find('&', prefix.size());
                FUZZ_REQUIRE(amp != std::string::npos);
                FUZZ_REQUIRE(link.substr(amp) == "&state=" + SyncService::percentEncode(form.at("state")));
                const std::string issued = link.substr(prefix.size(), amp - prefix.size());
                FUZZ_REQUIRE(!live.count(issued));
                tokens.push_back(issued);
                live.insert(issued);
                continue;
            }
            if (response.status != 200 && response.status != 409) continue;
            if (request.path == "/v1/me") {
                FUZZ_REQUIRE(body && body->value("email", "") == kEmail);
            } else if (request.path == "/v1/signout") {
                live.erase(token);
            } else if (request.path == "/api/account") {
                live.clear();
                blobs.clear();
            } else if (request.path == "/v1/sync") {
                FUZZ_REQUIRE(body && body->contains("blobs") && (*body)["blobs"].is_object());
                const json& got = (*body)["blobs"];
                FUZZ_REQUIRE(got.size() == blobs.size());
                for (const auto& [kind, blob] : blobs) {
                    FUZZ_REQUIRE(got.contains(kind));
                    FUZZ_REQUIRE(got[kind].value("data", "") == blob.data);
                    FUZZ_REQUIRE(got[kind].value("updatedAt", "") == blob.updatedAt);
                }
            } else if (request.path.rfind("/v1/sync/", 0) == 0) {
                const std::string kind = request.path.substr(9);
                FUZZ_REQUIRE(body.has_value());
                if (response.status == 409) {
                    FUZZ_REQUIRE(blobs.count(kind));
                    FUZZ_REQUIRE(body->value("data", "") == blobs[kind].data);
                    FUZZ_REQUIRE(body->value("updatedAt", "") == blobs[kind].updatedAt);
                    continue;
                }
                const std::string updatedAt = body->value("updatedAt", "");
                FUZZ_REQUIRE(updatedAt > lastUpdate);
                lastUpdate = updatedAt;
                const json sent = json::parse(request.body);
                blobs[kind] = {sent["data"].get<std::string>(), updatedAt};
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
