#pragma once
// The network services with a Qt event loop of their own, for command-line tools: a
// QCoreApplication (unless one exists), the Qt executor and the HTTP and WebSocket clients.

#include <memory>

#include "platform/NetworkRuntime.h"

namespace murmurly::platform {

std::unique_ptr<NetworkRuntime> makeQtNetworkRuntime();
// Makes NetworkRuntime::make() answer a Qt runtime.
void installQtNetworkRuntime();

}  // namespace murmurly::platform
