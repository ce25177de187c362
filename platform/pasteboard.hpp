#pragma once
// The general clipboard's plain text. The program's is the desktop's clipboard; tests use one in memory.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The clipboard's text; none when it holds none. May wait for the clipboard's owner, so never on the main thread.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // Puts the text on the clipboard in place of what it held. Any thread.
  virtual Status write_text(std::string_view text) = 0;
};

// No clipboard: holds nothing and takes nothing.
class UnavailablePasteboard final : public Pasteboard {
 public:
  Result<std::optional<std::string>> read_text() override;
  Status write_text(std::string_view text) override;
};

}  // namespace vantu::platform
