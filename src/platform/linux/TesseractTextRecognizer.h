#pragma once
// Text on a screenshot through Tesseract (English and Simplified Chinese, the "eng" and "chi_sim"
// models of tesseract-ocr-eng and tesseract-ocr-chi-sim). The models load once, on the first
// recognition, which runs on whatever thread asks; recognitions are serialised.

#include <memory>
#include <mutex>

#include "platform/WindowCapture.h"

namespace tesseract {
class TessBaseAPI;
}

namespace murmurly::platform {

class TesseractTextRecognizer : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;
    Result<std::string> recognize(const WindowImage& image) override;

    static constexpr const char* kLanguages = "eng+chi_sim";
    static constexpr int kScreenDPI = 96;

private:
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool failed_ = false;
};

}  // namespace murmurly::platform
