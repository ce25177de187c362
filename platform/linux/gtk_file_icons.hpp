#pragma once
// File and application icons drawn by the GTK icon theme. GTK is used on the main thread only: each request is
// handed to it and waited for.

#include <functional>

#include "platform/desktop_apps.hpp"

namespace vantu::platform::gtk {

class GtkFileIcons final : public FileIcons {
 public:
  // run_on_main: runs the function on the main thread and returns when it has run.
  explicit GtkFileIcons(std::function<void(std::function<void()>)> run_on_main)
      : run_on_main_(std::move(run_on_main)) {}

  Result<std::vector<std::uint8_t>> png(const std::filesystem::path& path, int size) override;

 private:
  std::function<void(std::function<void()>)> run_on_main_;
};

}  // namespace vantu::platform::gtk
