#include "platform/linux/wayland/DataControlClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <wayland-client.h>

#include <chrono>
#include <set>

#include "platform/linux/wayland/WaylandClient.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace murmurly::platform {

namespace {

// A slow owner gets this long for each type; the snapshot must not hang the app.
constexpr int kReadTimeoutMs = 500;
constexpr std::size_t kMaxTypeBytes = 64 * 1024 * 1024;

// What a plain text is offered as, so that every toolkit finds it.
const std::vector<std::string> kTextTypes = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

void onOfferType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
    static_cast<DataControlClipboard*>(data)->offerType(offer, mimeType);
}
const zwlr_data_control_offer_v1_listener kOfferListener = {&onOfferType};

void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DataControlClipboard*>(data);
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, self);
    self->offerCreated(offer);
}
void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<DataControlClipboard*>(data)->selectionChanged(offer);
}
void onFinished(void* data, zwlr_data_control_device_v1*) { static_cast<DataControlClipboard*>(data)->deviceFinished(); }
void onPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
}
const zwlr_data_control_device_v1_listener kDeviceListener = {&onDataOffer, &onSelection, &onFinished,
                                                               &onPrimarySelection};

void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int fd) {
    static_cast<DataControlClipboard*>(data)->sendRequested(source, mimeType, fd);
}
void onCancelled(void* data, zwlr_data_control_source_v1* source) {
    static_cast<DataControlClipboard*>(data)->sourceCancelled(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {&onSend, &onCancelled};

}  // namespace

DataControlClipboard::DataControlClipboard(WaylandClient& client, LogFn log) : client_(client), log_(std::move(log)) {
    if (!client_.connected() || !client_.dataControlManager() || !client_.seat()) return;
    device_ = zwlr_data_control_manager_v1_get_data_device(client_.dataControlManager(), client_.seat());
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
    client_.roundtrip();  // the current selection
}

DataControlClipboard::~DataControlClipboard() {
    for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
    if (source_) zwlr_data_control_source_v1_destroy(source_);
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    client_.flush();
}

void DataControlClipboard::offerCreated(zwlr_data_control_offer_v1* offer) { offers_[offer]; }

void DataControlClipboard::offerType(zwlr_data_control_offer_v1* offer, const char* mimeType) {
    auto& types = offers_[offer];
    const std::string type = mimeType;
    // The X11 bookkeeping targets are not data.
    if (type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP" || type == "SAVE_TARGETS") return;
    for (const auto& t : types) {
        if (t == type) return;
    }
    types.push_back(type);
}

void DataControlClipboard::selectionChanged(zwlr_data_control_offer_v1* offer) {
    if (selection_ && selection_ != offer) {
        offers_.erase(selection_);
        zwlr_data_control_offer_v1_destroy(selection_);
    }
    selection_ = offer;
    // The offer that arrives while our source is still the selection is our own.
    selectionIsOurs_ = false;
    ++changes_;
}

void DataControlClipboard::deviceFinished() {
    if (log_) log_("Clipboard: the compositor withdrew data control; the clipboard is no longer reachable");
    zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
}

void DataControlClipboard::sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd) {
    if (source == source_) {
        for (const auto& [type, data] : sourceItem_.types) {
            if (type != mimeType) continue;
            // The reader is another client: a blocking write is bounded by how fast it reads.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            std::size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            break;
        }
    }
    ::close(fd);
}

void DataControlClipboard::sourceCancelled(zwlr_data_control_source_v1* source) {
    zwlr_data_control_source_v1_destroy(source);
    if (source == source_) {
        source_ = nullptr;
        sourceItem_ = {};
        selectionIsOurs_ = false;
    }
}

std::int64_t DataControlClipboard::changeCount() {
    // Selections announced since the last event-loop pass count too.
    if (device_) client_.roundtrip();
    return changes_;
}

std::string DataControlClipboard::receive(const std::string& mimeType) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    zwlr_data_control_offer_v1_receive(selection_, mimeType.c_str(), fds[1]);
    ::close(fds[1]);
    client_.flush();
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxTypeBytes) break;
    }
    ::close(fds[0]);
    return data;
}

std::vector<ClipboardItem> DataControlClipboard::items() {
    if (!device_) return {};
    client_.roundtrip();
    if (!selection_) return {};
    if (selectionIsOurs_) return {sourceItem_};
    ClipboardItem item;
    const auto it = offers_.find(selection_);
    if (it == offers_.end()) return {};
    for (const auto& type : it->second) item.types.emplace_back(type, receive(type));
    return {item};
}

bool DataControlClipboard::offer(const ClipboardItem& item) {
    if (!device_) return false;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(client_.dataControlManager());
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
    std::set<std::string> offered;
    for (const auto& [type, data] : item.types) {
        if (offered.insert(type).second) zwlr_data_control_source_v1_offer(source, type.c_str());
    }
    if (source_) zwlr_data_control_source_v1_destroy(source_);
    source_ = source;
    sourceItem_ = item;
    zwlr_data_control_device_v1_set_selection(device_, source);
    // The compositor answers with the new selection before the round trip ends.
    if (!client_.roundtrip()) return false;
    selectionIsOurs_ = source_ == source;
    return selectionIsOurs_;
}

void DataControlClipboard::clearContents() {
    if (!device_) return;
    if (source_) {
        zwlr_data_control_source_v1_destroy(source_);
        source_ = nullptr;
        sourceItem_ = {};
    }
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
    client_.roundtrip();
    selectionIsOurs_ = false;
}

bool DataControlClipboard::setString(const std::string& text) {
    ClipboardItem item;
    for (const auto& type : kTextTypes) item.types.emplace_back(type, text);
    return offer(item);
}

void DataControlClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    // One selection holds one item; a second item would have come from another system.
    for (const auto& item : items) {
        if (!item.types.empty()) {
            offer(item);
            return;
        }
    }
}

}  // namespace murmurly::platform
