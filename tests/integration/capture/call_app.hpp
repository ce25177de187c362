#pragma once
// The application over the headless backend with the test console in `main` (signed in with the dev service) and
// two agents in the palette's index: Ari (a1, with an avatar) and Bo (a2, the newest conversation's). What the
// console and the palette were sent is read back since the last look.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/capture/call.hpp"
#include "src/palette/call_start.hpp"
#include "src/palette/palette.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {

using framework::Json;
using framework::headless::CallResult;

struct CallApp {
  CallApp() {
    ScopedEnv::set("LC_ALL", "ko_KR.UTF-8");
    dev.save_sign_in(*s.credentials);
    dev.write_settings({{"onboardingCompleted", true}});
    EXPECT_TRUE(s.start().ok()) << s.log();
    s.settle();
    palette::PaletteIndex index;
    index.agents = {{"a1", "Ari", std::nullopt, "https://img.example/a1.png"},
                    {"a2", "Bo", std::nullopt, std::nullopt}};
    index.conversations = {{"c1", "a2", std::nullopt, false, false}};
    palette::store_index(s.app->state<palette::Palette>(), std::move(index));
    int handler = 0;
    for (const char* event : {"palette://call", "palette://call-level"})
      (void)s.backend->call("palette", "plugin:event|listen", {{"event", event}, {"handler", ++handler}});
  }

  // The page in `main` listens for console actions and says it is ready with these features.
  void console_ready(std::vector<std::string> features = {"call"}) {
    (void)s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    auto r = s.backend->call("main", "host_console_ready", {{"features", features}});
    EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
  }
  CallResult start(const std::string& agent) {
    return s.backend->call("palette", "palette_call_start", {{"agent", agent}});
  }
  CallResult report(Json state, const char* label = "main") {
    return s.backend->call(label, "host_call_state", {{"state", std::move(state)}});
  }
  CallResult level(const std::string& id, double value) {
    return s.backend->call("main", "host_call_level", {{"callId", id}, {"level", value}});
  }
  Json get() { return s.backend->call("palette", "palette_call_get").value; }

  // What reached the console, and what the palette was sent under `event`, since the last look.
  std::vector<Json> actions() { return since("main", "host://action", seen_actions); }
  std::vector<Json> published(const char* event = "palette://call") {
    return since("palette", event, event == std::string("palette://call") ? seen_calls : seen_levels);
  }

  call::Calls& calls() { return s.app->state<call::Calls>(); }

  ScopedEnv env{"LC_ALL"};
  StartupApp s;
  DevServiceHome dev{s.home};

 private:
  std::vector<Json> since(const char* label, const char* event, std::size_t& seen) {
    s.backend->pump();
    std::vector<Json> all;
    for (auto& [name, payload] : s.backend->emitted(label))
      if (name == event) all.push_back(payload);
    std::vector<Json> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
  }
  std::size_t seen_actions = 0, seen_calls = 0, seen_levels = 0;
};

}  // namespace vantu::testing
