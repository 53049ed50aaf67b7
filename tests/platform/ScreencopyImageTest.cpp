// The pixels of a screen copy as the compositor hands them over: each wl_shm format sway may offer
// reads as the colours it holds, and a y-inverted buffer comes out upright. A 2×2 buffer with a
// red top-left and a blue bottom-left pixel, built byte by byte as each format lays it out.

#include <gtest/gtest.h>

#include <QColor>

#include <wayland-client-protocol.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/wayland/ScreencopyCapture.h"

namespace murmurly::platform {
namespace {

struct Format {
    const char* name;
    std::uint32_t code;
    int bytes;
    // The bytes in memory of one pixel of this colour (8-bit channels).
    std::vector<unsigned char> (*pixel)(unsigned char r, unsigned char g, unsigned char b);
};

std::vector<unsigned char> word32(std::uint32_t w) {
    std::vector<unsigned char> out(4);
    std::memcpy(out.data(), &w, 4);  // little-endian, as wl_shm formats are defined
    return out;
}

const Format kFormats[] = {
    {"XRGB8888", WL_SHM_FORMAT_XRGB8888, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(0xFF000000u | r << 16 | g << 8 | b);
     }},
    {"ARGB8888", WL_SHM_FORMAT_ARGB8888, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(0xFF000000u | r << 16 | g << 8 | b);
     }},
    {"XBGR8888", WL_SHM_FORMAT_XBGR8888, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(0xFF000000u | b << 16 | g << 8 | r);
     }},
    {"ABGR8888", WL_SHM_FORMAT_ABGR8888, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(0xFF000000u | b << 16 | g << 8 | r);
     }},
    {"XRGB2101010", WL_SHM_FORMAT_XRGB2101010, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(3u << 30 | (r * 1023u / 255) << 20 | (g * 1023u / 255) << 10 | b * 1023u / 255);
     }},
    {"XBGR2101010", WL_SHM_FORMAT_XBGR2101010, 4, [](unsigned char r, unsigned char g, unsigned char b) {
         return word32(3u << 30 | (b * 1023u / 255) << 20 | (g * 1023u / 255) << 10 | r * 1023u / 255);
     }},
    {"RGB565", WL_SHM_FORMAT_RGB565, 2, [](unsigned char r, unsigned char g, unsigned char b) {
         const auto w = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
         return std::vector<unsigned char>{static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8)};
     }},
    {"BGR888", WL_SHM_FORMAT_BGR888, 3, [](unsigned char r, unsigned char g, unsigned char b) {
         return std::vector<unsigned char>{r, g, b};
     }},
};

TEST(ScreencopyImageTest, EachOfferedFormatReadsAsItsColoursAndAnInvertedBufferComesOutUpright) {
    for (const auto& f : kFormats) {
        for (const bool inverted : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (inverted ? ", y-inverted" : ""));
            // Rows padded to a stride wider than the pixels, as compositors do.
            const int stride = 2 * f.bytes + 8;
            std::vector<unsigned char> buffer(static_cast<std::size_t>(stride) * 2, 0xEE);
            auto put = [&](int x, int row, const std::vector<unsigned char>& px) {
                std::memcpy(buffer.data() + row * stride + x * f.bytes, px.data(), px.size());
            };
            // Top row red, white; bottom row blue, green — in memory order bottom-up when inverted.
            const int top = inverted ? 1 : 0, bottom = inverted ? 0 : 1;
            put(0, top, f.pixel(255, 0, 0));
            put(1, top, f.pixel(255, 255, 255));
            put(0, bottom, f.pixel(0, 0, 255));
            put(1, bottom, f.pixel(0, 255, 0));
            ASSERT_NE(ScreencopyCapture::imageFormat(f.code), QImage::Format_Invalid);
            const QImage image = ScreencopyCapture::toImage(buffer.data(), 2, 2, stride, f.code, inverted);
            ASSERT_EQ(image.size(), QSize(2, 2));
            EXPECT_EQ(image.pixelColor(0, 0).rgb(), QColor(255, 0, 0).rgb());
            EXPECT_EQ(image.pixelColor(1, 0).rgb(), QColor(255, 255, 255).rgb());
            EXPECT_EQ(image.pixelColor(0, 1).rgb(), QColor(0, 0, 255).rgb());
            EXPECT_EQ(image.pixelColor(1, 1).rgb(), QColor(0, 255, 0).rgb());
        }
    }
    // A format it cannot read is refused by name, not read as garbage.
    EXPECT_EQ(ScreencopyCapture::imageFormat(WL_SHM_FORMAT_YUYV), QImage::Format_Invalid);
}

}  // namespace
}  // namespace murmurly::platform
