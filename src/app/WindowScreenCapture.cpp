#include "app/WindowScreenCapture.h"

#include <cstdio>

#include "base/Unicode.h"
#include "text/PendingScreenGrab.h"

namespace murmurly {

WindowScreenCapture::WindowScreenCapture(Services services)
    : s_(std::move(services)), queue_(s_.executor.makeSerialQueue("hushnote.screengrab")) {}

std::shared_ptr<ScreenGrab> WindowScreenCapture::start() {
    auto front = s_.workspace.frontmostApplication();
    if (!front || front->isThisApplication) return nullptr;
    const auto key = s_.config.apiKey();
    if (!key || key->empty()) return nullptr;
    if (auto reason = s_.capture.unavailableReason()) {
        s_.log("Screenshot: skipped \xE2\x80\x94 " + *reason);
        return nullptr;
    }
    auto target = s_.capture.activeWindow();
    if (!target || (target->pid != 0 && target->pid != front->pid)) {
        s_.log("Screenshot: no window of the frontmost app to take");
        return nullptr;
    }

    auto grab = std::make_shared<PendingScreenGrab>(s_.executor.main(), s_.log);
    const Clock& clock = s_.executor.clock();
    const MonoTime started = clock.now();
    Queue& main = s_.executor.main();
    platform::WindowCapture& capture = s_.capture;
    platform::TextRecognizer& recognizer = s_.recognizer;
    LogFn log = s_.log;
    queue_->post([grab, target = *target, started, &clock, &main, &capture, &recognizer, log] {
        auto image = capture.capture(target, kMaxSide, kJpegQuality);
        if (!image) {
            main.post([grab, log, message = image.message()] {
                log("Screenshot: " + message);
                grab->complete(std::nullopt);
            });
            return;
        }
        auto text = recognizer.recognize(*image);
        PolishScreen screen{std::move(image->jpeg), text ? *text : std::string()};
        const double elapsed = toSeconds(clock.now() - started);
        main.post([grab, log, elapsed, screen = std::move(screen), error = text ? std::string() : text.message()]() mutable {
            if (!error.empty()) log("Screenshot: " + error);
            char line[160];
            std::snprintf(line, sizeof line, "Screenshot: %d KB, %d characters read, %.2fs",
                          static_cast<int>(screen.jpeg.size() / 1024),
                          static_cast<int>(unicode::characterCount(screen.text)), elapsed);
            log(line);
            grab->complete(std::move(screen));
        });
    });
    return grab;
}

}  // namespace murmurly
