#pragma once
// What the computer says about itself for the support screen and the diagnostics archive: the system's name and
// version, the node name, the user's first language and the accent colour. The Linux implementation is in
// platform/linux/system_info.hpp; tests use a fake. Every reading may be missing; none is an error.

#include <optional>
#include <string>

namespace vantu::platform {

// An sRGB colour, each component nominally 0..1 (a theme may say otherwise; callers clamp).
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The system's display name ("Debian GNU/Linux").
  virtual std::string os_name() const = 0;
  // Its version ("12"); none when it does not say.
  virtual std::optional<std::string> os_version() const = 0;
  // The network node name, as bytes; may be empty or not UTF-8.
  virtual std::string hostname() const = 0;
  // The user's first preferred language as a language tag ("ko-KR"); none when there is none.
  virtual std::optional<std::string> locale() const = 0;
  // The desktop's accent colour. Main thread only.
  virtual std::optional<Colour> accent_color() const = 0;
};

}  // namespace vantu::platform
