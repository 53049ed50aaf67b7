#pragma once
// HTTP requests to outside services. A request is answered exactly once, on the queue the caller
// names: with a response (whatever its status) or, when no response arrived, with an Error whose
// message describes the transport failure (no connection, TLS verification, time-out).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "base/Result.h"

namespace murmurly::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Looks a header up by name, ignoring ASCII case.
std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // The longest the request may go without progress before it fails as timed out, and (with
    // `boundedAnswer`) the longest its answer may take once the whole request has been sent.
    Duration timeout = std::chrono::seconds(60);
    // A response body longer than this (0: no limit) fails the request as "the answer is too
    // large" as soon as it is known, before the rest of it arrives.
    std::size_t maxResponseBytes = 0;
    // A bulk download clears it: a large answer on a slow line is timed out by silence only.
    bool boundedAnswer = true;
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;
    std::string body;
};

using HttpCompletion = std::function<void(Result<HttpResponse>)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Starts the request (callable from any thread). `completion` runs once, on `replyQueue`,
    // which must outlive the request.
    virtual void send(HttpRequest request, Queue& replyQueue, HttpCompletion completion) = 0;
};

}  // namespace murmurly::platform
