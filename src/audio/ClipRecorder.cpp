#include "audio/ClipRecorder.h"

namespace murmurly {

Result<std::unique_ptr<ClipRecorder>> ClipRecorder::start(std::shared_ptr<MicrophoneInput> microphone,
                                                          const std::filesystem::path& url,
                                                          MicrophoneInput::FailureFn onFailure) {
    auto stream = StreamingPCMRecorder::create(
        std::move(microphone), url, nullptr, nullptr,
        [onFailure = std::move(onFailure)](const Error&) {
            if (onFailure) onFailure(Error{kStartFailure});
        },
        MicrophoneInput::WhenIdle::close);
    if (!stream) return Error{kStartFailure};
    return std::unique_ptr<ClipRecorder>(new ClipRecorder(std::move(stream).value()));
}

}  // namespace murmurly
