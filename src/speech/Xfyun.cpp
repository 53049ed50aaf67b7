#include "speech/Xfyun.h"

#include "base/Crypto.h"
#include "base/Dates.h"
#include "base/Unicode.h"
#include "audio/AudioEnhance.h"

namespace murmurly::speech::Xfyun {

const std::vector<XfyunEngine>& allEngines() {
    static const std::vector<XfyunEngine> all = {XfyunEngine::zh, XfyunEngine::mul};
    return all;
}

const char* rawValue(XfyunEngine engine) { return engine == XfyunEngine::zh ? "xfyun-zh" : "xfyun-mul"; }
const char* language(XfyunEngine engine) { return engine == XfyunEngine::zh ? "zh_cn" : "mul_cn"; }
const char* host(XfyunEngine engine) {
    return engine == XfyunEngine::zh ? "iat.xf-yun.com" : "iat.cn-huabei-1.xf-yun.com";
}

std::string baseURL(XfyunEngine engine, const std::optional<std::string>& override) {
    if (override && !override->empty()) {
        std::string base = *override;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return base;
    }
    return std::string("wss://") + host(engine);
}

std::optional<XfyunEngine> engine(std::string_view model) {
    for (auto e : allEngines()) {
        if (model == rawValue(e)) return e;
    }
    return std::nullopt;
}

std::optional<XfyunCredentials> parseCredentials(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    for (char32_t c : unicode::toScalars(text)) {
        if (c == U':' || c == U',' || unicode::isWhitespaceOrNewline(c)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current += unicode::fromScalar(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    if (pieces.size() != 3) return std::nullopt;
    return XfyunCredentials{pieces[0], pieces[1], pieces[2]};
}

std::string joined(const XfyunCredentials& c) { return c.appId + ":" + c.apiKey + ":" + c.apiSecret; }

std::optional<std::string> pcm(std::string_view wav) {
    auto parsed = AudioEnhance::parse(wav);
    if (!parsed || parsed->sampleRate != sampleRate) return std::nullopt;
    std::string bytes;
    bytes.resize(parsed->samples.size() * 2);
    std::size_t at = 0;
    for (std::int16_t s : parsed->samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes[at++] = static_cast<char>(u & 0xFF);
        bytes[at++] = static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string rfc1123(WallTime date) { return dates::rfc1123(date); }

std::string signature(std::string_view host, std::string_view date, std::string_view secret) {
    std::string origin = "host: " + std::string(host) + "\ndate: " + std::string(date) + "\nGET " + path + " HTTP/1.1";
    return crypto::base64(crypto::hmacSha256(secret, origin));
}

std::string authorization(std::string_view apiKey, std::string_view signature) {
    std::string origin = "api_key=\"" + std::string(apiKey) +
                         "\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"" +
                         std::string(signature) + "\"";
    return crypto::base64(origin);
}

std::string percentEncode(std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string authorizedURL(std::string_view base, const XfyunCredentials& credentials, WallTime when) {
    std::string_view authority = base;
    if (auto scheme = authority.find("://"); scheme != std::string_view::npos) authority.remove_prefix(scheme + 3);
    if (auto slash = authority.find('/'); slash != std::string_view::npos) authority = authority.substr(0, slash);
    const std::string date = rfc1123(when);
    const std::string sig = signature(authority, date, credentials.apiSecret);
    const std::string auth = authorization(credentials.apiKey, sig);
    return std::string(base) + path + "?authorization=" + percentEncode(auth) + "&date=" + percentEncode(date) +
           "&host=" + percentEncode(authority);
}

std::optional<std::string> hotwords(const std::vector<std::string>& terms) {
    static constexpr std::string_view prefix = "dhw=utf-8;";
    std::string list;
    std::size_t listLength = 0;  // in characters
    for (const auto& raw : terms) {
        std::string term;
        for (char c : raw) term += (c == '|') ? ' ' : c;
        term = unicode::trimWhitespaceAndNewlines(term);
        if (term.empty()) continue;
        const std::size_t addition = unicode::characterCount(term) + (list.empty() ? 0 : 1);
        if (prefix.size() + listLength + addition > hotwordLimit) break;
        if (!list.empty()) list += '|';
        list += term;
        listLength += addition;
    }
    if (list.empty()) return std::nullopt;
    return std::string(prefix) + list;
}

namespace {

json::Json audioFormat(long long seq, int status, std::string audio) {
    return {{"encoding", "raw"}, {"sample_rate", sampleRate}, {"channels", 1},   {"bit_depth", 16},
            {"seq", seq},        {"status", status},          {"audio", std::move(audio)}};
}

}  // namespace

std::vector<json::Json> frames(XfyunEngine engine, const std::string& appId, std::string_view pcm,
                               const std::optional<std::string>& hotwords) {
    std::vector<json::Json> out;
    const std::size_t chunks = (pcm.size() + frameBytes - 1) / frameBytes;
    out.reserve(chunks + 1);
    for (std::size_t i = 0; i < chunks; ++i) {
        const int status = i == 0 ? 0 : 1;
        json::Json frame;
        frame["header"] = {{"app_id", appId}, {"status", status}};
        frame["payload"] = {{"audio", audioFormat(static_cast<long long>(i) + 1, status,
                                                  crypto::base64(pcm.substr(i * frameBytes, frameBytes)))}};
        if (i == 0) {
            json::Json iat = {{"domain", "slm"},
                              {"language", language(engine)},
                              {"accent", "mandarin"},
                              {"eos", 6000},
                              {"result", {{"encoding", "utf8"}, {"compress", "raw"}, {"format", "json"}}}};
            if (hotwords) iat["dhw"] = *hotwords;
            frame["parameter"] = {{"iat", std::move(iat)}};
        }
        out.push_back(std::move(frame));
    }
    json::Json closing;
    closing["header"] = {{"app_id", appId}, {"status", 2}};
    closing["payload"] = {{"audio", audioFormat(static_cast<long long>(chunks) + 1, 2, "")}};
    out.push_back(std::move(closing));
    return out;
}

std::optional<Segment> segment(const json::Json& result) {
    if (!result.is_object()) return std::nullopt;
    auto sn = json::getInteger(result, "sn");
    if (!sn) return std::nullopt;
    Segment seg;
    seg.sn = *sn;
    if (const json::Json* ws = json::getArray(result, "ws")) {
        for (const auto& slot : *ws) {
            if (!slot.is_object()) continue;
            const json::Json* cw = json::getArray(slot, "cw");
            if (!cw || cw->empty() || !(*cw)[0].is_object()) continue;
            if (auto w = json::getString((*cw)[0], "w")) seg.text += *w;
        }
    }
    if (json::getString(result, "pgs") == "rpl") {
        if (const json::Json* rg = json::getArray(result, "rg"); rg && rg->size() == 2) {
            const auto& a = (*rg)[0];
            const auto& b = (*rg)[1];
            if (a.is_number_integer() && b.is_number_integer() && a.get<long long>() <= b.get<long long>()) {
                seg.replaceRange = std::make_pair(a.get<long long>(), b.get<long long>());
            }
        }
    }
    return seg;
}

std::optional<Reply> decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Json* header = json::getObject(*parsed, "header");
    if (!header) return std::nullopt;
    auto code = json::getInteger(*header, "code");
    if (!code) return std::nullopt;
    Reply reply;
    reply.code = *code;
    reply.message = json::getString(*header, "message").value_or("");
    reply.status = json::getInteger(*header, "status").value_or(0);
    reply.sid = json::getString(*header, "sid");
    if (const json::Json* payload = json::getObject(*parsed, "payload")) {
        if (const json::Json* result = json::getObject(*payload, "result")) {
            if (auto encoded = json::getString(*result, "text")) {
                if (auto bytes = crypto::base64Decode(*encoded)) {
                    if (auto inner = json::parse(*bytes)) reply.segment = segment(*inner);
                }
            }
        }
    }
    return reply;
}

void Assembler::add(const Segment& seg) {
    if (seg.replaceRange) {
        parts.erase(parts.lower_bound(seg.replaceRange->first), parts.upper_bound(seg.replaceRange->second));
    }
    parts[seg.sn] = seg.text;
}

std::string Assembler::text() const {
    std::string out;
    for (const auto& [sn, t] : parts) out += t;
    return out;
}

bool Assembler::isEmpty() const { return unicode::trimWhitespaceAndNewlines(text()).empty(); }

}  // namespace murmurly::speech::Xfyun
