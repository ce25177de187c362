#pragma once
// An opener for tests: it records every URL it is handed and, when told to, plays the browser of a sign-in. It
// asks the identity server (the dev service) for the URL without following the redirect, then takes the redirect:
// a loopback callback is fetched like a browser would, a "vantu://" one goes to `deep_link`. Link cpp-httplib.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.hpp"

namespace vantu::testing {

class RecordingOpener final : public platform::Opener {
 public:
  enum class Mode { Record, Browse, Fail };

  // What the browser got from the loopback callback.
  struct Visit {
    int status = 0;
    std::string body;
  };

  ~RecordingOpener() override { join(); }

  Status open(std::string_view url) override {
    std::function<void(std::string)> deep_link;
    Mode mode;
    std::string failure;
    {
      std::lock_guard lock(mu_);
      opened_.emplace_back(url);
      mode = mode_;
      deep_link = deep_link_;
      failure = failure_;
    }
    if (mode == Mode::Fail) return Error(failure);
    if (mode == Mode::Browse) {
      std::lock_guard lock(mu_);
      browsers_.emplace_back([this, url = std::string(url), deep_link] { browse(url, deep_link); });
    }
    return {};
  }

  void set_mode(Mode mode) {
    std::lock_guard lock(mu_);
    mode_ = mode;
  }
  // Fails every later call with this text.
  void fail_with(std::string failure) {
    std::lock_guard lock(mu_);
    mode_ = Mode::Fail;
    failure_ = std::move(failure);
  }
  // Where a redirect to "vantu://" goes (the application's deep-link handling).
  void on_deep_link(std::function<void(std::string)> handler) {
    std::lock_guard lock(mu_);
    deep_link_ = std::move(handler);
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }
  std::optional<Visit> visit() const {
    std::lock_guard lock(mu_);
    return visit_;
  }
  // Waits for the browsing started so far.
  void join() {
    std::vector<std::thread> browsers;
    {
      std::lock_guard lock(mu_);
      browsers.swap(browsers_);
    }
    for (auto& t : browsers) t.join();
  }

 private:
  // "scheme://host[:port]" and the rest.
  static std::pair<std::string, std::string> split(const std::string& url) {
    const auto start = url.find("://");
    const auto slash = url.find('/', start == std::string::npos ? 0 : start + 3);
    if (slash == std::string::npos) return {url, "/"};
    return {url.substr(0, slash), url.substr(slash)};
  }

  void browse(const std::string& url, const std::function<void(std::string)>& deep_link) {
    auto [origin, target] = split(url);
    httplib::Client identity(origin);
    auto approved = identity.Get(target);
    if (!approved || approved->status != 302) return;
    const std::string location = approved->get_header_value("Location");
    if (location.starts_with("vantu://")) {
      if (deep_link) deep_link(location);
      return;
    }
    auto [callback_origin, callback_target] = split(location);
    httplib::Client app(callback_origin);
    auto answered = app.Get(callback_target);
    if (!answered) return;
    std::lock_guard lock(mu_);
    visit_ = Visit{answered->status, answered->body};
  }

  mutable std::mutex mu_;
  Mode mode_ = Mode::Record;
  std::string failure_ = "no browser here";
  std::function<void(std::string)> deep_link_;
  std::vector<std::string> opened_;
  std::optional<Visit> visit_;
  std::vector<std::thread> browsers_;
};

}  // namespace vantu::testing
