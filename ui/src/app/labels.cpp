/*
 * Turns shell values into the strings the page uses, and measures UTF-8 text by character instead
 * of by byte. No function keeps state between calls. Both UTF-8 functions recognise a character by
 * its first byte, so their counts agree.
 */
#include "ui/src/app/labels.hpp"

namespace vantu::shell {

std::string star_style(const Star& star) {
  std::string delay = std::to_string(star.delay_tenths / 10);
  // The digit is added only when it is not zero: 5 tenths gives "0.5", 20 gives "2".
  if (star.delay_tenths % 10 != 0) delay += "." + std::to_string(star.delay_tenths % 10);
  const std::string size = std::to_string(star.size);
  return "left:" + std::to_string(star.left) + "%;top:" + std::to_string(star.top) + "%;width:" + size +
         "px;height:" + size + "px;animation-delay:" + delay + "s";
}

std::string display_name(const ipc::UserInfo& user) {
  if (user.name) return *user.name;
  if (user.email) return *user.email;
  return user.sub;
}

std::string platform_label(const std::optional<ipc::AppStateView>& state) {
  if (!state) return "Desktop";
  if (state->platform == "macos") return "Mac";
  if (state->platform == "windows") return "Windows";
  return "Desktop";
}

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if (!is_continuation(c)) ++n;
  }
  return n;
}

std::size_t scalar_prefix_bytes(std::string_view utf8, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(utf8[i]))) {
      // Stopping at the next character's first byte keeps all bytes of the last counted one; a
      // count past the end gives the full size.
      if (seen == count) return i;
      ++seen;
    }
  }
  return utf8.size();
}

namespace {
// The order must follow the values of Scene, which index this table in both directions.
constexpr std::array<std::string_view, 5> kSceneKeys{"splash", "tour", "login", "console", "ready"};
}

std::string_view scene_key(Scene scene) { return kSceneKeys.at(static_cast<std::size_t>(scene)); }

std::optional<Scene> scene_of_key(std::string_view key) {
  for (std::size_t i = 0; i < kSceneKeys.size(); ++i)
    if (kSceneKeys[i] == key) return static_cast<Scene>(i);
  return std::nullopt;
}

}  // namespace vantu::shell
