#pragma once
// The desktop's clipboard through GTK. GTK is used on the main thread only and never waited on there: a read from
// another thread asks GTK on the main thread and waits for its answer.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pasteboard.hpp"

namespace vantu::platform::gtk {

class GtkPasteboard final : public Pasteboard {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // post runs work on the main thread (the one that runs GTK); on_main tells whether the caller is that thread.
  // selection: the X selection this board is ("CLIPBOARD" for the general clipboard).
  GtkPasteboard(Post post, std::function<bool()> on_main,
                std::chrono::milliseconds answer_within = std::chrono::seconds{2}, std::string selection = "CLIPBOARD");

  Result<std::optional<std::string>> read_text() override;
  Status write_text(std::string_view text) override;

  // A counter that GtkClipboard's "owner-change" raises: reading it asks the X server nothing.
  std::int64_t change_count() override;
  // On X11, where the server tells of every owner's change (XFixes). Under GTK's Wayland backend the toolkit
  // hears of a change only while one of our windows has the keyboard: false there.
  bool notify_changes(std::function<void()> changed) override;
  void request_types(std::function<void(std::vector<std::string>)> done) override;
  void request_text(std::function<void(std::optional<std::string>)> done) override;
  // Any image type gdk-pixbuf reads, re-encoded as PNG.
  void request_image(std::function<void(std::optional<Image>)> done) override;
  Status write_png(const std::vector<std::uint8_t>& png) override;
  std::shared_ptr<Pasteboard> named(std::string_view name) override;

 private:
  // Runs on the main thread and waits for it when called elsewhere.
  Status on_main_thread(std::function<void()> fn);

  Post post_;
  std::function<bool()> on_main_;
  std::chrono::milliseconds answer_within_;
  std::string selection_;
  // What "owner-change" raises and whom it tells; kept as long as the board's clipboard, i.e. the application.
  struct Changes {
    std::atomic<std::int64_t> count{0};
    std::function<void()> changed;  // main thread only
  };
  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
  bool watching_ = false;  // main thread only
  void watch();            // main thread
  std::mutex named_mu_;
  std::map<std::string, std::shared_ptr<GtkPasteboard>> named_;
};

}  // namespace vantu::platform::gtk
