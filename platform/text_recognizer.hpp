#pragma once
// Reading the text in a picture: the lines found, each with its box. The program uses tesseract with the Korean and
// English data; tests use a fake.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

// One line of text and where it lies, normalised to the picture (0 to 1) with the origin at the bottom left: a
// larger y is higher up.
struct TextBox {
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const TextBox&, const TextBox&) = default;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The lines of the PNG at `png`, in the engine's order; an error names what failed.
  virtual Result<std::vector<TextBox>> recognise(const std::filesystem::path& png) = 0;
};

// No engine: every picture fails to be read.
class NoTextRecognizer final : public TextRecognizer {
 public:
  Result<std::vector<TextBox>> recognise(const std::filesystem::path&) override {
    return Error("글자 인식을 쓸 수 없어요 (tesseract kor+eng)");
  }
};

// tesseract with the Korean and English data ("kor+eng"), its LSTM engine, the picture read as one block of text; its
// engine is started on the first picture and kept, pictures are read one at a time.
std::shared_ptr<TextRecognizer> tesseract_recognizer();

// The lines without those the engine read twice: a line whose box shares most of its height and some of its
// width with another line's, and whose text is part of that line's text, goes; of the two the longer text stays,
// where the first of them stood. Lines that merely say the same thing elsewhere stay.
std::vector<TextBox> without_repeated_lines(std::vector<TextBox> lines);

// A pixel box of a picture W × H pixels, normalised with the origin at the bottom left.
TextBox normalised_box(std::string text, int left, int top, int width, int height, int image_width, int image_height);

}  // namespace vantu::platform
