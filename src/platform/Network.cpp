#include "platform/HttpClient.h"
#include "platform/NetworkRuntime.h"
#include "platform/WebSocket.h"

namespace murmurly::platform {

std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& h : headers) {
        if (h.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(h.name[i]) == lower(name[i]);
        if (same) return h.value;
    }
    return std::nullopt;
}

namespace {
NetworkRuntime::Factory& factorySlot() {
    static NetworkRuntime::Factory factory;
    return factory;
}
}  // namespace

void NetworkRuntime::setFactory(Factory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<NetworkRuntime> NetworkRuntime::make() {
    if (!factorySlot()) return nullptr;
    return factorySlot()();
}

}  // namespace murmurly::platform

#include "platform/LinkReceiver.h"

namespace murmurly::platform {

namespace {
LinkReceiver::Factory& linkFactorySlot() {
    static LinkReceiver::Factory factory;
    return factory;
}
}  // namespace

void LinkReceiver::setFactory(Factory factory) { linkFactorySlot() = std::move(factory); }

std::unique_ptr<LinkReceiver> LinkReceiver::make(OnLink onLink) {
    if (!linkFactorySlot()) return nullptr;
    return linkFactorySlot()(std::move(onLink));
}

}  // namespace murmurly::platform
