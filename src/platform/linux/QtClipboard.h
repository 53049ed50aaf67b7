#pragma once
// The general clipboard through Qt. Items are the formats of Qt's one clipboard item, without the
// selection protocol's meta-targets. The change count grows with our own writes at once and with
// every change by another owner when Qt hears of it; our own writes are never counted twice.
//
// Reading another owner's data waits for that owner (Qt's own time-out applies); nothing here
// waits while another application fetches data from us.

#include <cstdint>

#include <QMetaObject>

#include "platform/Clipboard.h"

namespace murmurly::platform {

class QtClipboard : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    std::int64_t changeCount() override { return count_; }
    std::vector<ClipboardItem> items() override;
    void clearContents() override;
    bool setString(const std::string& text) override;
    void writeItems(const std::vector<ClipboardItem>& items) override;

    // Formats that describe the selection itself rather than its contents.
    static bool isMetaTarget(const std::string& format);

private:
    std::int64_t count_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace murmurly::platform
