#pragma once
// The one clip whose transcription failed, kept so the user can retry it from the pill or the
// menu. Keeping a new one deletes the older file: only one is ever kept.

#include <filesystem>
#include <optional>

namespace murmurly {

class FailedClipKeeper {
public:
    struct Clip {
        std::filesystem::path url;
        double duration = 0;
    };

    const std::optional<Clip>& clip() const { return clip_; }
    // The retry must put its result on the clipboard for review instead of inserting it.
    bool needsCopy() const { return needsCopy_; }
    // A click on the pill in its attention state retries the clip.
    bool pillMeansRetry() const { return pillMeansRetry_; }
    void setPillMeansRetry(bool on) { pillMeansRetry_ = on; }

    void keep(Clip clip, bool needsCopy);
    // After a successful retry of `url`; another clip stays kept.
    void forgetIfKept(const std::filesystem::path& url);
    // The file is gone: forget it without touching the disk.
    void forget();

private:
    std::optional<Clip> clip_;
    bool needsCopy_ = false;
    bool pillMeansRetry_ = false;
};

}  // namespace murmurly
