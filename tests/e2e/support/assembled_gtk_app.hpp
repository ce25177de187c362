#pragma once
// The application as the program assembles it, on the GTK backend, for end-to-end tests and benchmarks: a
// temporary XDG home, an in-memory keychain, fake tray and global shortcuts, no notification server (unless the
// test gives one) and an ephemeral web context. A page can tell the test what it shows through one extra plugin,
// "e2e", whose only command takes a report; the capability check is wrapped so that this one command, from one
// window's own pages, is the only call allowed beyond what the program allows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/plugin.hpp"
#include "src/startup/assembly.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"

namespace vantu::testing {

namespace fs = std::filesystem;

// Takes the page's reports; the test waits for the one that answers its own probe.
class ReportPlugin final : public framework::Plugin {
 public:
  static constexpr std::string_view kCommand = "plugin:e2e|report";

  std::string_view name() const override { return "e2e"; }
  bool on_command(framework::App&, std::string_view command, framework::Invocation& call) override;
  // The latest report once one with a "seq" of at least `seq` has come.
  std::optional<framework::Json> wait_for(int seq, std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  framework::Json latest_ = framework::Json::object();
};

class AssembledGtkApp;

// A borderless window of the installed console's page "clicks.html" that counts the mouse presses it gets in its
// title ("clicks 0", "clicks 1", …): what a window laid over it must let clicks through to.
class ClickTarget {
 public:
  // Writes the console bundle (1.0.0, with "app.html" and "clicks.html"); call before build().
  static void install(const AssembledGtkApp& e2e);
  // From the driver thread: builds the window at the frame (on top of the others when `above`) and waits for its
  // page; false when it never came.
  bool open(framework::App& app, framework::LogicalPosition at, framework::LogicalSize size, bool above = false);
  std::string title() const;
  // Moves the pointer away and back onto (x, y), then presses there: the web view takes a press only after the
  // pointer moved onto it.
  static void click(int x, int y);

  static constexpr std::string_view kLabel = "e2e-target";

 private:
  mutable std::mutex mu_;
  std::string title_;
};

class AssembledGtkApp {
 public:
  // Makes the temporary home and points HOME and the XDG folders at it; the log is caught from here on, as
  // `filter` lets through.
  explicit AssembledGtkApp(std::string_view filter = "info");
  ~AssembledGtkApp();

  fs::path config_dir() const { return tmp / "config" / "io.vantu.desktop"; }
  fs::path data_dir() const { return tmp / "data" / "io.vantu.desktop"; }

  // Onboarded, with the test console installed as 1.0.0 and a saved sign-in: the application starts into `main`.
  // Call before build().
  void install_signed_in_console();
  // A probe (for await) of what the test console shows and has recorded (window.__testConsole): href, title,
  // version, ready (its successful host_console_ready calls), hostInfo, actions, listed and fonts.
  static std::string console_probe(int seq);

  // Compiles a Korean locale into `dir` (for LOCPATH), so that the web view speaks Korean on a machine that has
  // none installed.
  static bool compile_korean_locale(const fs::path& dir);

  // Builds the application; the pages of `label` (and of the labels in `also_reporting`) whose address begins with
  // `origin` may report.
  void build(std::string_view label, std::string_view origin);

  // Runs the application on this thread while `driver` runs on its own; `driver` answers the exit code (0 when
  // all went well). The application ends after `limit` whatever the driver does.
  int run(const std::function<int()>& driver, std::chrono::seconds limit = std::chrono::seconds(150));

  // On the driver thread: evaluates probe(seq) in the window until a report satisfies `want` or `limit` passes;
  // a failure names `what` and the last report.
  std::optional<framework::Json> await(std::string_view label, const std::string& what,
                                       const std::function<std::string(int seq)>& probe,
                                       const std::function<bool(const framework::Json&)>& want,
                                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30));

  // What the application logged so far.
  std::string log() const { return log_->text(); }

  // Saves what the window shows as `name`.png in the screenshots folder; false (and a failure) when it could not.
  // A file of fewer than `min_bytes` counts as an empty picture; up to `attempts` pictures are taken, half a
  // second apart, until one is not (a loaded machine may hand out the window's previous frame for a while).
  bool screenshot(std::string_view label, const std::string& name, const fs::path& folder,
                  std::uintmax_t min_bytes = 10000, int attempts = 1);

  fs::path tmp;
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<ReportPlugin> reports = std::make_shared<ReportPlugin>();
  // The notification service; none (no server) unless a test sets one before build().
  framework::plugins::NotificationPlugin::Factory notifications;
  std::shared_ptr<framework::plugins::DialogShower> dialogs;  // null: the backend's
  // Further changes to the options before build() (services a test scripts).
  std::function<void(main::Options&)> adjust;
  std::shared_ptr<framework::gtk::GtkBackend> backend;
  std::shared_ptr<framework::App> app;
  // Set before build(): the X server's key grabs instead of the fake global shortcuts.
  bool x11_shortcuts = false;
  // Set before build(): further windows whose pages may report.
  std::vector<std::string> also_reporting;

 private:
  std::shared_ptr<log::testing::CaptureSink> log_ = std::make_shared<log::testing::CaptureSink>();
  std::unique_ptr<log::testing::ScopedPipeline> pipeline_;
  int seq_ = 0;
  std::atomic<bool> ended_{false};
};

}  // namespace vantu::testing
