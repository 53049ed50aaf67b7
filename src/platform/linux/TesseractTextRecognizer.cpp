#include "platform/linux/TesseractTextRecognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>

#include <string_view>

namespace murmurly::platform {

namespace {

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string_view trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;
TesseractTextRecognizer::~TesseractTextRecognizer() {
    if (api_) api_->End();
}

Result<std::string> TesseractTextRecognizer::recognize(const WindowImage& image) {
    std::lock_guard lock(mutex_);
    // Tesseract's OpenMP teams spin on every core; on a busy machine that made a page 8 times
    // slower than one thread does. With no active parallel level, this thread reads alone.
    omp_set_max_active_levels(0);
    if (!api_ && !failed_) {
        api_ = std::make_unique<tesseract::TessBaseAPI>();
        if (api_->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
            api_.reset();
            failed_ = true;
        } else {
            // Chinese text comes back without a space between every two characters.
            api_->SetVariable("preserve_interword_spaces", "1");
            // A screenshot has no white-on-black text worth a second pass over every line.
            api_->SetVariable("tessedit_do_invert", "0");
            api_->SetPageSegMode(tesseract::PSM_AUTO);
        }
    }
    if (!api_) return Error{"text recognition is not installed (tesseract-ocr-eng, tesseract-ocr-chi-sim)"};
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        return Error{"no image to read"};
    api_->SetImage(reinterpret_cast<const unsigned char*>(image.rgb.data()), image.width, image.height, 3,
                   image.width * 3);
    // Screen pixels: said outright, Tesseract neither guesses the resolution nor prints its guess.
    api_->SetSourceResolution(kScreenDPI);
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    api_->Clear();
    if (!text) return Error{"text recognition failed"};
    std::string out;
    std::string_view all(text.get());
    while (!all.empty()) {
        const auto end = all.find('\n');
        const std::string_view line = all.substr(0, end);
        if (!isBlank(line)) {
            if (!out.empty()) out += '\n';
            out.append(trimmed(line));
        }
        if (end == std::string_view::npos) break;
        all.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace murmurly::platform
