#include "src/console/mini.hpp"

#include "base/text.hpp"

namespace vantu::mini {

bool is_mini_label(std::string_view label) {
  if (label == "mini") return true;
  constexpr std::string_view prefix = "mini-";
  return label.starts_with(prefix) && text::parse_u64(label.substr(prefix.size())).has_value();
}

bool is_console_path(std::string_view path) { return path.starts_with('/') && !path.starts_with("//"); }

}  // namespace vantu::mini
