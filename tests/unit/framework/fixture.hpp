/*
 * Runs a real App on a headless backend, so tests can open windows, call commands and read the
 * results without a display. Grants sit in a table that the capability check reads at each call,
 * so they may be added before or after the start. The builder, however, must be filled before
 * start, which builds from it, and open needs a started app.
 */
#pragma once
// A headless application with a table-driven capability check and a recording invoke handler.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "framework/app.hpp"
#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"

namespace vantu::framework::testing {

struct Grant {
  std::string label;
  std::string command;
  // The set of grants needs this order. Label is compared first and command second, so one command
  // granted to two labels makes two entries.
  friend bool operator<(const Grant& a, const Grant& b) {
    return std::tie(a.label, a.command) < std::tie(b.label, b.command);
  }
};

class HeadlessApp : public ::testing::Test {
 protected:
  // Grants apply to pages on the "vantu" scheme only, so a test can tell origins apart.
  void allow(std::string label, std::string command) { grants_.insert({std::move(label), std::move(command)}); }

  Context context() {
    Context c;
    c.product_name = "vantu";
    c.identifier = "io.vantu.desktop";
    c.version = "0.1.0";
    c.capability_check = [this](std::string_view label, std::string_view url, std::string_view command) {
      checked_.emplace_back(std::string(label) + " " + std::string(url) + " " + std::string(command));
      return url.starts_with("vantu://") && grants_.contains({std::string(label), std::string(command)});
    };
    return c;
  }

  // Builds and starts the application; the builder may be filled first.
  App& start(RunEventHandler handler = {}) {
    auto built = builder_.build(context(), backend_);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().text());
    app_ = std::move(*built);
    auto st = app_->start(std::move(handler));
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text());
    return *app_;
  }

  WindowPtr open(const std::string& label, const std::string& url = "vantu://localhost/__vantu/page") {
    auto w = app_->create_window(options(label, url));
    EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error().text());
    backend_->pump();  // the first page load
    return w.ok() ? *w : nullptr;
  }

  static WindowOptions options(const std::string& label, const std::string& url) {
    WindowOptions o;
    o.label = label;
    o.url = WebviewUrl::url(url);
    return o;
  }
  static headless::InvokeOptions sub_frame() {
    headless::InvokeOptions o;
    o.top_frame = false;
    return o;
  }
  static headless::InvokeOptions from_url(std::string url) {
    headless::InvokeOptions o;
    o.url = std::move(url);
    return o;
  }

  // Members are destroyed in reverse order, so grants_ and checked_ would go before app_. Giving
  // up the app here comes first, while the tables that its capability check reaches through this
  // fixture still exist.
  void TearDown() override { app_.reset(); }

  std::shared_ptr<headless::HeadlessBackend> backend_ = std::make_shared<headless::HeadlessBackend>();
  Builder builder_;
  std::shared_ptr<App> app_;
  std::set<Grant> grants_;
  std::vector<std::string> checked_;
};

}  // namespace vantu::framework::testing
