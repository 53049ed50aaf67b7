// The screenshot for Polish, step by step, on a 1600 × 900 window of text drawn on the headless
// desktop (run under scripts/test-desktop.sh): the capture with its JPEG encoding, the JPEG
// encoding alone, the text recognition (English + Simplified Chinese), and the size of what a
// polish request with the screenshot sends.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>

#include <cstdlib>

#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11WindowCapture.h"
#include "text/Polish.h"

namespace murmurly {
namespace {

struct Window {
    Window() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "screen_bench";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        label = new QLabel;
        QString text;
        for (int i = 0; i < 18; ++i)
            text += QString::fromUtf8("Line %1: deploy Hyperliquid to staging, 部署到测试环境, see report-%1.pdf\n").arg(i);
        label->setText(text);
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(26);
        label->setFont(font);
        label->setStyleSheet("background: white; color: black;");
        label->resize(1600, 900);
        label->show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        target = {static_cast<std::uint64_t>(label->winId()), 0};
    }
    QApplication* app;
    QLabel* label;
    platform::CaptureTarget target;
};

Window& window() {
    static Window* w = new Window;
    return *w;
}

void BM_CaptureScaleAndJpeg(benchmark::State& state) {
    platform::X11WindowCapture capture;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto image = capture.capture(window().target, 1600, 70);
        if (!image) state.SkipWithError(image.message().c_str());
        else bytes = image->jpeg.size();
    }
    state.counters["jpeg_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_CaptureScaleAndJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegAlone(benchmark::State& state) {
    const QImage image = window().label->grab().toImage();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(70);
        benchmark::DoNotOptimize(writer.write(image));
    }
}
BENCHMARK(BM_JpegAlone)->Unit(benchmark::kMillisecond);

void BM_TextRecognition(benchmark::State& state) {
    platform::X11WindowCapture capture;
    auto image = capture.capture(window().target, 1600, 70);
    if (!image) return state.SkipWithError(image.message().c_str());
    platform::TesseractTextRecognizer recognizer;
    (void)recognizer.recognize(*image);  // the models load once per run of the app
    std::size_t characters = 0;
    for (auto _ : state) {
        auto text = recognizer.recognize(*image);
        characters = text ? text->size() : 0;
    }
    state.counters["text_bytes"] = static_cast<double>(characters);
}
BENCHMARK(BM_TextRecognition)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first recognition of a run loads the English and Chinese models.
void BM_TextRecognitionFirstUse(benchmark::State& state) {
    platform::X11WindowCapture capture;
    auto image = capture.capture(window().target, 1600, 70);
    if (!image) return state.SkipWithError(image.message().c_str());
    for (auto _ : state) {
        platform::TesseractTextRecognizer recognizer;
        benchmark::DoNotOptimize(recognizer.recognize(*image));
    }
}
BENCHMARK(BM_TextRecognitionFirstUse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScreenshotRequestBytes(benchmark::State& state) {
    platform::X11WindowCapture capture;
    auto image = capture.capture(window().target, 1600, 70);
    if (!image) return state.SkipWithError(image.message().c_str());
    platform::TesseractTextRecognizer recognizer;
    auto text = recognizer.recognize(*image);
    PolishRequest request;
    request.text = "please deploy hyper liquid to staging today and check the report";
    request.key = "sk-or";
    request.model = Polish::kDefaultModel;
    request.screen = PolishScreen{image->jpeg, text ? *text : std::string()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string prompt = Polish::buildSystemPrompt(Polish::Strength::light, request);
        auto http = Polish::makeRequest("https://openrouter.ai", request, prompt);
        bytes = http ? http->body.size() : 0;
    }
    state.counters["request_KB"] = static_cast<double>(bytes) / 1024;
    state.counters["jpeg_KB"] = static_cast<double>(image->jpeg.size()) / 1024;
}
BENCHMARK(BM_ScreenshotRequestBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurly
