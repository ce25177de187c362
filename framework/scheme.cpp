/*
 * Finds response headers and delivers one answer per scheme request; copies of a responder share
 * one State, whose done flag lets the first answer through.
 */
#include "framework/scheme.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vantu::framework {

std::string SchemeResponse::header(std::string_view name) const {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const auto& [k, v] : headers)
    if (same(k, name)) return v;
  return {};
}

struct SchemeResponder::State {
  explicit State(Deliver d) : deliver(std::move(d)) {}
  ~State() {
    if (!done.exchange(true) && deliver) deliver(SchemeResponse::text(500, "text/plain", "no response"));
  }
  Deliver deliver;
  std::atomic<bool> done{false};
};

SchemeResponder::SchemeResponder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void SchemeResponder::respond(SchemeResponse response) const {
  // exchange sets the flag and returns its old value in one atomic step, so of two racing threads
  // only one delivers.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->deliver) state_->deliver(std::move(response));
}

// A responder without state counts as answered, matching respond(), which ignores it.
bool SchemeResponder::answered() const { return !state_ || state_->done.load(); }

}  // namespace vantu::framework
