#pragma once
// The general clipboard: its plain text, and what the clipboard history watches (a change counter, the types
// offered, text and images handed over on the main thread) and writes back. The program's is the desktop's
// clipboard; tests use one in memory.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The clipboard's text; none when it holds none. May wait for the clipboard's owner, so never on the main thread.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // Puts the text on the clipboard in place of what it held. Any thread.
  virtual Status write_text(std::string_view text) = 0;

  // An image as the clipboard history keeps it: PNG bytes and the size in pixels.
  struct Image {
    std::vector<std::uint8_t> png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  // Rises whenever the clipboard's content changes; read without asking the clipboard's owner. Main thread.
  virtual std::int64_t change_count() { return 0; }
  // Where the desktop tells of every change: calls `changed` (on any thread) after each rise of change_count from
  // now on, and answers true. False where a change may be seen only by looking again later. Main thread, once.
  virtual bool notify_changes(std::function<void()> /*changed*/) { return false; }
  // The types the clipboard offers now, handed to `done` on the main thread (at once when the owner is this
  // process). Main thread.
  virtual void request_types(std::function<void(std::vector<std::string>)> done) { done({}); }
  // The clipboard's text, handed to `done` on the main thread; none when it offers none. Main thread.
  virtual void request_text(std::function<void(std::optional<std::string>)> done) { done(std::nullopt); }
  // The clipboard's image in any type the desktop can read, re-encoded as PNG; none when it offers none. Main
  // thread.
  virtual void request_image(std::function<void(std::optional<Image>)> done) { done(std::nullopt); }
  // Puts a PNG image on the clipboard in place of what it held. Any thread.
  virtual Status write_png(const std::vector<std::uint8_t>&) { return Error("this clipboard takes no images"); }
  // Another board of the same kind by its name (an X selection); null when there is none.
  virtual std::shared_ptr<Pasteboard> named(std::string_view) { return nullptr; }
};

// No clipboard: holds nothing and takes nothing.
class UnavailablePasteboard final : public Pasteboard {
 public:
  Result<std::optional<std::string>> read_text() override;
  Status write_text(std::string_view text) override;
  // Nothing ever changes here: nobody need look.
  bool notify_changes(std::function<void()> /*changed*/) override { return true; }
};

}  // namespace vantu::platform
