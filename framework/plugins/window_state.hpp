#pragma once
// Saved size, position and shape of windows by label, in ".window-state.json" of the config folder.
// Windows on the deny list, or refused by the keep filter, are neither saved nor restored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::framework::plugins {

// Which kinds of state are saved and restored.
enum StateFlags : std::uint32_t {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = (1u << 6) - 1,
};

struct SavedWindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

struct WindowStateOptions {
  std::filesystem::path file;  // empty: ".window-state.json" in the config folder
  std::set<std::string, std::less<>> denylist;
  std::function<bool(std::string_view label)> keep;  // empty: keep every label
  std::uint32_t flags = kStateAll;
};

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

class WindowStateStore {
 public:
  explicit WindowStateStore(WindowStateOptions options);

  // Whether a window of this label has its state saved and restored.
  bool tracks(std::string_view label) const;
  std::uint32_t flags() const { return options_.flags; }
  const std::filesystem::path& file() const { return options_.file; }

  // Reads the file. A missing file is an empty store. A file that cannot be read is copied aside as
  // "<name>.invalid" (replacing an older copy there) and the error is answered; while the copy cannot be made,
  // save() refuses to write over the unreadable file.
  Status load();
  // The saved state of a tracked label; callers apply only the kinds named by flags().
  std::optional<SavedWindowState> restore(std::string_view label) const;
  // Remembers the state of a tracked label (others are ignored). Answers whether anything changed.
  bool record(std::string_view label, const SavedWindowState& state);
  // Writes every tracked label's state, whole and atomically.
  Status save() const;

 private:
  Result<bool> keep_unreadable_file() const;

  WindowStateOptions options_;
  mutable std::mutex mu_;
  mutable std::mutex save_mu_;
  mutable bool unreadable_ = false;  // under save_mu_
  std::map<std::string, SavedWindowState, std::less<>> states_;
};

}  // namespace vantu::framework::plugins
