/*
 * Sends named calls through the command table and checks that each gets exactly one answer, at the
 * right time and with the right text. A call is built around a responder that records what it
 * receives and an application whose task queue the test controls. Synchronous commands must have
 * answered when dispatch returns; asynchronous ones leave a task that answers once the test runs
 * it, or is settled when the test drops it. Most tests use the real merged table, while those
 * about exceptions and threads use a small table of their own.
 */
#include "src/app/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "framework/app.hpp"
#include "src/config/permissions.hpp"
#include "src/startup/assembly.hpp"

namespace vantu::commands {
namespace {

using framework::Invocation;

// Records every delivery, so a test can tell a single answer from a double one.
class RecordingResponder : public framework::Responder {
 public:
  // The readers take the lock because a threaded FakeApp delivers from a worker thread.
  int deliveries() const {
    std::lock_guard lock(mu_);
    return deliveries_;
  }
  std::optional<std::string> error() const {
    std::lock_guard lock(mu_);
    return error_;
  }
  std::optional<Json> value() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  std::thread::id thread() const {
    std::lock_guard lock(mu_);
    return thread_;
  }

 protected:
  void deliver_json(Json v) override {
    record([&] { value_ = std::move(v); });
  }
  // The bytes are not kept; only the count and the thread are recorded.
  void deliver_bytes(Bytes) override {
    record([] {});
  }
  void deliver_error(std::string m) override {
    record([&] { error_ = std::move(m); });
  }

 private:
  // Counts every delivery, even a second one, before storing its value. The callback runs under
  // the lock, so it must not call the readers above, which would lock the same mutex again.
  template <class F>
  void record(F f) {
    std::lock_guard lock(mu_);
    ++deliveries_;
    thread_ = std::this_thread::get_id();
    f();
  }
  mutable std::mutex mu_;
  int deliveries_ = 0;
  std::optional<std::string> error_;
  std::optional<Json> value_;
  std::thread::id thread_;
};

// The application handle with a runtime the test drives: spawned tasks wait in a queue until run or
// dropped, or each runs on a thread of its own.
class FakeApp : public framework::App {
 public:
  // Set this before sending: it is read at each spawn, and tasks already queued stay in the queue.
  bool threaded = false;

  // Destroying a std::thread that has not been joined ends the process, so leftover threads are
  // joined first.
  ~FakeApp() override { join(); }

  void spawn(std::function<void()> task) override {
    if (threaded) {
      std::lock_guard lock(mu_);
      threads_.emplace_back(std::move(task));
      return;
    }
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  // All three kinds of spawn share one path, so pending() counts a task whichever kind the command
  // chose.
  void spawn_blocking(std::function<void()> task) override { spawn(std::move(task)); }
  void spawn_thread(std::function<void()> task) override { spawn(std::move(task)); }
  // Runs at once on the calling thread, which in threaded mode may be a worker.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void run_on_main_sync(std::function<void()> fn) override { fn(); }
  bool is_main_thread() const override { return true; }
  void emit_to(std::string_view, std::string_view, const Json&) override {}

  std::size_t pending() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }
  // The queue is swapped out and the tasks run without the lock, because a task may spawn another
  // and the mutex is not recursive. Anything spawned meanwhile waits for the next run_all.
  void run_all() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mu_);
      tasks.swap(queue_);
    }
    for (auto& t : tasks) t();
  }
  // Destroys the tasks unrun, which also destroys whatever they own. This happens under the lock,
  // so a destructor reached from here must not spawn.
  void drop_all() {
    std::lock_guard lock(mu_);
    queue_.clear();
  }
  // Taking the threads out first makes a second call harmless: a test may join by hand and the
  // destructor joins again. The lock is released before waiting, so a running task can still
  // spawn.
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 protected:
  framework::StateRegistry& states() const override { return states_; }

 private:
  // Mutable because states() is const but has to hand out a registry that can be changed.
  mutable framework::StateRegistry states_;
  mutable std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
};

// The host commands as the application merges them.
std::span<const CommandEntry> full_table() {
  // Static, so the table is merged once and outlives every span handed out.
  static const CommandTable table = *main::merged_commands();
  return table.entries();
}

struct Sent {
  bool handled;
  std::shared_ptr<RecordingResponder> responder;
};

// Keeps its own reference to the responder, since a dispatch that finds the command may take over
// the call record. The record itself ends with this function, so a queued task cannot rely on it.
Sent send(FakeApp& app, std::string command, std::variant<Json, Bytes> payload,
          std::span<const CommandEntry> table = full_table()) {
  auto responder = std::make_shared<RecordingResponder>();
  Invocation inv;
  inv.command = std::move(command);
  inv.payload = std::move(payload);
  inv.window_label = "main";
  inv.page_url = "vantu://localhost/";
  inv.responder = responder;
  inv.app = &app;
  bool handled = dispatch(table, inv);
  return {handled, responder};
}

// Walks every name in the permission list, sends it to an application without state and checks
// three things: whether it has a handler, whether it answers now or later, and that the answer
// names the right command.
TEST(DispatcherTest, EveryGrantableHostCommandHasAnArmOfItsKind) {
  const std::set<std::string_view> async = {
      "auth_login", "console_check_update", "console_install_update", "setup_complete", "host_connection_check",
      "host_console_update_check", "host_access_token", "host_auth_required", "host_logout", "host_account_add",
      "host_account_switch", "host_account_remove", "host_app_update_check", "host_diagnostics_export",
      "host_choose_download_dir", "host_permissions", "palette_remote", "palette_files", "palette_send",
      "palette_call_start", "palette_run", "host_local_folder_add", "host_local_tool_add", "host_authenticate",
      // blocking: asks the notification server
      "host_info",
      // blocking: copies and writes up to 10 MiB twice
      "host_local_restore",
      // blocking: backs up and installs
      "host_app_update_apply",
      // blocking: wait for the file manager, the opener or a folder dialog
      "host_local_audit_open", "host_open_download_dir", "host_reveal_download", "host_logs_open", "host_open_external",
      "host_open_permission_settings",
      // blocking: reads the selected text of another application or the clipboard, reads up to 100 MiB from the disk
      "launcher_snippet", "host_read_dropped_file"};
  // A set swallows duplicates, so a name entered twice above would show up here as 34.
  ASSERT_EQ(async.size(), 35u);
  // Commands that need nothing of the application's state: they answer even here.
  const std::set<std::string_view> answer_bare = {"launcher_hide", "launcher_voice_support"};
  // Reads the application's clock first, which this bare application has none of; its arm is tested with the launcher.
  const std::set<std::string_view> needs_clock = {"launcher_submit"};

  // These names can be granted but have no handler, so dispatch has to turn them down.
  std::set<std::string_view> no_arm(config::permission_only_names().begin(), config::permission_only_names().end());
  int arms = 0;
  // Arguments the few commands that already read theirs need; the rest ignore them.
  Json args = {{"settings", Json::object()},
               {"url", "https://example.com/"},
               {"id", "x"},
               {"kind", "mcp"},
               {"name", "n"},
               {"folderId", "f"},
               {"query", ""},
               {"path", "/"},
               {"height", 48},
               {"commands", Json::array()},
               {"key", "launcherShortcut"},
               {"shortcut", "Alt+Space"},
               {"preferences", Json::object()},
               {"filter", "all"},
               {"agent", "a"},
               {"text", "t"},
               {"sub", "s"},
               {"token", "t"},
               {"items", Json::array()},
               {"run", {{"kind", "command"}, {"id", "x"}}},
               {"supported", false}};
  for (std::string_view name : config::own_command_names()) {
    // Counted without being sent, so that the total below still covers it.
    if (needs_clock.contains(name)) {
      ++arms;
      continue;
    }
    // A new application for each name, so that pending() counts this command's task alone.
    FakeApp app;
    Sent s = send(app, std::string(name), args);
    if (no_arm.contains(name)) {
      EXPECT_FALSE(s.handled) << name;
      continue;
    }
    ++arms;
    ASSERT_TRUE(s.handled) << name;
    bool is_async = async.contains(name);
    // A synchronous command has delivered once by now and queued nothing; an asynchronous one has
    // delivered nothing and queued exactly one task.
    EXPECT_EQ(s.responder->deliveries(), is_async ? 0 : 1) << name << " answered at the wrong time";
    EXPECT_EQ(app.pending(), is_async ? 1u : 0u) << name;
    app.run_all();
    // Checked for both kinds after the queue has run, so a synchronous command that answers a
    // second time from a task is caught too.
    EXPECT_EQ(s.responder->deliveries(), 1) << name;
    // Each arm reaches its own command: one not built yet says so, one that is built asks for the state
    // this bare application lacks.
    const std::string n(name);
    if (answer_bare.contains(name)) {
      EXPECT_EQ(s.responder->error(), std::nullopt) << name;
      continue;
    }
    EXPECT_THAT(s.responder->error().value_or(""),
                ::testing::AnyOf("not available yet: " + n,
                                 ::testing::AllOf(::testing::StartsWith("state not managed for key `"),
                                                  ::testing::EndsWith("` on command `" + n + "`")),
                                 ::testing::AllOf(::testing::StartsWith("invalid args `"),
                                                  ::testing::HasSubstr("` for command `" + n + "`"))));
  }
  // The first number counts names from the permission list, the second the entries in the table. A
  // handler added without a permission name would raise only the second; a new command has to
  // raise both.
  EXPECT_EQ(arms, 103);
  EXPECT_EQ(full_table().size(), 103u);
}

TEST(DispatcherTest, OnlyTheExactNameIsACommand) {
  FakeApp app;
  // Near misses in case, spacing, separator and length: names are matched whole, with no trimming
  // or case folding.
  for (const char* name : {"Host_info", "HOST_INFO", "host-info", " host_info", "host_info ", "host_inf", "host_infoo",
                           "", "plugin:window|start_dragging", "host_runtime_start", "runtime_status", "app_state\n"}) {
    Sent s = send(app, name, Json::object());
    EXPECT_FALSE(s.handled) << '"' << name << '"';
    EXPECT_EQ(s.responder->deliveries(), 0) << name;
  }
  EXPECT_EQ(app.pending(), 0u);

  // An unknown name leaves the call record whole, so the framework can still answer "not found" with it.
  Invocation unknown;
  unknown.command = "host_runtime_stop";
  unknown.responder = std::make_shared<RecordingResponder>();
  unknown.app = &app;
  EXPECT_FALSE(dispatch(full_table(), unknown));
  EXPECT_EQ(unknown.command, "host_runtime_stop");
  EXPECT_NE(unknown.responder, nullptr);
  // The exact name is accepted, which shows that the refusals above are due to the spelling and
  // not to the setup.
  EXPECT_TRUE(send(app, "host_info", Json::object()).handled);
}

TEST(DispatcherTest, ArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    std::string command;
    std::variant<Json, Bytes> payload;
    std::string rejection;
  };
  // Keys are case-sensitive, so "Settings" counts as missing, and so does any key of a null
  // payload. A bytes payload gets a text of its own. A key that is present but null is a type
  // error, not a missing key.
  const std::vector<Case> cases = {
      {"settings_save", Json::object(),
       "invalid args `settings` for command `settings_save`: command settings_save missing required key settings"},
      {"settings_save", Json{{"Settings", 1}},
       "invalid args `settings` for command `settings_save`: command settings_save missing required key settings"},
      {"settings_save", Json(nullptr),
       "invalid args `settings` for command `settings_save`: command settings_save missing required key settings"},
      {"settings_save", Bytes{1, 2, 3},
       "invalid args `settings` for command `settings_save`: command settings_save expected a value for key "
       "settings but the IPC call used a bytes payload"},
      {"host_open_external", Json{{"url", 5}},
       "invalid args `url` for command `host_open_external`: invalid type: integer `5`, expected a string"},
      {"host_open_external", Json{{"url", nullptr}},
       "invalid args `url` for command `host_open_external`: invalid type: null, expected a string"},
      {"host_open_external", Json{{"url", {{"href", "x"}}}},
       "invalid args `url` for command `host_open_external`: invalid type: map, expected a string"},
      // extra keys are ignored
      {"host_open_external", Json{{"url", "https://example.com/"}, {"extra", true}},
       "state not managed for key `state` on command `host_open_external`"},
  };
  // One application serves all cases, because run_all empties the queue each time round.
  FakeApp app;
  for (const Case& c : cases) {
    Sent s = send(app, c.command, c.payload);
    ASSERT_TRUE(s.handled);
    app.run_all();  // host_open_external reads its arguments on the blocking pool
    EXPECT_EQ(s.responder->deliveries(), 1);
    EXPECT_EQ(s.responder->error(), c.rejection);
  }
}

struct Unmanaged {};
struct Managed {
  int n = 4;
};

TEST(DispatcherTest, CallReadsOptionalTypedArgumentsAndState) {
  FakeApp app;
  app.manage(std::make_shared<Managed>());
  Invocation inv;
  // The numbers sit on the edges: 4294967296 is one more than the largest u32, and -1 fits a
  // signed type only. In "tags" the first element is a valid string, so the error has to come from
  // the second.
  inv.payload = Json{{"count", -1}, {"big", 4294967296LL}, {"ratio", 1.5}, {"tags", {"a", 2}}, {"none", nullptr}};
  inv.app = &app;
  Call call(std::move(inv), "host_demo");

  // The type asked for decides: -1 is fine as a 64-bit signed integer but is refused as u32. That
  // refusal reads "invalid value", while a wrong JSON type reads "invalid type".
  EXPECT_EQ(call.arg<std::int64_t>("count").value_or(0), -1);
  EXPECT_EQ(call.arg<std::uint32_t>("count").error().text(),
            "invalid args `count` for command `host_demo`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(call.arg<std::uint32_t>("big").error().text(),
            "invalid args `big` for command `host_demo`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(call.arg<std::uint64_t>("ratio").error().text(),
            "invalid args `ratio` for command `host_demo`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(call.arg<std::vector<std::string>>("tags").error().text(),
            "invalid args `tags` for command `host_demo`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(call.arg<bool>("tags").error().text(),
            "invalid args `tags` for command `host_demo`: invalid type: sequence, expected a boolean");

  // Two layers: the outer result says whether reading succeeded, the inner optional whether there
  // was a value. A missing key and an explicit null both give success with nothing inside.
  auto absent = call.optional_arg<std::string>("missing");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto null = call.optional_arg<std::string>("none");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
  EXPECT_EQ(call.optional_arg<double>("ratio").value_or(std::nullopt), 1.5);

  // State was registered without a key, so it is found by its type; the key passed here shows up
  // in the error text below.
  EXPECT_EQ(call.state<Managed>("managed").value_or(nullptr)->n, 4);
  EXPECT_EQ(call.state<Unmanaged>("state").error().text(), "state not managed for key `state` on command `host_demo`");
}

TEST(DispatcherTest, HangupAndPaletteCallEndShareOneHandler) {
  const CommandEntry* hangup = find_command(full_table(), "call_island_hangup");
  const CommandEntry* end = find_command(full_table(), "palette_call_end");
  ASSERT_NE(hangup, nullptr);
  ASSERT_NE(end, nullptr);
  // One function serves both names, yet each error below carries the name that was sent, so the
  // handler must take the name from the call and not have it built in.
  EXPECT_EQ(hangup->handler, end->handler);
  EXPECT_EQ(end->kind, Kind::Sync);

  FakeApp app;
  EXPECT_EQ(send(app, "palette_call_end", Json::object()).responder->error(),
            "state not managed for key `state` on command `palette_call_end`");
  EXPECT_EQ(send(app, "call_island_hangup", Json::object()).responder->error(),
            "state not managed for key `state` on command `call_island_hangup`");
}

Result<Json> throws_logic(Call&) { throw std::logic_error("kaput"); }
// Answers first and fails afterwards, to check that the exception does not produce a second
// answer.
Result<Json> answers_then_throws(Call& call) {
  call.resolve(Json("early"));
  throw std::runtime_error("late");
}
// An int is not a std::exception and has no message, so the rejection can only say that the
// command failed.
Result<Json> throws_int(Call&) { throw 42; }
Result<Json> answers_ok(Call& call) { return Json{{"label", call.window_label()}}; }

// Each function is wrapped by `answer`, so the tests below exercise that wrapper's handling of
// results and exceptions along with dispatch.
constexpr std::array kTestTable = {
    CommandEntry{"async_ok", Kind::Async, &answer<&answers_ok>},
    CommandEntry{"async_throws", Kind::Async, &answer<&throws_logic>},
    CommandEntry{"sync_answers_then_throws", Kind::Sync, &answer<&answers_then_throws>},
    CommandEntry{"sync_throws", Kind::Sync, &answer<&throws_logic>},
    CommandEntry{"sync_throws_int", Kind::Sync, &answer<&throws_int>},
};

TEST(DispatcherTest, ExceptionInACommandRejectsItsCallOnce) {
  FakeApp app;
  Sent sync = send(app, "sync_throws", Json::object(), kTestTable);
  EXPECT_EQ(sync.responder->deliveries(), 1);
  EXPECT_EQ(sync.responder->error(), "Command sync_throws failed: kaput");

  Sent odd = send(app, "sync_throws_int", Json::object(), kTestTable);
  EXPECT_EQ(odd.responder->deliveries(), 1);
  EXPECT_EQ(odd.responder->error(), "Command sync_throws_int failed");

  // The call is already settled when the exception arrives, so "early" stays the only answer and
  // "late" is dropped.
  Sent early = send(app, "sync_answers_then_throws", Json::object(), kTestTable);
  EXPECT_EQ(early.responder->deliveries(), 1);
  EXPECT_EQ(early.responder->value(), Json("early"));
  EXPECT_FALSE(early.responder->error());

  Sent async = send(app, "async_throws", Json::object(), kTestTable);
  EXPECT_EQ(async.responder->deliveries(), 0);
  // The exception is thrown inside the queued task, so it must be turned into a rejection there;
  // if it escaped, it would come out of run_all.
  app.run_all();
  EXPECT_EQ(async.responder->deliveries(), 1);
  EXPECT_EQ(async.responder->error(), "Command async_throws failed: kaput");
}

TEST(DispatcherTest, AsyncCommandsAnswerFromTheRuntime) {
  FakeApp app;
  app.threaded = true;
  std::vector<Sent> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(send(app, "async_ok", Json::object(), kTestTable));
  // Every worker has finished after this, so the checks below see final results without waiting.
  app.join();
  for (const Sent& s : calls) {
    EXPECT_EQ(s.responder->deliveries(), 1);
    EXPECT_EQ(s.responder->value(), (Json{{"label", "main"}}));
    // The testing thread is still alive, so its id cannot have been reused by a worker.
    EXPECT_NE(s.responder->thread(), std::this_thread::get_id());
  }

  // A task the runtime drops without running still settles its call.
  FakeApp stopping;
  Sent dropped = send(stopping, "auth_login", Json::object());
  // auth_login is asynchronous, so its task is still waiting in the queue. Destroying the task
  // unrun is what has to deliver the cancellation.
  stopping.drop_all();
  EXPECT_EQ(dropped.responder->deliveries(), 1);
  EXPECT_EQ(dropped.responder->error(), "command auth_login was cancelled");
}

}  // namespace
}  // namespace vantu::commands
