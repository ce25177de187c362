// The local-access records and files: config.json as written and read, the audit log's lines, its tail and its
// concurrent appenders, and the registration of a local tool with its checks and its confirmation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "src/capture/local.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using local::AuditEntry;
using local::LocalConfig;
using local::ToolKind;

// One entry per list, with the permission and the tool both pointing at the folder by its id. The
// three times differ by a second each, so a time written to the wrong entry would show in the
// text.
LocalConfig small_config() {
  LocalConfig c;
  c.folders.push_back({"0123456789abcdef", "/home/u/w", "w", 1700000000});
  c.allow.push_back({"read", "0123456789abcdef", 1700000001});
  c.tools.push_back(
      {"fedcba9876543210", "Lint", ToolKind::Script, "/usr/bin/lint", {"-q", "a b"}, "0123456789abcdef", 1700000002});
  return c;
}

TEST(LocalConfigTest, IsWrittenPrettyWithItsKeysInOrder) {
  // Empty lists are still written, each as [] on its own line, and the text ends at the closing
  // brace without a line feed.
  EXPECT_EQ(local::config_text(LocalConfig{}), "{\n  \"folders\": [],\n  \"allow\": [],\n  \"tools\": []\n}");
  // The comparison is by text, so key order, the two-space indent and the camel-case key names are
  // all part of the file format; renaming a key here would stop existing files from reading back.
  EXPECT_EQ(local::config_text(small_config()), R"({
  "folders": [
    {
      "id": "0123456789abcdef",
      "path": "/home/u/w",
      "name": "w",
      "addedAt": 1700000000
    }
  ],
  "allow": [
    {
      "kind": "read",
      "folderId": "0123456789abcdef",
      "addedAt": 1700000001
    }
  ],
  "tools": [
    {
      "id": "fedcba9876543210",
      "name": "Lint",
      "kind": "script",
      "command": "/usr/bin/lint",
      "args": [
        "-q",
        "a b"
      ],
      "folderId": "0123456789abcdef",
      "addedAt": 1700000002
    }
  ]
})");
  auto back = local::parse_config(local::config_text(small_config()));
  // Stops the test before the result is dereferenced, which needs a value.
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, small_config());
}

TEST(LocalConfigTest, ReadsByTheFileRules) {
  constexpr const char* kFolder = R"({"id": "f", "path": "/w", "name": "w", "addedAt": 1})";
  struct Case {
    const char* name;
    std::string text;
    bool reads;
    // Left null where only the refusal matters and the wording may change.
    const char* error = nullptr;  // the reader's text, where the case pins it
  };
  // A missing list or missing args reads as empty, but a missing command is an error. Unknown keys
  // are ignored even when repeated, as "v" is, while a repeated known key such as "id" is refused.
  // A negative time fails instead of wrapping to a huge unsigned one, and anything but white space
  // after the closing brace spoils the file.
  const Case cases[] = {
      {"every list missing", "{}", true},
      {"no allow", std::string(R"({"folders": [)") + kFolder + R"(], "tools": []})", true},
      {"unknown keys, one twice",
       R"({"v": 2, "v": 3, "folders": [{"x": 1, "id": "f", "path": "/w", "name": "w", "addedAt": 1}]})", true},
      {"a map kind",
       R"({"tools": [{"id": "t", "name": "n", "kind": {"mcp": null}, "command": "/x", "folderId": "f", "addedAt": 1}]})",
       true},
      {"a tool without command",
       R"({"tools": [{"id": "t", "name": "n", "kind": "mcp", "args": [], "folderId": "f", "addedAt": 1}]})", false,
       "missing field `command`"},
      {"an unknown kind",
       R"({"tools": [{"id": "t", "name": "n", "kind": "exe", "command": "/x", "folderId": "f", "addedAt": 1}]})", false,
       "unknown variant `exe`, expected `mcp` or `script`"},
      {"a key twice", R"({"folders": [{"id": "f", "id": "g", "path": "/w", "name": "w", "addedAt": 1}]})", false,
       "duplicate field `id`"},
      {"a negative time", R"({"allow": [{"kind": "k", "folderId": "f", "addedAt": -1}]})", false},
      {"text after the value", "{} x", false},
  };
  for (const auto& c : cases) {
    auto r = local::parse_config(c.text);
    // Fatal, because the error text below may be asked for only when the parse has failed. Cases
    // that pin a text are all ones that must not read.
    ASSERT_EQ(r.ok(), c.reads) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
  }
  // These pick cases by position, 1 being "no allow" and 3 "a map kind", so a case inserted above
  // them shifts what is checked here.
  EXPECT_EQ(local::parse_config(cases[1].text)->folders.size(), 1u);
  EXPECT_EQ(local::parse_config(cases[3].text)->tools.at(0).kind, ToolKind::Mcp);
}

TEST(LocalConfigTest, AToolWithoutArgsIsWrittenBackWithAnEmptyList) {
  TempDir dir;
  write_file(
      local::config_path(dir.path()),
      R"({"tools": [{"id": "t", "name": "n", "kind": "script", "command": "/x", "folderId": "f", "addedAt": 1}]})");
  LocalConfig c = local::load_config(dir.path());
  ASSERT_EQ(c.tools.size(), 1u);
  EXPECT_TRUE(c.tools[0].args.empty());
  ASSERT_TRUE(local::save_config(dir.path(), c).ok());
  // The comma belongs to the check: folderId follows, so the empty list stands in its usual place
  // between command and folderId.
  EXPECT_NE(read_file(local::config_path(dir.path())).find("\"args\": [],"), std::string::npos);
  // A save must leave no temporary file beside config.json.
  EXPECT_FALSE(fs::exists(local::config_path(dir.path()).parent_path() / "config.json.tmp"));
}

TEST(LocalConfigTest, AnUnreadableFileIsKeptAsideOnceAndAccessStartsEmpty) {
  TempDir dir;
  const fs::path path = local::config_path(dir.path());
  // A missing file is not a damaged one: it gives an empty config and no error, so a first change
  // can go ahead.
  EXPECT_TRUE(local::load_config_for_change(dir.path()).ok()) << "no file yet: empty";
  // This is valid JSON, but the folder lacks its path, name and time. Failing the config's own
  // rules is enough to have a file set aside.
  const std::string damaged = R"({"folders": [{"id": "f"}]})";
  write_file(path, damaged);
  // Loading has a side effect here: it moves the damaged file away and returns an empty config.
  // The bytes survive under the invalid path, where the user's old entries can still be found.
  EXPECT_EQ(local::load_config(dir.path()), LocalConfig{});
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(atomic_file::invalid_path(path)), damaged);
  // The second load finds no file at the old path, so it succeeds with an empty config and must
  // not report the damage again.
  auto changed = local::load_config_for_change(dir.path());
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_EQ(*changed, LocalConfig{});
  const std::string audit = read_file(local::audit_path(dir.path()));
  // First and last position being equal means the event is there at most once. With no event both
  // are npos and equal too, so the next check is needed to show that it was written at all.
  EXPECT_EQ(audit.find(R"("event":"config-set-aside")"), audit.rfind(R"("event":"config-set-aside")")) << audit;
  EXPECT_NE(audit.find(R"("event":"config-set-aside")"), std::string::npos) << audit;
}

TEST(LocalIdsTest, AreSixteenLowerCaseHexDigitsAndTimesWholeSeconds) {
  const std::string a = local::new_id(), b = local::new_id();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  // The 999 milliseconds are cut off, not rounded up to the next second.
  ManualClock clock(WallTime{std::chrono::milliseconds{1'700'000'000'999}});
  EXPECT_EQ(local::now_secs(clock), 1'700'000'000u);
  clock.set_wall(WallTime{std::chrono::seconds{-5}});
  // A clock set before 1970 gives 0; five seconds below zero would otherwise become an enormous
  // unsigned number.
  EXPECT_EQ(local::now_secs(clock), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// The audit log

AuditEntry entry(std::uint64_t at, std::string event) {
  // Only the time and the event are set. The optional fields stay absent and are then left out of
  // the line, so entry(5, "x") gives just those two keys.
  AuditEntry e;
  e.at = at;
  e.event = std::move(event);
  return e;
}

TEST(AuditLogTest, LinesAreCompactWithTheirKeysInOrderAndAbsentOnesLeftOut) {
  EXPECT_EQ(local::audit_line(entry(5, "x")), R"({"at":5,"event":"x"})");
  AuditEntry full = entry(1, "file-write");
  full.requester = "agent";
  full.op = "write";
  full.kind = "script";
  full.folder = "f";
  full.path = "a \"b\".txt";
  full.tool = "t";
  // The exit code is signed, so -1 must come out as -1.
  full.exit = -1;
  full.millis = 12;
  full.decision = local::AuditDecision::Allowlisted;
  full.outcome = "ok";
  EXPECT_EQ(local::audit_line(full),
            R"({"at":1,"event":"file-write","requester":"agent","op":"write","kind":"script","folder":"f",)"
            R"("path":"a \"b\".txt","tool":"t","exit":-1,"millis":12,"decision":"allowlisted","outcome":"ok"})");
  // The entry takes its time from the last argument, 9, and not from the folder's own added time,
  // 3. The folder's name is left out as well; its id and path identify it.
  EXPECT_EQ(local::audit_line(local::folder_audit_entry("folder-connected", {"f", "/w", "w", 3}, 9)),
            R"({"at":9,"event":"folder-connected","folder":"f","path":"/w"})");
}

std::vector<int> recent_numbers(const fs::path& data_dir) {
  std::vector<int> out;
  for (const auto& v : local::recent_audit(data_dir)) out.push_back(v["at"].get<int>());
  return out;
}

// Both ends are included, so numbered_lines(1, 25) gives 25 lines whose "at" equals their place in
// the file.
std::string numbered_lines(int from, int to, const char* end = "\n") {
  std::string s;
  for (int i = from; i <= to; ++i) s += R"({"at":)" + std::to_string(i) + R"(,"event":"e"})" + end;
  return s;
}

TEST(AuditLogTest, RecentTakesTheTwentyNewestLinesNewestFirst) {
  TempDir dir;
  const fs::path log = local::audit_path(dir.path());
  EXPECT_TRUE(local::recent_audit(dir.path()).empty()) << "no file";

  struct Case {
    const char* name;
    std::string text;
    std::vector<int> want;
  };
  // Counts 25 down to 6, twenty numbers with the newest first.
  std::vector<int> newest20;
  for (int i = 25; i > 5; --i) newest20.push_back(i);
  std::vector<int> fifteen_before_garbage;
  for (int i = 20; i > 5; --i) fifteen_before_garbage.push_back(i);
  const Case cases[] = {
      {"25 lines", numbered_lines(1, 25), newest20},
      {"last five garbage", numbered_lines(1, 20) + "x\n{\nnot json\n\n[1,\n", fifteen_before_garbage},
      {"CRLF", numbered_lines(1, 25, "\r\n"), newest20},
      {"no final line feed", numbered_lines(1, 24) + R"({"at":25,"event":"e"})", newest20},
      {"fewer than twenty", numbered_lines(1, 3), {3, 2, 1}},
  };
  for (const auto& c : cases) {
    write_file(log, c.text);
    EXPECT_EQ(recent_numbers(dir.path()), c.want) << c.name;
  }
}

TEST(AuditLogTest, RecentOfALongLogReadsTheSameAsTheWholeFile) {
  TempDir dir;
  // Lines of growing size, some over a read block, so the tail is extended several times.
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    std::string line = R"({"at":)" + std::to_string(i) + R"(,"event":"e","path":")" +
                       std::string(static_cast<std::size_t>(i) * 4000, 'p') + R"("})";
    // Every seventh line from 3 on is garbage, and that includes 59, the last one, so reading
    // starts at a line that must be dropped.
    if (i % 7 == 3) line = "garbage " + std::string(static_cast<std::size_t>(i) * 3000, 'g');
    lines.push_back(line);
    text += line + "\n";
  }
  write_file(local::audit_path(dir.path()), text);
  std::vector<int> want;
  for (int i = 59; i >= 40; --i)
    if (i % 7 != 3) want.push_back(i);
  EXPECT_EQ(recent_numbers(dir.path()), want);
}

TEST(AuditLogTest, AnAppendThatCannotWriteIsOnlyLogged) {
  TempDir dir;
  // A directory where the log file belongs makes opening it for writing fail, even for a user whom
  // file permissions would not stop.
  fs::create_directories(local::audit_path(dir.path()));
  auto sink = std::make_shared<log::testing::CaptureSink>();
  {
    std::vector<log::Output> outputs;
    // The filter passes warnings and above, so the failed write must be logged at that level or
    // higher to reach the sink.
    outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=warn"), false, sink});
    log::testing::ScopedPipeline pipeline(std::make_unique<log::Pipeline>(std::move(outputs)));
    local::append_audit(dir.path(), entry(1, "x"));
  }
  // The sink is read after the scoped pipeline has ended, and the shared pointer keeps the sink
  // alive beyond it.
  EXPECT_NE(sink->text().find("audit write: Is a directory (os error 21)"), std::string::npos) << sink->text();
  EXPECT_TRUE(fs::is_directory(local::audit_path(dir.path())));
}

TEST(AuditLogTest, ConcurrentAppendersLeaveWholeLines) {
  TempDir dir;
  constexpr int kThreads = 8, kEach = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each entry gets a number of its own from 0 to 7999: thread 3 at step 5 writes 3005. The
        // reader below uses it to tell which appends arrived.
        AuditEntry e = entry(static_cast<std::uint64_t>(t) * kEach + i, "access");
        e.path = std::string(200, static_cast<char>('a' + t));
        local::append_audit(dir.path(), e);
      }
    });
  // All writers must have finished before the file is read, or the last line could be missing or
  // half written.
  for (auto& t : threads) t.join();
  const std::string text = read_file(local::audit_path(dir.path()));
  std::vector<bool> seen(kThreads * kEach, false);
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto nl = text.find('\n', start);
    // The last line must end in a line feed too; without one the next append would run into it.
    ASSERT_NE(nl, std::string::npos);
    auto v = json::parse(std::string_view(text).substr(start, nl - start));
    ASSERT_TRUE(v.ok()) << "line " << count;
    // A number outside 0 to 7999 makes at() throw, so a garbled number cannot write past the
    // vector.
    seen.at((*v)["at"].get<std::size_t>()) = true;
    ++count;
    start = nl + 1;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
  // Both totals are needed. A line written twice while another is lost keeps the count at 8000 but
  // leaves a gap here, and a mere duplicate fills every place but raises the count.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

// ---------------------------------------------------------------------------------------------------------------
// Registering a tool

class AddToolTest : public ::testing::Test {
 protected:
  // The order matters: the work folder exists before it is connected, and its id must be known
  // before request() is used. A fatal failure here keeps the test body from running.
  void SetUp() override {
    fs::create_directories(work());
    auto f = local::connect_folder(place(), work());
    ASSERT_TRUE(f.ok()) << f.error().text();
    folder = *f;
    fs::create_directories(bin());
    tool_path = executable("tool", 0755);
  }

  fs::path data() const { return dir.path() / "data"; }
  fs::path work() const { return dir.path() / "w"; }
  fs::path bin() const { return dir.path() / "bin"; }
  local::Place place() { return local::Place{access, data(), clock}; }

  // The mode is set after writing with chmod, which the umask does not affect, so the file has
  // exactly the bits that the case names.
  fs::path executable(const std::string& name, mode_t mode) {
    fs::path p = bin() / name;
    write_file(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
    return p;
  }

  // Takes the id of the folder connected in SetUp, so with its defaults the request passes the
  // checks and a case needs to spoil only the part it is about.
  local::ToolRequest request(fs::path picked, std::vector<std::string> args = {}, std::string name = "Tool") {
    return local::ToolRequest{ToolKind::Script, std::move(picked), std::move(name), std::move(args), folder.id};
  }

  // Accepts and remembers each question.
  Result<std::optional<local::LocalTool>> add(const local::ToolRequest& r, bool accept = true) {
    // There are three outcomes: an error when a check fails, success without a tool when the
    // question is declined, and success with the stored tool when it is accepted.
    return local::add_tool(place(), r, [this, accept](const local::Confirmation& c) {
      asked.push_back(c);
      return accept;
    });
  }

  TempDir dir;
  local::LocalAccess access;
  // No test of this fixture sets the clock, so its default time, 1700000000, is the one that
  // registered tools and their audit lines show.
  ManualClock clock;
  local::Folder folder;
  fs::path tool_path;
  std::vector<local::Confirmation> asked;
};

TEST_F(AddToolTest, ChecksInOrderWithTheirTexts) {
  fs::create_symlink(bin() / "missing", bin() / "dangling");
  // The two lengths sit on either side of the limit for one argument: 1024 bytes pass and 1025 do
  // not.
  const std::string k1024(1024, 'a'), k1025(1025, 'a');
  std::string korean60, korean61;
  // Each of these characters takes three bytes in UTF-8, so the accepted name is 180 bytes long.
  // The limit of 60 is on characters, not bytes.
  for (int i = 0; i < 60; ++i) korean60 += "가";
  korean61 = korean60 + "나";
  struct Case {
    const char* name;
    local::ToolRequest request;
    std::string error;  // empty: registered
  };
  // One execute bit is enough, whichever class holds it: 0744 gives it to the owner, 0654 to the
  // group and 0645 to others. Line breaks and NUL in an argument have a message apart from other
  // control characters, and the Unicode line separator counts among the latter. Accepted cases
  // pile up in one config, so the same program may be registered more than once.
  const Case cases[] = {
      {"relative", request("bin/tool"), "실행 파일은 절대 경로여야 해요"},
      {"dangling", request(bin() / "dangling"), "실행 파일을 찾을 수 없어요: No such file or directory (os error 2)"},
      {"directory", request(bin()), "파일이 아니에요"},
      {"0644", request(executable("r", 0644)), "실행 권한이 없어요 (chmod +x)"},
      {"0744", request(executable("u", 0744)), ""},
      {"0654", request(executable("g", 0654)), ""},
      {"0645", request(executable("o", 0645)), ""},
      {"33 arguments, one too long",
       request(tool_path,
               [&] {
                 std::vector<std::string> a(33, "x");
                 // This request breaks two rules, 33 arguments and one of 1025 bytes. The expected
                 // text speaks of the number, so the count is checked before the lengths.
                 a[3] = k1025;
                 return a;
               }()),
       "인자가 너무 많아요"},
      {"32 arguments of 1024 bytes", request(tool_path, std::vector<std::string>(32, k1024)), ""},
      {"1025 bytes", request(tool_path, {"ok", k1025}), "인자가 너무 길어요"},
      {"a tab", request(tool_path, {"a\tb"}), "인자에 제어 문자는 쓸 수 없어요"},
      {"an escape", request(tool_path, {"a\x1b[2Jb"}), "인자에 제어 문자는 쓸 수 없어요"},
      {"a line separator", request(tool_path, {"a\u2028b"}), "인자에 제어 문자는 쓸 수 없어요"},
      {"a carriage return", request(tool_path, {"a\rb"}), "인자에 줄 바꿈은 쓸 수 없어요"},
      {"a NUL", request(tool_path, {std::string("a\0b", 3)}), "인자에 줄 바꿈은 쓸 수 없어요"},
      {"60 Korean characters", request(tool_path, {}, korean60), ""},
      {"61 characters", request(tool_path, {}, korean61), "이름은 1–60자로 써 주세요"},
      {"only spaces", request(tool_path, {}, " \t "), "이름은 1–60자로 써 주세요"},
      // The name comes from the page: it must not add a line of its own above the real command.
      {"a name with a line feed", request(tool_path, {}, "ls\n명령: /bin/true"),
       "이름에 줄 바꿈이나 제어 문자는 쓸 수 없어요"},
      {"a name with a carriage return", request(tool_path, {}, "a\rb"), "이름에 줄 바꿈이나 제어 문자는 쓸 수 없어요"},
      {"a name with a C1 control", request(tool_path, {}, "a\u0085b"), "이름에 줄 바꿈이나 제어 문자는 쓸 수 없어요"},
      {"a name with a paragraph separator", request(tool_path, {}, "a\u2029b"),
       "이름에 줄 바꿈이나 제어 문자는 쓸 수 없어요"},
      {"a program whose path holds a line feed", request(executable("x\ny", 0755)),
       "실행 파일 경로에 제어 문자는 쓸 수 없어요"},
      {"unknown folder",
       [&] {
         auto r = request(tool_path);
         // Only the folder id differs from a request that would be accepted, so no other check can
         // be the cause of the refusal.
         r.folder_id = "0000000000000000";
         return r;
       }(),
       "연결되지 않은 폴더예요"},
  };
  for (const auto& c : cases) {
    // The list belongs to the fixture and would otherwise carry questions over from the case
    // before.
    asked.clear();
    auto r = add(c.request);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
      EXPECT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ(asked.size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
      EXPECT_TRUE(asked.empty()) << c.name << ": nothing is asked after a failed check";
    }
  }
}

TEST_F(AddToolTest, StoresTheTrimmedNameAndTheLinksTarget) {
  fs::create_symlink(tool_path, bin() / "link");
  auto r = add(request(bin() / "link", {"-v"}, "  a  "));
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->has_value());
  const local::LocalTool& tool = **r;
  EXPECT_EQ(tool.name, "a");
  // The program is stored by its resolved path, so pointing the link elsewhere later does not
  // change what was registered. The expected path is made canonical too, as the temporary folder
  // may itself lie behind a link.
  EXPECT_EQ(tool.command, fs::canonical(tool_path).string());
  EXPECT_EQ(tool.folder_id, folder.id);
  EXPECT_EQ(tool.added_at, 1'700'000'000u);
  // Read back from disk, to show that the returned tool is the stored one, field by field.
  EXPECT_EQ(local::load_config(data()).tools, std::vector<local::LocalTool>{tool});

  const auto recent = local::recent_audit(data());
  ASSERT_FALSE(recent.empty());
  // The newest entry comes first. It names the tool by id and path; the display name and the
  // arguments are not logged.
  EXPECT_EQ(recent[0].dump(), R"({"at":1700000000,"event":"tool-added","kind":"script","folder":")" + folder.id +
                                  R"(","path":")" + tool.command + R"(","tool":")" + tool.id + R"("})");
}

TEST_F(AddToolTest, TheQuestionShowsExactlyWhatWillRun) {
  // Calls add_tool directly because request() always makes a script, and answers no, since only
  // the question matters here.
  auto r = local::add_tool(place(), local::ToolRequest{ToolKind::Mcp, tool_path, "Srv", {"--port", "a b"}, folder.id},
                           [this](const local::Confirmation& c) {
                             asked.push_back(c);
                             return false;
                           });
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(asked.size(), 1u);
  const std::string command = fs::canonical(tool_path).string();
  EXPECT_EQ(asked[0].title, "vantu — 로컬 도구 등록");
  EXPECT_EQ(asked[0].accept, "등록");
  EXPECT_EQ(asked[0].cancel, "취소");
  // The argument with a space is quoted so that it cannot be taken for two. The folder appears
  // with its path as well as its name, because names need not be unique.
  EXPECT_EQ(asked[0].message, "이 MCP 서버를 등록할까요?\n\n이름: Srv\n명령: " + command +
                                  " --port \"a b\"\n작업 폴더: w (" + folder.path +
                                  ")\n\n등록해도 실행할 때마다 다시 묻습니다.");

  struct Case {
    std::vector<std::string> args;
    const char* shown;
  };
  // An argument is quoted when it is empty or holds white space or a quote. Inside quotes, both
  // quote and backslash get a backslash, so c:\d e shows as "c:\\d e"; without quotes the
  // backslash stays single, as in c:\d. A tab is shown as it is.
  const Case cases[] = {
      {{"a", "b c"}, R"(/x a "b c")"},  {{""}, R"(/x "")"},
      {{"a\"b"}, R"(/x "a\"b")"},       {{"a\tb"}, "/x \"a\tb\""},
      {{"c:\\d e"}, R"(/x "c:\\d e")"}, {{"c:\\d"}, R"(/x c:\d)"},
  };
  for (const auto& c : cases) EXPECT_EQ(local::command_line("/x", c.args), c.shown);
  EXPECT_TRUE(local::tool_confirmation(ToolKind::Script, "n", "/x", folder).message.starts_with("이 스크립트 명령를 "));
}

TEST_F(AddToolTest, DecliningWritesNothing) {
  // Taken after SetUp has connected the folder, so the comparison covers files that already have
  // content and must stay the same byte for byte.
  const std::string config = read_file(local::config_path(data()));
  const std::string audit = read_file(local::audit_path(data()));
  auto r = add(request(tool_path), false);
  ASSERT_TRUE(r.ok());
  // Declining is a normal answer: the call succeeds but holds no tool.
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(read_file(local::config_path(data())), config);
  EXPECT_EQ(read_file(local::audit_path(data())), audit);
}

TEST_F(AddToolTest, AFolderDisconnectedWhileAskingIsRefused) {
  auto r = local::add_tool(place(), request(tool_path), [this](const local::Confirmation&) {
    // The folder passed its check before the question and vanishes while it is open, so add_tool
    // has to check again after the answer and before storing. The removal must also be able to
    // finish at this point, so add_tool cannot hold a lock across the question that remove_folder
    // needs.
    EXPECT_TRUE(local::remove_folder(place(), folder.id).ok());
    return true;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "연결되지 않은 폴더예요");
  EXPECT_TRUE(local::load_config(data()).tools.empty());
}

}  // namespace
}  // namespace vantu::testing
