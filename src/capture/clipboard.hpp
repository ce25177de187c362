#pragma once
// Managed state of the `clipboard` module (a minimal form until the module lands).

#include <filesystem>
#include <mutex>
#include <utility>

namespace vantu::clipboard {

// The clipboard history: its folder (the data folder's "clipboard") and the clips loaded from its history.json.
struct ClipboardHistory {
  explicit ClipboardHistory(std::filesystem::path folder) : dir(std::move(folder)) {}
  const std::filesystem::path dir;
  std::mutex mu;
};

}  // namespace vantu::clipboard
