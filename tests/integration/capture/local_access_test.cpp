// Local folders, tools, allowances, the audit log and computer use through the console's commands, called from
// `main` as its page calls them, on the whole application over the headless backend in a temporary HOME. Pickers
// and questions are answered by the test; the outside agent runtime is played by LocalRuntime.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/local_runtime.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Starts the application anew for a test and changes its local-access state from two sides.
// Console commands go through `call` and `ok`, with `pick` and `connect` answering the folder
// picker. `runtime` adds the allowances, saved versions and computer sessions that the tests then
// see reported, removed or stopped. Results are read back from command answers, from the config
// and audit files as raw text, and from the backend's record of windows and dialogs, so a test can
// also show that nothing was written.
class LocalAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings, console and credential are in place before start(), and the window check after it
    // matters because `call` sends its commands under the label "main".
    write_file(s.home.config() / "settings.json", R"({"onboardingCompleted": true})");
    s.home.install_console();
    ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    ASSERT_TRUE(s.start().ok()) << s.log();
    ASSERT_TRUE(s.backend->has_window("main"));
    // The pickers and the restore thread wait on the one blocking thread the start-up restore holds.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
    fs::create_directories(work());
    // Held in an optional because it needs the app, which can be dereferenced only once start()
    // has succeeded.
    runtime.emplace(*s.app);
  }

  // Hands back the raw result, so a test can look at a rejection and its error text.
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("main", command, std::move(args));
  }
  // For commands that must succeed. A rejection is recorded as a failure with its error text, but
  // the test runs on with whatever value came back, because a fatal assertion cannot be used in a
  // function that returns a value.
  Json ok(std::string_view command, Json args = Json::object()) {
    CallResult r = call(command, std::move(args));
    EXPECT_EQ(r.state, CallResult::State::Resolved) << command << ": " << r.error;
    return r.value;
  }
  // The next pickers answer these paths (none: cancelled).
  void pick(std::optional<fs::path> path) {
    // The path is captured by value because the handler runs when a picker opens, after pick() has
    // returned.
    s.backend->answer_file_dialogs([path](const framework::FileDialog&) -> std::optional<std::vector<std::string>> {
      if (!path) return std::nullopt;
      return std::vector<std::string>{path->string()};
    });
  }
  // Answers the new folder's record with id, path, name and addedAt. The picker's answer has to be
  // set before the command is sent.
  Json connect(const fs::path& folder) {
    pick(folder);
    return ok("host_local_folder_add");
  }

  fs::path data() const { return s.home.data(); }
  fs::path work() const { return outside.path() / "w"; }
  std::string config() const { return read_file(local::config_path(data())); }
  std::string audit() const { return read_file(local::audit_path(data())); }
  // Turns the record a command answered back into the struct that save_version takes. The fields
  // are filled by position, so their order must follow the one in local::Folder.
  local::Folder folder_of(const Json& j) const { return local::Folder{j["id"], j["path"], j["name"], j["addedAt"]}; }

  // Members are destroyed in reverse order, so `runtime` goes before `outside` and `s`, and the
  // app it was built on is still there at that moment.
  StartupApp s;
  TempDir outside{"vantu-local"};
  std::optional<LocalRuntime> runtime;
};

// Follows one folder from an empty status through connecting and removing to a second removal,
// which is an error and not a silent success.
TEST_F(LocalAccessTest, AFolderIsConnectedAndRemovedAsTheConsoleSeesIt) {
  // Compared as text, so the order of the keys is fixed along with the four empty lists.
  EXPECT_EQ(ok("host_local_status").dump(), R"({"folders":[],"allow":[],"tools":[],"recent":[]})");
  // Opening the log is refused while nothing has been recorded; the same command resolves to null
  // further down, once the connection has been logged.
  EXPECT_EQ(call("host_local_audit_open").error, "아직 기록이 없어요");

  Json folder = connect(work());
  // regex_match has to cover the whole string, so the id is exactly 16 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(folder["id"].get<std::string>(), std::regex("[0-9a-f]{16}"))) << folder;
  // The stored path is the resolved one. Comparing with work() itself would fail wherever the
  // temporary directory is reached through a symbolic link.
  EXPECT_EQ(folder["path"], fs::canonical(work()).string());
  EXPECT_EQ(folder["name"], "w");
  // Seconds on the test clock, which stands at 1,700,000,000 until a test advances it.
  EXPECT_EQ(folder["addedAt"], 1'700'000'000u);
  EXPECT_EQ(s.backend->file_dialogs().back().mode, framework::FileDialog::Mode::OpenFolder);
  EXPECT_EQ(s.backend->file_dialogs().back().title, "");

  Json status = ok("host_local_status");
  EXPECT_EQ(status["folders"], Json::array({folder}));
  // The newest event comes first in `recent`, so index 0 is the connection here and the
  // disconnection after the removal.
  EXPECT_EQ(status["recent"][0]["event"], "folder-connected");
  EXPECT_EQ(status["recent"][0]["folder"], folder["id"]);
  EXPECT_EQ(ok("host_local_audit_open"), nullptr);

  EXPECT_EQ(ok("host_local_folder_remove", {{"id", folder["id"]}}), nullptr);
  status = ok("host_local_status");
  EXPECT_EQ(status["folders"], Json::array());
  EXPECT_EQ(status["recent"][0]["event"], "folder-disconnected");
  EXPECT_EQ(status["recent"][0]["path"], folder["path"]);
  EXPECT_EQ(call("host_local_folder_remove", {{"id", folder["id"]}}).error, "연결된 폴더가 아니에요");
}

// A folder is recognised by the directory it resolves to, not by how its path is spelled.
TEST_F(LocalAccessTest, ConnectingTheSameFolderAgainAnswersTheFirstRecord) {
  const Json first = connect(work());
  fs::create_directory_symlink(work(), outside.path() / "link");
  const std::string config_before = config(), audit_before = audit();
  // With the clock moved, a newly made record would carry addedAt 1700000030, so equality with
  // `first` shows that the old record was answered.
  s.clock.advance(std::chrono::seconds(30));
  // Three spellings of one directory: through a symbolic link, with a trailing slash, and ending
  // in "/./".
  for (const fs::path& again : {outside.path() / "link", fs::path(work().string() + "/"), work() / "." / ""}) {
    EXPECT_EQ(connect(again), first) << again;
  }
  EXPECT_EQ(config(), config_before);
  EXPECT_EQ(audit(), audit_before);
}

// The root has no last path component to take a name from, so its name is the path itself.
TEST_F(LocalAccessTest, ConnectingAnswersTheRootByItsPathAndRefusesWhatIsNoFolder) {
  Json root = connect("/");
  EXPECT_EQ(root["path"], "/");
  EXPECT_EQ(root["name"], "/");

  write_file(outside.path() / "file.txt", "x");
  // A path that exists but is a file and a path that does not exist get different errors; the
  // second carries the system's own text for error 2.
  pick(outside.path() / "file.txt");
  EXPECT_EQ(call("host_local_folder_add").error, "폴더가 아니에요");
  pick(outside.path() / "missing");
  EXPECT_EQ(call("host_local_folder_add").error, "폴더를 찾을 수 없어요: No such file or directory (os error 2)");

  // Taken after the root was connected, so the comparison below shows that cancelling leaves an
  // existing config as it was. Cancelling resolves with null and is not an error.
  const std::string before = config();
  pick(std::nullopt);
  CallResult cancelled = call("host_local_folder_add");
  EXPECT_EQ(cancelled.state, CallResult::State::Resolved);
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_EQ(config(), before);
}

// Removal has to reach through the folder to its tools and from those to the allowances given to
// them, while everything belonging to a second folder stays.
TEST_F(LocalAccessTest, RemovingAFolderTakesItsToolsAllowancesAndVersions) {
  const Json w = connect(work());
  fs::create_directories(outside.path() / "other");
  const Json other = connect(outside.path() / "other");
  const std::string wid = w["id"], oid = other["id"];

  // A tool in w, registered through its picker and question.
  write_file(outside.path() / "bin/tool", "#!/bin/sh\n");
  ::chmod((outside.path() / "bin/tool").c_str(), 0755);
  pick(outside.path() / "bin/tool");
  // Accepts only the question with this title. Any other question would be declined, no tool would
  // be registered, and the check on `tool` below would stop the test.
  s.backend->answer_message_dialogs(
      [](const framework::MessageDialog& d) { return d.title == "vantu — 로컬 도구 등록"; });
  Json tool = ok("host_local_tool_add", {{"kind", "mcp"}, {"name", "T"}, {"folderId", wid}});
  // A declined registration also resolves, with null, so the answer must be known to be an object
  // before its id is read.
  ASSERT_TRUE(tool.is_object()) << tool;
  EXPECT_EQ(s.backend->file_dialogs().back().title, "MCP 서버 실행 파일 고르기");
  EXPECT_EQ(s.backend->message_dialogs().back().kind, framework::MessageKind::Warning);
  EXPECT_EQ(s.backend->message_dialogs().back().ok_label, "등록");
  EXPECT_EQ(s.backend->message_dialogs().back().cancel_label, "취소");
  const std::string tid = tool["id"];

  // Four allowances: one on w, two on its tool, one on the other folder. Only the last may
  // survive. The entries keep a tool's id in the same `folderId` field as a folder's id.
  ASSERT_TRUE(runtime->allow("read", wid).ok());
  ASSERT_TRUE(runtime->allow("tool", tid).ok());
  ASSERT_TRUE(runtime->allow("network", tid).ok());
  ASSERT_TRUE(runtime->allow("read", oid).ok());
  // Both versions have the same relative path, so removing w must pick out its versions by folder;
  // going by "a.txt" would take the other folder's copy too.
  auto kept = runtime->save_version(folder_of(other), "a.txt", "other", 5);
  auto gone = runtime->save_version(folder_of(w), "a.txt", "w", 6);
  ASSERT_TRUE(kept.ok() && gone.ok());
  const fs::path vdir = versions::versions_dir(data());

  EXPECT_EQ(ok("host_local_folder_remove", {{"id", wid}}), nullptr);
  Json status = ok("host_local_status");
  EXPECT_EQ(status["folders"], Json::array({other}));
  EXPECT_EQ(status["tools"], Json::array());
  // The addedAt of 1 comes with the allowance the runtime made, not from the test clock.
  EXPECT_EQ(status["allow"].dump(), R"([{"kind":"read","folderId":")" + oid + R"(","addedAt":1}])");
  // The index and the copies are checked separately: an entry dropped from the index could still
  // leave its file behind, and a file could be deleted while still listed.
  EXPECT_EQ(versions::load_index(data()), std::vector<versions::Version>{*kept});
  EXPECT_TRUE(fs::exists(vdir / kept->id));
  EXPECT_FALSE(fs::exists(vdir / gone->id));
  EXPECT_TRUE(fs::exists(work())) << "the folder itself stays on disk";
}

// Covers the forms a tool's arguments may take, what stops a registration, and which allowances go
// with a removed tool.
TEST_F(LocalAccessTest, ToolRemovalRevocationAndRefusals) {
  const Json w = connect(work());
  const std::string wid = w["id"];
  write_file(outside.path() / "run.sh", "#!/bin/sh\n");
  ::chmod((outside.path() / "run.sh").c_str(), 0700);
  pick(outside.path() / "run.sh");
  s.backend->answer_message_dialogs([](const framework::MessageDialog&) { return true; });
  // The kind is also accepted as an object with the variant as its key, the name is trimmed from "
  // S " to "S", and null arguments become an empty list.
  Json tool = ok("host_local_tool_add",
                 {{"kind", {{"script", nullptr}}}, {"name", " S "}, {"args", nullptr}, {"folderId", wid}});
  ASSERT_TRUE(tool.is_object());
  EXPECT_EQ(tool["name"], "S");
  EXPECT_EQ(tool["kind"], "script");
  EXPECT_EQ(tool["args"], Json::array());
  EXPECT_EQ(s.backend->file_dialogs().back().title, "스크립트 고르기");
  const std::string tid = tool["id"];

  // Arguments are read before any picker opens.
  const auto pickers = s.backend->file_dialogs().size();
  // One call has an unknown kind, the next lacks folderId. Both are rejected, and the unchanged
  // picker count shows that neither got as far as opening one.
  EXPECT_EQ(call("host_local_tool_add", {{"kind", "exe"}, {"name", "x"}, {"folderId", wid}}).error,
            "invalid args `kind` for command `host_local_tool_add`: unknown variant `exe`, expected `mcp` or `script`");
  EXPECT_EQ(call("host_local_tool_add", {{"kind", "mcp"}, {"name", "x"}}).state, CallResult::State::Rejected);
  EXPECT_EQ(s.backend->file_dialogs().size(), pickers);
  // A declined question stores nothing.
  s.backend->answer_message_dialogs([](const framework::MessageDialog&) { return false; });
  pick(outside.path() / "run.sh");
  // Declining resolves with null, as cancelling the picker does, so a caller has to look at the
  // value and not only at the state.
  EXPECT_EQ(ok("host_local_tool_add", {{"kind", "mcp"}, {"name", "x"}, {"folderId", wid}}), nullptr);

  // Two kinds of allowance on one tool, since its removal treats them differently: the "tool"
  // entry goes with it, while the "exec" entry stays in the list until it is revoked below.
  ASSERT_TRUE(runtime->allow("tool", tid).ok());
  ASSERT_TRUE(runtime->allow("exec", tid).ok());
  EXPECT_EQ(call("host_local_tool_remove", {{"id", "nope"}}).error, "등록된 도구가 아니에요");
  EXPECT_EQ(ok("host_local_tool_remove", {{"id", tid}}), nullptr);
  Json status = ok("host_local_status");
  EXPECT_EQ(status["tools"], Json::array());
  EXPECT_EQ(status["allow"].dump(), R"([{"kind":"exec","folderId":")" + tid + R"(","addedAt":1}])");
  EXPECT_EQ(status["recent"][0].dump(), R"({"at":1700000000,"event":"tool-removed","tool":")" + tid + R"("})");

  const std::string before = config();
  // Revoking an allowance that is not there still resolves and is still logged, but leaves the
  // config text unchanged.
  EXPECT_EQ(ok("host_local_allow_revoke", {{"kind", "write"}, {"folderId", "none"}}), nullptr);
  EXPECT_EQ(config(), before);
  EXPECT_TRUE(fs::exists(local::config_path(data())));
  EXPECT_EQ(ok("host_local_status")["recent"][0].dump(),
            R"({"at":1700000000,"event":"allow-revoked","kind":"write","folder":"none"})");
  EXPECT_EQ(ok("host_local_allow_revoke", {{"kind", "exec"}, {"folderId", tid}}), nullptr);
  EXPECT_EQ(ok("host_local_status")["allow"], Json::array());
}

// A config that cannot be accepted is moved away whole, so its contents are not lost when the next
// change writes a new one.
TEST_F(LocalAccessTest, ADamagedConfigIsKeptAsideAndTheChangeStartsFromNothing) {
  const Json w = connect(work());
  std::string damaged = config();
  // Puts a second "id" key before the first "name". The text keeps its JSON syntax, but with the
  // key given twice it counts as damaged.
  damaged.insert(damaged.find("\"name\""), "\"id\": \"again\", ");
  write_file(local::config_path(data()), damaged);
  // The first look keeps it aside and starts empty.
  EXPECT_EQ(ok("host_local_status")["folders"], Json::array());
  // Reading the status has already moved the file, before any change is made.
  EXPECT_FALSE(fs::exists(local::config_path(data())));

  fs::create_directories(outside.path() / "new");
  pick(outside.path() / "new");
  const Json added = ok("host_local_folder_add");
  // The copy set aside must match byte for byte, even after the new folder has been written to a
  // fresh config.
  EXPECT_EQ(read_file(atomic_file::invalid_path(local::config_path(data()))), damaged);
  const Json status = ok("host_local_status");
  ASSERT_EQ(status["folders"].size(), 1u);
  EXPECT_EQ(status["folders"][0]["id"], added["id"]);
  // Both status reads and the change in between may meet the damage, yet it is logged once. Each
  // comparison adds 0 or 1 to the sum.
  std::size_t set_aside = 0;
  for (const auto& e : status["recent"]) set_aside += e["event"] == "config-set-aside";
  EXPECT_EQ(set_aside, 1u) << status["recent"].dump();
}

// Version ids become file names when copies are deleted, so an id that climbs out of the directory
// must not lead to a deletion.
TEST_F(LocalAccessTest, AVersionWhoseIdIsNoPlainNameIsNeverTouched) {
  const Json w = connect(work());
  // The last argument is the version's id. Joined to the versions directory, "../x" would lead to
  // the file written on the next line.
  ASSERT_TRUE(runtime->save_version(folder_of(w), "a.txt", "x", 1, "agent", "../x").ok());
  write_file(data() / "local-access" / "x", "not a copy");
  EXPECT_EQ(ok("host_local_folder_remove", {{"id", w["id"]}}), nullptr);
  // The entry still leaves the index along with its folder; just the file its id points at is left
  // alone.
  EXPECT_TRUE(versions::load_index(data()).empty());
  EXPECT_EQ(read_file(data() / "local-access" / "x"), "not a copy");
}

// Tried with and without the `host_` prefix. Only the rejection is checked, not its wording.
TEST_F(LocalAccessTest, TheRuntimesCommandsAreNotForPages) {
  for (const char* command :
       {"host_runtime_start", "host_runtime_status", "host_runtime_stop", "runtime_start", "runtime_status"})
    EXPECT_EQ(call(command).state, CallResult::State::Rejected) << command;
}

// ---------------------------------------------------------------------------------------------------------------
// Computer use

TEST_F(LocalAccessTest, ComputerUseIsReportedAndStoppedOnce) {
  // Without a session the status is null, and stopping resolves without doing anything.
  EXPECT_EQ(ok("host_computer_status"), nullptr);
  EXPECT_EQ(ok("host_computer_stop"), nullptr);
  EXPECT_EQ(audit(), "") << "no session: nothing audited";

  // The fields are requester, application name, bundle id and pid. The missing bundle id is
  // reported as null, not left out.
  ASSERT_TRUE(runtime->start_session({"agent-a", "Notes", std::nullopt, 4242}).ok());
  EXPECT_EQ(ok("host_computer_status").dump(), R"({"pid":4242,"name":"Notes","bundleId":null})");
  // Starting again replaces the session that status reports. The name contains markup characters
  // to test how it travels into the border's address.
  ASSERT_TRUE(runtime->start_session({"agent-a", "Mail <b>", "org.mail", 7}, {2, std::nullopt, std::nullopt}).ok());
  EXPECT_EQ(ok("host_computer_status").dump(), R"({"pid":7,"name":"Mail <b>","bundleId":"org.mail"})");
  auto* shortcuts = s.app->plugin<framework::plugins::GlobalShortcutPlugin>();
  // The stop shortcut is registered while a session runs and released again by the stop checked
  // below.
  EXPECT_TRUE(shortcuts->is_registered(computer::kStopChord));
  const auto border = s.backend->window("computer-border-2");
  // The name is percent-encoded into the query: the space becomes %20, "<" becomes %3C and ">"
  // becomes %3E. The window lets clicks through, so it does not get in the way of what lies under
  // it.
  EXPECT_EQ(border.recipe.url, "vantu://localhost/__vantu/computer-border?app=Mail%20%3Cb%3E");
  EXPECT_TRUE(border.panel.click_through);
  // A window named like a border but not one stays.
  ASSERT_TRUE(framework::WindowBuilder(*s.app, "computer-border", framework::WebviewUrl::url("vantu://localhost/x"))
                  .build()
                  .ok());
  s.backend->pump();

  EXPECT_EQ(ok("host_computer_stop"), nullptr);
  s.backend->pump();
  EXPECT_EQ(ok("host_computer_status"), nullptr);
  EXPECT_FALSE(shortcuts->is_registered(computer::kStopChord));
  // The numbered border windows are gone, while the plain "computer-border" label and the main
  // window remain.
  for (const char* label : {"computer-border-1", "computer-border-2", "computer-border-3"})
    EXPECT_FALSE(s.backend->has_window(label)) << label;
  EXPECT_TRUE(s.backend->has_window("computer-border"));
  EXPECT_TRUE(s.backend->has_window("main"));
  // The whole log is compared, so this is its single line and starting the two sessions added
  // none. `path` holds the application's name, and the outcome "settings" marks a stop made from
  // the console.
  EXPECT_EQ(audit(), R"({"at":1700000000,"event":"computer-stopped","requester":"agent-a","path":"Mail <b>",)"
                     R"("outcome":"settings"})"
                     "\n");
  EXPECT_TRUE(s.logged("computer use stopped")) << s.log();

  const std::string once = audit();
  EXPECT_EQ(ok("host_computer_stop"), nullptr);
  s.backend->pump();
  EXPECT_EQ(audit(), once) << "a second stop does nothing";
}

// The same stop reached by the other route, told apart in the log by its outcome "shortcut".
TEST_F(LocalAccessTest, TheShortcutsStopThreadStopsWithItsOwnReason) {
  ASSERT_TRUE(runtime->start_session({"agent-b", "Term", std::nullopt, 1}).ok());
  computer::stop_thread(*s.app);
  // The stop runs on its own thread, so checking at once could be too early. The log line is the
  // sign to wait for, and the pump after it lets the window work finish.
  ASSERT_TRUE(s.backend->pump_until([&] { return !audit().empty(); }));
  s.backend->pump();
  EXPECT_NE(audit().find(R"("outcome":"shortcut")"), std::string::npos) << audit();
  EXPECT_FALSE(s.backend->has_window("computer-border-1"));
}

// The page must put the application's name in through textContent and contain no innerHTML, so a
// name such as "Mail <b>" shows as those characters and is not read as markup.
TEST_F(LocalAccessTest, TheBorderPageIsServedWithTheNameAsText) {
  framework::SchemeRequest request;
  request.url = "vantu://localhost/__vantu/computer-border?app=x";
  auto pending = s.backend->request_scheme("vantu", request);
  // The response arrives through the event loop, so it has to be pumped before there is anything
  // to read.
  ASSERT_TRUE(s.backend->pump_until([&] { return pending->done(); }));
  auto response = pending->response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  const std::string body(response->body.begin(), response->body.end());
  EXPECT_NE(body.find("<title>vantu 컴퓨터 사용 중</title>"), std::string::npos);
  EXPECT_NE(body.find(".textContent"), std::string::npos);
  EXPECT_EQ(body.find("innerHTML"), std::string::npos);
  EXPECT_NE(body.find("<kbd>Ctrl+Alt+Esc</kbd>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// Saved versions

TEST_F(LocalAccessTest, ARestoreWritesTheSavedBytesAndListsItsBackupFirst) {
  const Json w = connect(work());
  write_file(work() / "a.txt", "now");
  // The version holds "before" while the file on disk says "now". Its time lies well in the past
  // and the clock moves on by 3 seconds, so the backup made by the restore gets the later time,
  // 1700000003.
  auto saved = runtime->save_version(folder_of(w), "a.txt", "before", 1'600'000'000);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  s.clock.advance(std::chrono::seconds(3));

  // The answer is the record of the version that was restored, not of the backup made on the way.
  EXPECT_EQ(ok("host_local_restore", {{"id", saved->id}}), versions::to_json(*saved));
  EXPECT_EQ(read_file(work() / "a.txt"), "before");
  const Json listed = ok("host_local_versions");
  // The restore first saved the content it was about to replace: "now", 3 bytes. That makes two
  // versions, the newer backup ahead of the one restored.
  ASSERT_EQ(listed.size(), 2u) << listed;
  EXPECT_EQ(listed[0]["requester"], "되돌리기");
  EXPECT_EQ(listed[0]["savedAt"], 1'700'000'003u);
  EXPECT_EQ(listed[0]["path"], "a.txt");
  EXPECT_EQ(listed[0]["size"], 3u);
  EXPECT_EQ(listed[1], versions::to_json(*saved));
  // A leading slash in the path filter is ignored, so "/a.txt" finds "a.txt". A null folder is
  // accepted, and a path without versions gives an empty list.
  EXPECT_EQ(ok("host_local_versions", {{"folder", w["id"]}, {"path", "/a.txt"}}).size(), 2u);
  EXPECT_EQ(ok("host_local_versions", {{"folder", nullptr}, {"path", "b.txt"}}), Json::array());
  // The log names the user as requester, where the backup's requester is the restore itself, and
  // puts the folder's name before the path: "w/a.txt".
  EXPECT_EQ(ok("host_local_status")["recent"][0].dump(),
            R"({"at":1700000003,"event":"version-restored","requester":"사용자","path":"w/a.txt","outcome":"ok"})");
  EXPECT_EQ(call("host_local_restore", {{"id", "nope"}}).error, "없는 버전이에요");
  EXPECT_TRUE(s.logged("local file restored")) << s.log();
}

// Four runs of one dialog: declined, accepted, accepted for an unknown version, and accepted
// through a button with the wrong label.
TEST_F(LocalAccessTest, TheMenusRestoreThreadAsksThenRestoresAndReports) {
  const Json w = connect(work());
  write_file(work() / "a.txt", "now");
  auto saved = runtime->save_version(folder_of(w), "a.txt", "before", 1);
  ASSERT_TRUE(saved.ok());
  framework::MessageDialog question;
  question.title = "vantu";
  question.message = "되돌릴까요?";
  question.kind = framework::MessageKind::Warning;
  question.buttons = framework::MessageButtons::OkCancelCustom;
  // This label has to equal the last argument given to restore_last_dialog; that match is what
  // counts as a yes.
  question.ok_label = "되돌리기";
  question.cancel_label = "취소";

  // Runs the thread and answers the dialogs it shows until `count` of them were shown.
  const auto run = [&](const std::string& id, bool accept, std::size_t count) {
    s.backend->answer_message_dialogs([accept](const framework::MessageDialog&) { return accept; });
    const std::size_t before = s.backend->message_dialogs().size();
    versions::restore_last_dialog(*s.app, question, id, "되돌리기");
    // Waits for at least `count` dialogs, settles, then demands exactly that many, so an extra one
    // that comes late is caught too. The last one shown is the question when count is 1 and the
    // report when it is 2.
    EXPECT_TRUE(s.backend->pump_until([&] { return s.backend->message_dialogs().size() >= before + count; }));
    s.settle();
    const auto shown = s.backend->message_dialogs();
    EXPECT_EQ(shown.size(), before + count);
    return shown.back();
  };

  EXPECT_EQ(run(saved->id, false, 1).message, "되돌릴까요?");
  EXPECT_EQ(read_file(work() / "a.txt"), "now") << "another button changes nothing";

  // Two dialogs this time, the question and then the report on how it went.
  framework::MessageDialog report = run(saved->id, true, 2);
  EXPECT_EQ(report.title, "vantu");
  EXPECT_EQ(report.kind, framework::MessageKind::Info);
  EXPECT_EQ(report.message, "되돌렸어요.\nw/a.txt");
  EXPECT_EQ(read_file(work() / "a.txt"), "before");

  // The question is asked before the id is looked up, so an unknown version still shows two
  // dialogs, the second an error carrying the reason.
  report = run("nope", true, 2);
  EXPECT_EQ(report.kind, framework::MessageKind::Error);
  EXPECT_EQ(report.message, "되돌리지 못했어요.\n없는 버전이에요");

  question.ok_label = "확인";  // an accepting button with another label is not the one asked for
  // The accepted run left "before" in the file. Without putting "now" back, an unwanted restore
  // could not be told from no restore.
  write_file(work() / "a.txt", "now");
  EXPECT_EQ(run(saved->id, true, 1).message, "되돌릴까요?");
  EXPECT_EQ(read_file(work() / "a.txt"), "now");
}

}  // namespace
}  // namespace vantu::testing
