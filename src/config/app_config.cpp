/*
 * Supplies the default window icon and converts semantic versions between text and parts. The
 * icon's pixels are computed during compilation, and callers receive a view of that one static
 * array. Version parsing works from the right: build metadata is cut off first, then the
 * pre-release, and the three dotted numbers remain. Formatting joins the parts again, so a version
 * that parsed prints back as the same text.
 */
#include "src/config/app_config.hpp"

#include <cctype>
#include <charconv>

namespace vantu::config {
namespace {

constexpr std::uint32_t kIconBytes = kWindowIconSize * kWindowIconSize * 4;

// A dark rounded-square tile, a light drop-shaped mark in the middle and a blue glow along the lower edge,
// computed at compile time so the pixels live in static data.
constexpr std::array<std::uint8_t, kIconBytes> make_window_icon() {
  std::array<std::uint8_t, kIconBytes> px{};
  constexpr int n = static_cast<int>(kWindowIconSize);
  constexpr int radius = 7;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Inside the rounded square? Measure from the nearest corner centre when in a corner zone.
      int cx = x < radius ? radius : (x > n - 1 - radius ? n - 1 - radius : x);
      // Clamping leaves dx and dy at zero outside the corner zones, so only corners are rounded.
      // Pixel (0, 0) measures from (7, 7): 49 + 49 exceeds 49, so it stays transparent.
      int cy = y < radius ? radius : (y > n - 1 - radius ? n - 1 - radius : y);
      int dx = x - cx, dy = y - cy;
      bool tile = dx * dx + dy * dy <= radius * radius;
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      if (tile) {
        r = 0x16, g = 0x18, b = 0x20, a = 0xff;
        if (y >= n - 8) {  // the glow grows towards the bottom edge
          // t runs from 1 in row 24 to 8 in row 31, where blue reaches 32 + 208 = 240 and still
          // fits a byte.
          int t = y - (n - 8) + 1;
          r = static_cast<std::uint8_t>(r + t * 3);
          g = static_cast<std::uint8_t>(g + t * 14);
          b = static_cast<std::uint8_t>(b + t * 26);
        }
        // The drop: a circle below, narrowing to a point above it.
        int mx = x - 16, my = y - 18;
        bool round = mx * mx + my * my <= 36;
        // The half-width is (y - 6) / 2, multiplied out to stay in integers: 0 at row 6, 5 at row
        // 17, just before the circle's widest row.
        bool point = y >= 6 && y < 18 && (mx < 0 ? -mx : mx) * 12 <= 6 * (y - 6);
        if (round || point) r = 0xee, g = 0xf1, b = 0xf7;
      }
      int i = (y * n + x) * 4;
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, kIconBytes> kWindowIcon = make_window_icon();

// A lone "0" passes but "01" does not. Signs, trailing characters and values beyond 64 bits are
// refused too; `what` only names the part in the error.
Result<std::uint64_t> numeric_part(std::string_view text, std::string_view what) {
  if (text.empty()) return Error("empty " + std::string(what) + " version number");
  if (text.size() > 1 && text[0] == '0')
    return Error("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error("invalid " + std::string(what) + " version number");
  }
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    // Without a further dot the length is huge and substr stops at the end of the text. "a..b" and
    // "a." both produce an empty part and fail.
    std::string_view part = text.substr(start, dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::span<const std::uint8_t, kIconBytes> default_window_icon() { return kWindowIcon; }

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata goes first because it may contain a dash: in "1.0.0+a-b" that dash must not
  // start a pre-release.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return Error("invalid build metadata in version " + std::string(text));
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return Error("invalid pre-release in version " + std::string(text));
    text = text.substr(0, dash);
  }
  std::size_t d1 = text.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return Error("unexpected end of input while parsing version");
  auto major = numeric_part(text.substr(0, d1), "major");
  auto minor = numeric_part(text.substr(d1 + 1, d2 - d1 - 1), "minor");
  auto patch = numeric_part(text.substr(d2 + 1), "patch");
  for (auto* part : {&major, &minor, &patch}) {
    if (!*part) return part->error();
  }
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

std::string to_string(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) out += "-" + v.pre;
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

}  // namespace vantu::config
