#include "delivery/PasteOnStopDictation.h"

#include "base/Unicode.h"

namespace murmurly {

bool PasteOnStopDictation::preferred(const std::optional<std::string>& bundleID, const std::string& classes) {
    if (!bundleID || bundleID->empty()) return false;
    const std::string wanted = unicode::toLower(*bundleID);
    std::size_t start = 0;
    while (start <= classes.size()) {
        const std::size_t comma = std::min(classes.find(',', start), classes.size());
        if (unicode::toLower(unicode::trimWhitespace(classes.substr(start, comma - start))) == wanted) return true;
        start = comma + 1;
    }
    return false;
}

std::shared_ptr<PasteOnStopDictation> PasteOnStopDictation::withEditor(std::unique_ptr<LiveTextEditor> editor) {
    if (!editor) return nullptr;
    std::shared_ptr<PasteOnStopDictation> session(new PasteOnStopDictation);
    LiveTextEditor* raw = editor.get();
    session->editor_ = std::move(editor);
    session->targetIsCurrent_ = [raw] { return raw->targetIsCurrent(); };
    session->stopMonitoring_ = [] {};
    session->subscribe([raw](std::function<void()> f) { raw->setOnUserEdit(std::move(f)); });
    return session;
}

std::shared_ptr<PasteOnStopDictation> PasteOnStopDictation::withSink(std::unique_ptr<TerminalTextSink> sink) {
    if (!sink) return nullptr;
    std::shared_ptr<PasteOnStopDictation> session(new PasteOnStopDictation);
    TerminalTextSink* raw = sink.get();
    session->sink_ = std::move(sink);
    session->targetIsCurrent_ = [raw] { return raw->isCurrent(); };
    session->stopMonitoring_ = [raw] { raw->stopMonitoring(); };
    session->subscribe([raw](std::function<void()> f) { raw->setOnUserEdit(std::move(f)); });
    return session;
}

PasteOnStopDictation::~PasteOnStopDictation() {
    if (stopMonitoring_) stopMonitoring_();
}

void PasteOnStopDictation::subscribe(const std::function<void(std::function<void()>)>& setOnUserEdit) {
    std::weak_ptr<PasteOnStopDictation> weak = weak_from_this();
    setOnUserEdit([weak] {
        if (auto self = weak.lock()) self->pause("manual edit before paste");
    });
}

void PasteOnStopDictation::pause(const std::string& reason) {
    if (pauseReason_) return;
    pauseReason_ = reason;
    readyToPaste_ = false;
    if (onPause_) {
        auto callback = onPause_;
        callback();
    }
}

void PasteOnStopDictation::checkTarget() {
    if (!ended_ && !pauseReason_ && !targetIsCurrent_()) pause("focused field changed before paste");
}

bool PasteOnStopDictation::finish(const std::string& text) {
    if (ended_) return false;
    if (pauseReason_) {
        ended_ = true;
        readyToPaste_ = false;
    } else {
        checkTarget();
        ended_ = true;
        readyToPaste_ = !pauseReason_ && !text.empty();
    }
    onPause_ = nullptr;
    return false;
}

bool PasteOnStopDictation::cancel() {
    ended_ = true;
    readyToPaste_ = false;
    onPause_ = nullptr;
    stopMonitoring_();
    return true;
}

}  // namespace murmurly
