#pragma once
// The key checks of the speech services, run by the transcription code that uses the keys.

#include "speech/FileTranscription.h"
#include "ui/settings/KeyCheck.h"

namespace murmurly::ui {

class TranscriptionKeyCheck : public KeyCheck {
public:
    TranscriptionKeyCheck(speech::FileTranscription& transcription, const Config& config)
        : transcription_(transcription), config_(config) {}
    void check(speech::Provider provider, const std::string& model, Show show) override;

private:
    speech::FileTranscription& transcription_;
    const Config& config_;
};

}  // namespace murmurly::ui
