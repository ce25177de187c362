#include "platform/text_recognizer.hpp"

namespace vantu::platform {

TextBox normalised_box(std::string text, int left, int top, int width, int height, int image_width, int image_height) {
  const double w = image_width > 0 ? image_width : 1;
  const double h = image_height > 0 ? image_height : 1;
  return TextBox{std::move(text), left / w, 1.0 - (top + height) / h, width / w, height / h};
}

}  // namespace vantu::platform
