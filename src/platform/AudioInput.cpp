#include "platform/AudioInput.h"

namespace murmurly::platform {

int bytesPerSample(SampleType type) {
    switch (type) {
        case SampleType::UInt8: return 1;
        case SampleType::Int16: return 2;
        case SampleType::Int24: return 3;
        case SampleType::Int32: return 4;
        case SampleType::Float32: return 4;
    }
    return 4;
}

}  // namespace murmurly::platform
