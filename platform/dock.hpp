#pragma once
// The application's entry in the dock or task bar: a count badge, a progress bar and a quick list of actions. The
// Linux implementation (the launcher-entry signal with a quick list over the session bus) is in
// platform/linux/launcher_entry.hpp; tests use a recording fake. Where nothing shows launcher entries, every call
// succeeds and nobody sees it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

// One line of the quick list: an action reported by its tag, or a separator.
struct QuickListItem {
  std::string label;
  int tag = 0;
  bool separator = false;
  friend bool operator==(const QuickListItem&, const QuickListItem&) = default;
};

class Dock {
 public:
  virtual ~Dock() = default;
  // None: no badge.
  virtual Status set_badge(std::optional<std::uint32_t> count) = 0;
  // A fraction from 0 to 1; none: no bar.
  virtual Status set_progress(std::optional<double> fraction) = 0;
  // Replaces the quick list; a choice is reported by its item's tag on the main thread.
  virtual Status set_quick_list(const std::vector<QuickListItem>& items) = 0;
};

// No dock: every call succeeds and shows nothing.
class NoDock final : public Dock {
 public:
  Status set_badge(std::optional<std::uint32_t>) override { return {}; }
  Status set_progress(std::optional<double>) override { return {}; }
  Status set_quick_list(const std::vector<QuickListItem>&) override { return {}; }
};

}  // namespace vantu::platform
