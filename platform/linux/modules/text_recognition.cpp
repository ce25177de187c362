// The text recognition module: tesseract and its libraries, opened when a picture is first read.
#include "platform/linux/service_modules.hpp"

extern "C" void vantu_text_recognizer_new(std::shared_ptr<vantu::platform::TextRecognizer>* out) {
  *out = vantu::platform::tesseract_recognizer();
}
