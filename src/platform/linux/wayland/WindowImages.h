#pragma once
// The last step of every window capture (X11, sway, KWin): the picture scaled so that its longer
// side is at most `maxSide`, as JPEG for the rewrite's screen context and as RGB for the text
// recognizer.

#include <QImage>

#include <utility>

#include "base/Result.h"
#include "platform/WindowCapture.h"

namespace murmurly::platform {

// The size that keeps the aspect with the longer side at most `maxSide`, each side at least 1.
std::pair<int, int> scaledWindowSize(int width, int height, int maxSide);

Result<WindowImage> windowImageFrom(QImage image, int maxSide, int quality);

}  // namespace murmurly::platform
