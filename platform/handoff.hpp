#pragma once
// Hand-off: the page a console window shows, offered as a web-browsing activity so that a nearby device can go on
// with it in a browser. This desktop has no such service, so the program's sink does nothing; tests record.

#include <cstdint>
#include <string_view>

namespace vantu::platform {

class HandoffSink {
 public:
  using Activity = std::uint64_t;
  virtual ~HandoffSink() = default;
  // A new activity for the web address (a valid URL), with its title.
  virtual Activity create(std::string_view url, std::string_view title) = 0;
  virtual void set_title(Activity activity, std::string_view title) = 0;
  virtual void become_current(Activity activity) = 0;
  virtual void invalidate(Activity activity) = 0;
};

// No hand-off on this desktop: nothing is offered.
class NoHandoff final : public HandoffSink {
 public:
  Activity create(std::string_view, std::string_view) override { return 0; }
  void set_title(Activity, std::string_view) override {}
  void become_current(Activity) override {}
  void invalidate(Activity) override {}
};

}  // namespace vantu::platform
