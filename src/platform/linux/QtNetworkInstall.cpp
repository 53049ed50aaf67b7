// Linked straight into the executable so that command-line tools find the Qt network runtime.
#include "platform/linux/QtNetworkRuntime.h"

namespace {
const bool installed = [] {
    murmurly::platform::installQtNetworkRuntime();
    return true;
}();
}  // namespace
