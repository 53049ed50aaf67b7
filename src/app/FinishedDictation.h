#pragma once
// One finished dictation, as the controller hands it to the transcript pipeline: the clip and
// everything that belonged to this dictation, taken out of the controller so that the next one
// starts clean.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/DictationContext.h"
#include "app/LiveRecognitionSession.h"
#include "delivery/LivePreviewDraft.h"
#include "delivery/LiveTypingSession.h"
#include "text/PolishService.h"

namespace murmurly {

struct FinishedDictation {
    std::filesystem::path clip;
    double duration = 0;
    std::optional<DictationContext> context;
    bool copyOnly = false;
    // The app's own clips are deleted once transcribed (or kept for a retry); a file the user
    // handed over on the command line is never touched.
    bool ownsClip = true;
    std::shared_ptr<LiveTypingSession> liveTyping;
    std::shared_ptr<LiveRecognitionSession> sonioxRecording;
    std::shared_ptr<ScreenGrab> screenGrab;
    // The preview as the user edited it; read when the transcript arrives (updates keep coming
    // until the session is finished).
    std::shared_ptr<const LivePreviewDraft> previewDraft;
};

}  // namespace murmurly
