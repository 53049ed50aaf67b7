#pragma once
// iFlytek's (Xfyun) WebSocket dictation protocol: credentials, the signed URL, hot words, the
// audio frames, reply decoding and the assembly of incremental results with "rpl" corrections.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "base/Json.h"
#include "settings/Config.h"

namespace murmurly::speech {

enum class XfyunEngine { zh, mul };

namespace Xfyun {

inline constexpr std::size_t frameBytes = 1280;  // 40 ms of audio
inline constexpr int sampleRate = 16000;
inline constexpr int maxSeconds = 60;
inline constexpr std::size_t hotwordLimit = 1024;
inline constexpr const char* path = "/v1";

// --- engines -----------------------------------------------------------------------------
const std::vector<XfyunEngine>& allEngines();
const char* rawValue(XfyunEngine engine);  // "xfyun-zh", "xfyun-mul"
const char* language(XfyunEngine engine);  // "zh_cn", "mul_cn"
const char* host(XfyunEngine engine);      // the public dictation host
// "wss://" + host; a base URL override (scheme and authority, e.g. "ws://127.0.0.1:8080")
// replaces it for every engine.
std::string baseURL(XfyunEngine engine, const std::optional<std::string>& override = std::nullopt);
std::optional<XfyunEngine> engine(std::string_view model);

// --- credentials -------------------------------------------------------------------------
// One pasted string: pieces split at ":", "," or white space; exactly three pieces.
std::optional<XfyunCredentials> parseCredentials(std::string_view text);
std::string joined(const XfyunCredentials& credentials);

// --- audio -------------------------------------------------------------------------------
// The raw little-endian samples of a 16-bit mono PCM WAV recorded at exactly 16000 Hz.
std::optional<std::string> pcm(std::string_view wav);

// --- signing -----------------------------------------------------------------------------
std::string rfc1123(WallTime date);
std::string signature(std::string_view host, std::string_view date, std::string_view secret);
std::string authorization(std::string_view apiKey, std::string_view signature);
// base (scheme + authority) + "/v1?authorization=…&date=…&host=…", the host being the base's
// authority.
std::string authorizedURL(std::string_view base, const XfyunCredentials& credentials, WallTime date);
// Percent-encoding of a query value: everything except RFC 3986's unreserved characters.
std::string percentEncode(std::string_view value);

// --- frames ------------------------------------------------------------------------------
std::optional<std::string> hotwords(const std::vector<std::string>& terms);
std::vector<json::Json> frames(XfyunEngine engine, const std::string& appId, std::string_view pcm,
                               const std::optional<std::string>& hotwords);

// --- replies -----------------------------------------------------------------------------
struct Segment {
    long long sn = 0;
    std::string text;
    std::optional<std::pair<long long, long long>> replaceRange;  // closed
    bool operator==(const Segment&) const = default;
};

struct Reply {
    long long code = 0;
    std::string message;
    long long status = 0;
    std::optional<std::string> sid;
    std::optional<Segment> segment;
};

std::optional<Reply> decode(std::string_view text);
std::optional<Segment> segment(const json::Json& result);

struct Assembler {
    std::map<long long, std::string> parts;
    void add(const Segment& segment);
    std::string text() const;
    bool isEmpty() const;
};

}  // namespace Xfyun
}  // namespace murmurly::speech
