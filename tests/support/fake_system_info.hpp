#pragma once
// This computer as a test describes it: every reading is a field the test sets, and accent_color() records which
// thread asked.

#include <optional>
#include <string>
#include <thread>

#include "platform/system_info.hpp"

namespace vantu::testing {

class FakeSystemInfo final : public platform::SystemInfo {
 public:
  std::string name = "Debian GNU/Linux";
  std::optional<std::string> version = "12";
  std::string node = "desk";
  std::optional<std::string> language = "ko-KR";
  std::optional<platform::Colour> accent = platform::Colour{0.2, 0.4, 0.6};
  mutable std::optional<std::thread::id> accent_asked_on;

  std::string os_name() const override { return name; }
  std::optional<std::string> os_version() const override { return version; }
  std::string hostname() const override { return node; }
  std::optional<std::string> locale() const override { return language; }
  std::optional<platform::Colour> accent_color() const override {
    accent_asked_on = std::this_thread::get_id();
    return accent;
  }
};

}  // namespace vantu::testing
