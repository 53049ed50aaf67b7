#include "app/FailedClipKeeper.h"

#include <system_error>

namespace murmurly {

void FailedClipKeeper::keep(Clip clip, bool needsCopy) {
    if (clip_ && clip_->url != clip.url) {
        std::error_code ignored;
        std::filesystem::remove(clip_->url, ignored);
    }
    clip_ = std::move(clip);
    needsCopy_ = needsCopy;
}

void FailedClipKeeper::forgetIfKept(const std::filesystem::path& url) {
    if (!clip_ || clip_->url != url) return;
    forget();
}

void FailedClipKeeper::forget() {
    clip_.reset();
    needsCopy_ = false;
}

}  // namespace murmurly
