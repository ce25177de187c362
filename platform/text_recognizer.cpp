/*
 * Two helpers without state for the lines an engine returns. One folds lines read twice into one,
 * comparing each with those kept so far; the other turns pixel boxes measured from the top left
 * into fractions measured from the bottom left.
 */
#include "platform/text_recognizer.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace vantu::platform {

namespace {

// Most of the lower box's height and some of the width in common: the same place on the picture.
bool same_place(const TextBox& a, const TextBox& b) {
  const double shared_h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  const double shared_w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  // Boxes that merely touch share 0 and fail. Heights 0.04 and 0.06 sharing 0.03 pass, as half the
  // lower is 0.02.
  return shared_w > 0 && shared_h > std::min(a.h, b.h) / 2;
}

}  // namespace

std::vector<TextBox> without_repeated_lines(std::vector<TextBox> lines) {
  std::vector<TextBox> kept;
  kept.reserve(lines.size());
  for (auto& line : lines) {
    const std::string_view text = text::trim(line.text);
    const auto repeated = std::find_if(kept.begin(), kept.end(), [&](const TextBox& k) {
      const std::string_view other = text::trim(k.text);
      return !text.empty() && !other.empty() && same_place(k, line) &&
             (other.find(text) != std::string_view::npos || text.find(other) != std::string_view::npos);
    });
    // On equal length the first reading stays.
    if (repeated == kept.end()) kept.push_back(std::move(line));
    else if (text.size() > text::trim(repeated->text).size()) *repeated = std::move(line);
  }
  return kept;
}

TextBox normalised_box(std::string text, int left, int top, int width, int height, int image_width, int image_height) {
  const double w = image_width > 0 ? image_width : 1;
  const double h = image_height > 0 ? image_height : 1;
  // Top 10 and height 20 in a picture 100 high give y = 0.7, the box's lower edge.
  return TextBox{std::move(text), left / w, 1.0 - (top + height) / h, width / w, height / h};
}

}  // namespace vantu::platform
