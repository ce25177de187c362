// Text in a picture with tesseract: Korean then English ("kor+eng", the data packages of the system), the LSTM
// engine, the region read as one block of text (a region the user picked is one; the automatic layout split its
// lines into columns and read some of them twice), one result a text line. The engine is made on the first picture and
// kept for the life of the program: starting it reads the language models, which took longer than reading a region.
// Pictures are read one at a time, each on its calling thread alone.
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
#include <new>

#include "platform/text_recognizer.hpp"

namespace vantu::platform {
namespace {

constexpr const char* kLanguages = "kor+eng";

class Tesseract final : public TextRecognizer {
 public:
  ~Tesseract() override {
    if (api_) api_->End();
  }

  Result<std::vector<TextBox>> recognise(const std::filesystem::path& png) override {
    std::lock_guard lock(mu_);
    if (!api_) {
      std::unique_ptr<tesseract::TessBaseAPI> api(new (std::nothrow) tesseract::TessBaseAPI());
      if (!api) return Error("글자 읽기를 만들지 못했어요");
      // The data folder comes from TESSDATA_PREFIX, else the system's. A failed start is tried again on the next
      // picture: the data may be installed meanwhile.
      if (api->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0)
        return Error(std::string("글자 인식을 쓸 수 없어요 (tesseract ") + kLanguages + ")");
      api_ = std::move(api);
    }
    struct PixFree {
      void operator()(Pix* p) const { pixDestroy(&p); }
    };
    std::unique_ptr<Pix, PixFree> pix(pixRead(png.c_str()));
    if (!pix) return Error("이미지를 열지 못했어요");
    // The picture and its results go after each reading; the models stay.
    struct Cleared {
      tesseract::TessBaseAPI* api;
      ~Cleared() { api->Clear(); }
    } cleared{api_.get()};
    api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api_->SetImage(pix.get());
    // One thread: on a dense screen the engine's own threads took three times the processor for the same time
    // (bench/ocr_bench). Its parallel regions name their thread counts, so they are kept inactive instead.
    omp_set_max_active_levels(0);
    if (api_->Recognize(nullptr) != 0) return Error("글자를 읽지 못했어요: ");
    const int width = static_cast<int>(pixGetWidth(pix.get()));
    const int height = static_cast<int>(pixGetHeight(pix.get()));
    std::vector<TextBox> boxes;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        boxes.push_back(normalised_box(text.get(), left, top, right - left, bottom - top, width, height));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return without_repeated_lines(std::move(boxes));
  }

 private:
  std::mutex mu_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;  // null until a start succeeds
};

}  // namespace

std::shared_ptr<TextRecognizer> tesseract_recognizer() { return std::make_shared<Tesseract>(); }

}  // namespace vantu::platform
