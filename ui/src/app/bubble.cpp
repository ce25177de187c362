/*
 * Types text out with a repeating timer that raises the shown count until it meets the total;
 * render splits the text at that count.
 */
#include "ui/src/app/bubble.hpp"

#include "ui/src/app/labels.hpp"

namespace vantu::shell {

namespace {
std::uint64_t next_bubble = 1;
}  // namespace

Bubble::Bubble(std::string text, Timers& timers, std::function<void()> changed)
    : text_(std::move(text)),
      total_(scalar_count(text_)),
      timers_(timers),
      changed_(std::move(changed)),
      key_("bubble-" + std::to_string(next_bubble++)) {
  if (total_ > 0) timer_ = timers_.set_interval(kTickMs, [this] { tick(); });
}

Bubble::~Bubble() {
  if (timer_ != 0) timers_.clear(timer_);
}

void Bubble::tick() {
  if (shown_ < total_) ++shown_;
  // Clearing the timer before the callback makes typing() read false when the last character is
  // reported.
  if (shown_ == total_ && timer_ != 0) {
    timers_.clear(timer_);
    timer_ = 0;
  }
  if (changed_) changed_();
}

Node Bubble::render() const {
  // The cut never splits a character: "é!" with one shown is cut at byte 2.
  const std::size_t cut = scalar_prefix_bytes(text_, shown_);
  return el("p", "bubble")
      .keyed(key_)
      .add(el("span").add_text(text_.substr(0, cut)))
      .add(el("span", "rest").attr("aria-hidden", "true").add_text(text_.substr(cut)));
}

}  // namespace vantu::shell
