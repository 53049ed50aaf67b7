#pragma once
// The clipboard on wlroots (and KDE) compositors through the data-control protocol, which works
// for a client that has no focused window (Qt's clipboard is ignored by the compositor then).
// A Wayland selection is one item: its every offered type is read for a snapshot and offered
// again on restore. The change counter grows with every new selection, ours included: a write
// waits for the compositor to announce it before it returns.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/Clipboard.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace murmurly::platform {

class WaylandClient;

class DataControlClipboard : public Clipboard {
public:
    DataControlClipboard(WaylandClient& client, LogFn log);
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    // The compositor offers data control.
    bool available() const { return device_ != nullptr; }

    std::int64_t changeCount() override;
    std::vector<ClipboardItem> items() override;
    void clearContents() override;
    bool setString(const std::string& text) override;
    void writeItems(const std::vector<ClipboardItem>& items) override;

    // Called by the protocol listeners.
    void offerCreated(zwlr_data_control_offer_v1* offer);
    void offerType(zwlr_data_control_offer_v1* offer, const char* mimeType);
    void selectionChanged(zwlr_data_control_offer_v1* offer);
    void deviceFinished();
    void sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd);
    void sourceCancelled(zwlr_data_control_source_v1* source);

private:
    bool offer(const ClipboardItem& item);
    std::string receive(const std::string& mimeType);

    WaylandClient& client_;
    LogFn log_;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    // Our own selection, served from memory (reading it through the compositor would wait on
    // ourselves).
    zwlr_data_control_source_v1* source_ = nullptr;
    ClipboardItem sourceItem_;
    bool selectionIsOurs_ = false;
    std::int64_t changes_ = 0;
};

}  // namespace murmurly::platform
