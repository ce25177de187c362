#pragma once
// A page stand-in for the shell: records every command call and lets the test settle it when it wants.

#include "ui/src/app/setup.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vantu::shell::testing {

class FakeInvoker final : public ipc::Invoker {
 public:
  void invoke(std::string_view command, std::function<void(ipc::Outcome)> done) override {
    calls.emplace_back(command);
    pending.push_back({std::string(command), std::move(done)});
  }

  // Settles the oldest pending call of `command`.
  void settle(std::string_view command, ipc::Outcome outcome) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->command == command) {
        auto done = std::move(it->done);
        pending.erase(it);
        done(std::move(outcome));
        return;
      }
    }
    ADD_FAILURE() << "no pending call of " << command;
  }
  void resolve(std::string_view command, std::string json) {
    settle(command, {ipc::Outcome::Kind::Resolved, std::move(json)});
  }
  void reject(std::string_view command, std::string text) {
    settle(command, {ipc::Outcome::Kind::RejectedString, std::move(text)});
  }
  bool has_pending(std::string_view command) const {
    for (const auto& p : pending) {
      if (p.command == command) return true;
    }
    return false;
  }
  std::size_t count(std::string_view command) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c == command ? 1 : 0;
    return n;
  }

  struct Pending {
    std::string command;
    std::function<void(ipc::Outcome)> done;
  };
  std::vector<std::string> calls;
  std::deque<Pending> pending;
};

// The app_state answer in the host's own shape.
inline std::string app_state_json(bool restoring, bool onboarded, const std::string& user = "null",
                                  const std::string& notice = "null", const std::string& platform = "\"linux\"") {
  return R"({"user":)" + user + R"(,"restoring":)" + (restoring ? "true" : "false") + R"(,"notice":)" + notice +
         R"(,"onboardingCompleted":)" + (onboarded ? "true" : "false") + R"(,"environment":"production","platform":)" +
         platform + R"(,"version":"0.1.0"})";
}

inline const std::string kUser = R"({"sub":"u-1","email":"mina@example.com","name":"Mina"})";

struct ShellFixture : ::testing::Test {
  FakeInvoker page;
  ManualTimers timers;
  shell::Setup setup{page, timers};

  // Starts the shell and answers its first state load.
  void start_with(const std::string& state_json) {
    setup.start();
    page.resolve("app_state", state_json);
  }
  Node view() { return setup.render(); }
  // The button whose text is `label`, clicked.
  void click(const std::string& label) {
    Node tree = view();
    for (const Node* b : tree.select("button", "")) {
      if (b->text_content() == label) {
        ASSERT_TRUE(b->on_click) << label;
        b->on_click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << label;
  }
  const Node* find_button(const Node& tree, const std::string& label) {
    for (const Node* b : tree.select("button", "")) {
      if (b->text_content() == label) return b;
    }
    return nullptr;
  }
  // The full text of the first bubble on screen (typed part and rest).
  std::string bubble_text() {
    Node tree = view();
    const Node* b = tree.first("p", "bubble");
    return b ? b->text_content() : std::string();
  }
  std::string aside_text() {
    Node tree = view();
    const Node* a = tree.first("p", "aside");
    return a ? a->text_content() : std::string();
  }
};

}  // namespace vantu::shell::testing
