#pragma once
// The desktop's clipboard through GTK. GTK is used on the main thread only and never waited on there: a read from
// another thread asks GTK on the main thread and waits for its answer.

#include <chrono>
#include <functional>

#include "platform/pasteboard.hpp"

namespace vantu::platform::gtk {

class GtkPasteboard final : public Pasteboard {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // post runs work on the main thread (the one that runs GTK); on_main tells whether the caller is that thread.
  GtkPasteboard(Post post, std::function<bool()> on_main,
                std::chrono::milliseconds answer_within = std::chrono::seconds{2});

  Result<std::optional<std::string>> read_text() override;
  Status write_text(std::string_view text) override;

 private:
  Post post_;
  std::function<bool()> on_main_;
  std::chrono::milliseconds answer_within_;
};

}  // namespace vantu::platform::gtk
