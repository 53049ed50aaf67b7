#pragma once
// The screenshot for Polish: when a recording starts, the active window of another program is
// captured, scaled and compressed, and its text read — all on a background queue — while the user
// speaks; the pipeline takes what is ready through ScreenGrab::finish. Nothing is captured of this
// program's own windows, nor without a Polish key (no rewrite would read it, and the pipeline
// would only wait for it); a session without screenshots says so once per dictation.

#include <memory>

#include "app/ScreenCapture.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "platform/WindowCapture.h"
#include "platform/Workspace.h"
#include "settings/Config.h"

namespace murmurly {

class WindowScreenCapture : public ScreenCapture {
public:
    static constexpr int kMaxSide = 1600;
    static constexpr int kJpegQuality = 70;

    struct Services {
        Executor& executor;
        Config& config;
        platform::Workspace& workspace;
        platform::WindowCapture& capture;
        platform::TextRecognizer& recognizer;
        LogFn log;
    };

    explicit WindowScreenCapture(Services services);

    std::shared_ptr<ScreenGrab> start() override;
    // X11 asks no permission: whether a capture is possible is decided (and logged) by start().
    bool preauthorised() override { return true; }
    void requestAccess() override {}

private:
    Services s_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace murmurly
