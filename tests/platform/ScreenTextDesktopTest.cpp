// The screenshot for Polish on the headless desktop: a window this test draws with known English
// and Chinese text is captured through X11 (scaled, JPEG), and Tesseract reads the words back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QLabel>

#include <cstdlib>

#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11WindowCapture.h"

namespace murmurly::platform {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "screen_text_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ScreenTextDesktopTest, TheWordsOfAWindowOnScreenComeBack) {
    application();
    QLabel window;
    window.setText(QString::fromUtf8("Deploy Hyperliquid to staging\n部署到测试环境"));
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(40);
    window.setFont(font);
    window.setStyleSheet("background: white; color: black; padding: 30px;");
    window.resize(900, 260);
    window.show();
    spin(500);

    X11WindowCapture capture;
    ASSERT_FALSE(capture.unavailableReason().has_value());
    const CaptureTarget target{static_cast<std::uint64_t>(window.winId()), 0};
    auto image = capture.capture(target, 1600, 70);
    ASSERT_TRUE(image) << image.message();
    // The window manager may have given the window another size; it is taken as shown.
    const QSize shown = window.size();
    EXPECT_EQ(image->width, shown.width());
    EXPECT_EQ(image->height, shown.height());
    ASSERT_GT(image->jpeg.size(), 4u);
    EXPECT_EQ(image->jpeg.substr(0, 3), "\xFF\xD8\xFF");
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(image->jpeg.data()),
                                     static_cast<int>(image->jpeg.size()), "JPEG"));
    EXPECT_EQ(decoded.size(), shown);

    TesseractTextRecognizer recognizer;
    auto text = recognizer.recognize(*image);
    ASSERT_TRUE(text) << text.message();
    EXPECT_NE(text->find("Hyperliquid"), std::string::npos) << *text;
    EXPECT_NE(text->find("staging"), std::string::npos) << *text;
    EXPECT_NE(text->find("测试"), std::string::npos) << *text;
    EXPECT_NE(text->find('\n'), std::string::npos) << *text;  // one line each
}

TEST(ScreenTextDesktopTest, AWindowLargerThan1600PixelsIsScaledDown) {
    EXPECT_EQ(X11WindowCapture::scaledSize(3200, 1800, 1600), std::make_pair(1600, 900));
    EXPECT_EQ(X11WindowCapture::scaledSize(1000, 600, 1600), std::make_pair(1000, 600));
    EXPECT_EQ(X11WindowCapture::scaledSize(1800, 3600, 1600), std::make_pair(800, 1600));
    EXPECT_EQ(X11WindowCapture::scaledSize(16000, 2, 1600), std::make_pair(1600, 1));
}

}  // namespace
}  // namespace murmurly::platform
