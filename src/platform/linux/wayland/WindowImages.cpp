#include "platform/linux/wayland/WindowImages.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace murmurly::platform {

std::pair<int, int> scaledWindowSize(int width, int height, int maxSide) {
    const int longer = std::max(width, height);
    const double factor = longer > maxSide ? static_cast<double>(maxSide) / longer : 1.0;
    return {std::max(1, static_cast<int>(width * factor)), std::max(1, static_cast<int>(height * factor))};
}

Result<WindowImage> windowImageFrom(QImage image, int maxSide, int quality) {
    const auto [w, h] = scaledWindowSize(image.width(), image.height(), maxSide);
    if (w != image.width() || h != image.height())
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    WindowImage out;
    out.width = image.width();
    out.height = image.height();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) return Error{"JPEG encoding failed: " + writer.errorString().toStdString()};
    out.jpeg.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int row = 0; row < rgb.height(); ++row)
        out.rgb.append(reinterpret_cast<const char*>(rgb.constScanLine(row)), static_cast<std::size_t>(rgb.width()) * 3);
    return out;
}

}  // namespace murmurly::platform
