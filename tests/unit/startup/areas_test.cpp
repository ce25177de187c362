// The areas as start-up puts them together: each registers its own records, and their command lists merge into
// exactly the host commands the permission manifest names, each granted somewhere.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src/app/http_client.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/files.hpp"
#include "src/capture/local.hpp"
#include "src/capture/module.hpp"
#include "src/config/context.hpp"
#include "src/config/permissions.hpp"
#include "src/console/app_update.hpp"
#include "src/console/console_state.hpp"
#include "src/console/module.hpp"
#include "src/console/screens.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/module.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/context.hpp"
#include "src/palette/module.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/search.hpp"
#include "src/startup/assembly.hpp"

namespace vantu {
namespace {

using commands::CommandEntry;
using commands::CommandTable;
using commands::Kind;

// Stands in for the running app. Work handed over runs at once on the calling thread, which also
// passes for the main thread, so whatever an install hands over has finished when the call
// returns. Emitted events are dropped.
class BareApp : public framework::App {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> task) override { task(); }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void run_on_main_sync(std::function<void()> fn) override { fn(); }
  bool is_main_thread() const override { return true; }
  void emit_to(std::string_view, std::string_view, const framework::Json&) override {}

 protected:
  framework::StateRegistry& states() const override { return registry_; }

 private:
  // Mutable because the const accessor above hands out a non-const reference to it.
  mutable framework::StateRegistry registry_;
};

TEST(AreasTest, EachAreaRegistersItsRecords) {
  BareApp app;
  console::install(app);
  // The "/d" given here is the data folder; the clipboard history's "/d/clipboard" further down is
  // derived from it.
  capture::install(app, "/d");
  palette::install(app);
  desktop::install(app);

  // A fresh console state counts as restoring before anything has run, with no loads and no
  // notice, which is written as JSON null and not as an empty string.
  EXPECT_TRUE(app.state<console::ConsoleState>().restoring.load());
  EXPECT_EQ(app.state<console::ConsoleState>().console_loads.load(), 0u);
  EXPECT_EQ(console::to_json(app.state<console::ConsoleState>().notice), json::Value(nullptr));
  EXPECT_EQ(console::to_json(console::Notice::SessionExpired), json::Value("sessionExpired"));
  app.state<app_update::AppUpdate>();
  EXPECT_EQ(app.state<menu::Zoom>().factor, 1.0);
  app.state<downloads::Downloads>();
  app.state<files::DroppedFiles>();
  app.state<search::SearchIndex>();
  app.state<local::LocalAccess>();
  app.state<palette::Palette>();
  app.state<call::Calls>();
  EXPECT_EQ(app.state<clipboard::ClipboardHistory>().dir, std::filesystem::path("/d/clipboard"));
  app.state<computer::ComputerUse>();
  app.state<context::Contexts>();
  app.state<outbox::Outbox>();
  app.state<tray::Tray>();
  app.state<gadget::Gadget>();
  // Screens comes last, once the first window exists.
  EXPECT_EQ(app.try_state<screens::Screens>(), nullptr);
}

TEST(AreasTest, MergedCommandsAreExactlyTheManifestsHostCommandsAndEachIsGranted) {
  auto table = main::merged_commands();
  ASSERT_TRUE(table) << table.error().text();

  std::set<std::string> merged;
  // A set drops repeats, so equal sizes prove that no name occurs twice in the table.
  for (const CommandEntry& e : table->entries()) merged.emplace(e.name);
  EXPECT_EQ(merged.size(), table->entries().size());

  std::set<std::string> manifest(config::own_command_names().begin(), config::own_command_names().end());
  // Permission-only names are in the manifest's list but have no entry in the merged table, so
  // they come out before the comparison.
  for (std::string_view name : config::permission_only_names()) manifest.erase(std::string(name));
  EXPECT_EQ(merged, manifest);
  // The comparison above would still pass if a command vanished from both sides. The fixed count
  // catches that, and has to be changed whenever a command is added or removed.
  EXPECT_EQ(merged.size(), 103u);

  // Being named in the manifest does not grant a command to a window, so each merged name is
  // looked up in the built-in capabilities as well.
  const auto manifests = config::build_manifests();
  auto capabilities = config::builtin_capability_set(manifests);
  ASSERT_TRUE(capabilities);
  for (const std::string& name : merged)
    EXPECT_TRUE(capabilities->allowed().contains(name)) << name << " is granted to no window";
}

// An empty handler is enough, because the merge tests look at names and never run a command.
void body(commands::Call&) {}

TEST(AreasTest, ANameListedTwiceFailsTheMerge) {
  const CommandEntry first[] = {{"host_info", Kind::Sync, &body}, {"app_state", Kind::Sync, &body}};
  // Here host_info is Async while the first list has it as Sync. It still clashes, so the name
  // alone decides what counts as a repeat.
  const CommandEntry second[] = {{"palette_run", Kind::Sync, &body}, {"host_info", Kind::Async, &body}};
  auto merged = CommandTable::merge({first, second});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().text(), "host command listed twice: host_info");

  // The span of length one leaves the second host_info out, so the merge succeeds. Its result is
  // ordered by name: app_state moves ahead of host_info although the first list has them the other
  // way round.
  auto sorted = CommandTable::merge({first, std::span<const CommandEntry>(second, 1)});
  ASSERT_TRUE(sorted);
  ASSERT_EQ(sorted->entries().size(), 3u);
  EXPECT_EQ(sorted->entries()[0].name, "app_state");
  EXPECT_EQ(sorted->entries()[2].name, "palette_run");
}

}  // namespace
}  // namespace vantu
