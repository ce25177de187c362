#pragma once
// Links of our own schemes ("vantu:…") that arrive as launch arguments: those of the first launch and those
// a later launch forwards through the single-instance service. Links are taken out of the argument list
// before the second-instance callback sees the rest.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/plugins/single_instance.hpp"

namespace vantu::framework::plugins {

class DeepLinks {
 public:
  using Listener = std::function<void(const std::vector<std::string>& urls)>;

  explicit DeepLinks(std::vector<std::string> schemes = {"vantu"});

  // True when `arg` starts with one of the schemes and a colon (the scheme compared ASCII-case-insensitively).
  bool is_link(std::string_view arg) const;
  // Removes the links from `args` and answers them, in order.
  std::vector<std::string> take_links(std::vector<std::string>& args) const;

  // The links the application was opened with. The application asks for them itself once it is ready; they are
  // not delivered to listeners.
  void set_launch_args(std::vector<std::string> args);
  std::vector<std::string> current() const;

  // Listeners hear the links of later launches, on the thread that delivers (the main thread for forwarded
  // launches). Links forwarded while nobody listens yet wait for the first listener.
  std::uint64_t on_open_urls(Listener listener);
  void remove_listener(std::uint64_t id);
  void open_urls(std::vector<std::string> urls);

  // The second-instance callback with links taken first: they reach the listeners and `rest` gets the
  // remaining arguments.
  SingleInstance::Callback wrap(SingleInstance::Callback rest);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::vector<std::string> current_;
  std::vector<std::vector<std::string>> waiting_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace vantu::framework::plugins
