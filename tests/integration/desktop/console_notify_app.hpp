#pragma once
// The application over the headless backend with the test console in `main` (onboarded, signed in, not focused)
// and the notification service the test gives; the console's calls and the actions it received.

#include <string>
#include <vector>

#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {

struct ConsoleNotifyApp {
  explicit ConsoleNotifyApp(framework::plugins::NotificationPlugin::Factory notifications,
                            std::string log_filter = "vantu_desktop=info")
      : s(std::move(log_filter)) {
    s.notifications = std::move(notifications);
    dev.save_sign_in(*s.credentials);
    dev.write_settings({{"onboardingCompleted", true}});
    EXPECT_TRUE(s.start().ok()) << s.log();
    s.backend->user_focus("main", false);
  }

  framework::plugins::Notifications& service() {
    return **s.app->plugin<framework::plugins::NotificationPlugin>()->notifications();
  }
  // The page in `main` listens for console actions and says it is ready with these features.
  void console_ready(std::vector<std::string> features = {"notification-response"}) {
    (void)s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    auto r = s.backend->call("main", "host_console_ready", {{"features", features}});
    EXPECT_EQ(r.state, framework::headless::CallResult::State::Resolved) << r.error;
  }
  framework::headless::CallResult notify(const char* notification) {
    return s.backend->call("main", "host_notify", {{"notification", framework::Json::parse(notification)}});
  }
  std::vector<framework::Json> actions() {
    s.backend->pump();
    std::vector<framework::Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }

  StartupApp s;
  DevServiceHome dev{s.home};
};

}  // namespace vantu::testing
