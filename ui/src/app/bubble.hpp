#pragma once
// A speech bubble that types its text one character every 28 ms. The untyped rest is laid out in
// transparent text, so the bubble has its final size from the first moment.

#include "ui/src/app/timers.hpp"
#include "ui/src/app/view.hpp"

#include <functional>
#include <string>

namespace vantu::shell {

class Bubble {
 public:
  static constexpr int kTickMs = 28;

  // `changed` runs after every typed character.
  Bubble(std::string text, Timers& timers, std::function<void()> changed);
  ~Bubble();
  Bubble(const Bubble&) = delete;
  Bubble& operator=(const Bubble&) = delete;

  const std::string& text() const { return text_; }
  std::size_t shown() const { return shown_; }
  std::size_t total() const { return total_; }
  bool typing() const { return timer_ != 0; }
  Node render() const;

 private:
  void tick();

  std::string text_;
  std::size_t total_;
  std::size_t shown_ = 0;
  Timers& timers_;
  std::function<void()> changed_;
  Timers::Id timer_ = 0;
  std::string key_;
};

}  // namespace vantu::shell
