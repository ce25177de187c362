/*
 * Follows a log record through its stages: a Filter decides by level and target, a Pipeline
 * formats the line and hands it to the sink of each output that accepts it, and a FileWriter
 * queues it for a dated file. Tests of the line format mostly capture output in memory under a
 * ManualClock, so it can be compared byte for byte. File tests write to a temporary folder and
 * hold a WriterGuard, which has to be released before the written lines are read back. The global
 * log calls do nothing until a pipeline is installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "base/log_file.hpp"
#include "base/log_filter.hpp"
#include "base/log_format.hpp"
#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using std::chrono::days;

WallTime at(year_month_day ymd, microseconds in_day = {}) { return WallTime{sys_days{ymd}} + in_day; }

using vantu::testing::read_file;
using vantu::testing::TempDir;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// ---- filter ------------------------------------------------------------------------------------------------

struct Probe {
  Level level;
  const char* target;
  bool passes;
};

struct FilterCase {
  const char* name;
  const char* variable;  // null: unset
  std::vector<Probe> probes;
};

TEST(LogFilterTest, VariableDecidesWhatPasses) {
  // The default is info for vantu_desktop and the modules below it. Matching stops at a ::
  // boundary, so vantu_desktop_other is a different target, and Off does not pass as the level of
  // a record.
  const std::vector<Probe> default_probes = {
      {Level::Info, "vantu_desktop", true},        {Level::Error, "vantu_desktop::state", true},
      {Level::Debug, "vantu_desktop", false},      {Level::Info, "glib::Gtk", false},
      {Level::Info, "vantu_desktop_other", false}, {Level::Off, "vantu_desktop", false},
  };
  // A variable with a bad part falls back to the default as a whole, while an empty string is
  // valid and passes nothing. Where several directives match, the longest target decides:
  // vantu_desktop::state::io is off, but iox is not below io and takes trace from
  // vantu_desktop::state.
  const std::vector<FilterCase> cases = {
      {"unset", nullptr, default_probes},
      {"not UTF-8", "vantu_desktop=trace\xff", default_probes},
      {"one bad level discards all", "vantu_desktop=debug,foo=bar", default_probes},
      {"empty level discards all", "vantu_desktop=trace,x=", default_probes},
      {"selectors are not supported", "vantu_desktop[span]=trace", default_probes},
      {"empty string passes nothing", "", {{Level::Error, "vantu_desktop", false}, {Level::Error, "glib::Gtk", false}}},
      {"module prefix",
       "vantu_desktop::palette=debug",
       {{Level::Debug, "vantu_desktop::palette", true},
        {Level::Debug, "vantu_desktop::palette::search", true},
        {Level::Trace, "vantu_desktop::palette", false},
        {Level::Debug, "vantu_desktop::palettes", false},
        {Level::Error, "vantu_desktop", false}}},
      {"bare level applies everywhere",
       "warn",
       {{Level::Warn, "glib::Gtk", true},
        {Level::Error, "vantu_desktop", true},
        {Level::Info, "vantu_desktop", false}}},
      {"most specific wins",
       "warn,vantu_desktop=info,vantu_desktop::state=trace,vantu_desktop::state::io=off",
       {{Level::Trace, "vantu_desktop::state", true},
        {Level::Error, "vantu_desktop::state::io", false},
        {Level::Trace, "vantu_desktop::state::iox", true},
        {Level::Info, "vantu_desktop::palette", true},
        {Level::Debug, "vantu_desktop::palette", false},
        {Level::Warn, "glib::Gtk", true},
        {Level::Info, "glib::Gtk", false}}},
      {"later directive for one target holds",
       "vantu_desktop=trace,vantu_desktop=warn",
       {{Level::Warn, "vantu_desktop", true}, {Level::Info, "vantu_desktop", false}}},
      {"level names in any case, empty parts and spaces skipped",
       ",, Vantu_Desktop = DEBUG ,",
       {{Level::Debug, "Vantu_Desktop", true}, {Level::Debug, "vantu_desktop", false}}},
      {"bare target takes every level",
       "foo",
       {{Level::Trace, "foo::bar", true}, {Level::Info, "vantu_desktop", false}}},
  };
  for (const auto& c : cases) {
    Filter f = Filter::from_variable(c.variable);
    for (const auto& p : c.probes)
      EXPECT_EQ(f.enabled(p.level, p.target), p.passes)
          << c.name << ": level " << static_cast<int>(p.level) << " target " << p.target;
  }
}

TEST(LogFilterTest, BadVariableIsDiscardedSilentlyButLenientParseReportsEachBadPart) {
  ::testing::internal::CaptureStderr();
  // The good half, vantu_desktop=debug, is dropped with the bad one: what remains is the default
  // at info, not debug.
  Filter discarded = Filter::from_variable("vantu_desktop=debug,foo=bar");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(discarded.directives(), (std::vector<Directive>{{"vantu_desktop", Level::Info}}));

  std::FILE* report = std::tmpfile();
  ASSERT_NE(report, nullptr);
  Filter lenient = Filter::parse_lenient("vantu_desktop=info,foo=bar,=warn", report);
  EXPECT_EQ(lenient.directives(), (std::vector<Directive>{{"vantu_desktop", Level::Info}}));
  // Moves back to the start; stdio also needs a reposition between writing to a stream and reading
  // from it.
  std::rewind(report);
  char buf[512] = {};
  std::string text(buf, std::fread(buf, 1, sizeof buf - 1, report));
  std::fclose(report);
  EXPECT_EQ(text.rfind("ignoring `foo=bar`: ", 0), 0u) << text;
  EXPECT_NE(text.find("\nignoring `=warn`: "), std::string::npos) << text;
}

// ---- record line -------------------------------------------------------------------------------------------

struct CapturePipeline {
  // The extra 789 ns lie below the printed precision and have to be cut off, leaving .123456.
  ManualClock clock{at(2025y / March / 1, 8h + 15min + 30s + 123456us) + 789ns};
  std::shared_ptr<testing::CaptureSink> sink = std::make_shared<testing::CaptureSink>();
  Pipeline pipeline;
  // clock and sink are declared before pipeline because its initialiser uses both, and members are
  // built in order of declaration. The trace filter lets records from Error down to Trace through.
  explicit CapturePipeline(bool colour = false)
      : pipeline({Output{Filter::from_variable("trace"), colour, sink}}, clock) {}
};

TEST(LogLineTest, StartRecordReadsExactly) {
  CapturePipeline p;
  p.pipeline.write(Level::Info, "vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});
  EXPECT_EQ(p.sink->text(),
            "2025-03-01T08:15:30.123456Z  INFO vantu_desktop: vantu desktop starting version=\"0.1.0\"\n");
}

TEST(LogLineTest, FieldsOfEachTypeAndEscaping) {
  CapturePipeline p;
  std::string owned = "owned";
  p.pipeline.write(Level::Warn, "vantu_desktop::state", "saved\nline",
                   {{"s", "say \"hi\" C:\\dir\tx"},
                    {"o", owned},
                    {"i", -3},
                    {"u", 42u},
                    {"big", UINT64_MAX},
                    {"d", 1.5},
                    {"w", 2.0},
                    {"b", true},
                    {"f", false},
                    {"k", "한글"}});
  // Strings are quoted and escaped, numbers and booleans stand bare, and the newline in the
  // message becomes \n so that a record stays on one line.
  EXPECT_EQ(p.sink->text(),
            "2025-03-01T08:15:30.123456Z  WARN vantu_desktop::state: saved\\nline s=\"say \\\"hi\\\" C:\\\\dir\\tx\" "
            "o=\"owned\" i=-3 u=42 big=18446744073709551615 d=1.5 w=2.0 b=true f=false k=\"한글\"\n");
}

TEST(LogLineTest, EscapesAtEveryPositionOfALongText) {
  // Plain stretches are skipped eight bytes at a time: a character to escape must be found wherever it sits.
  const std::pair<char, std::string_view> specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u{1}"}, {'\x7f', "\\u{7f}"}};
  for (const auto& [ch, escaped] : specials) {
    const std::string base = "plain text, 한글 and more";
    // The last position equals the size, which puts the character at the very end. Positions are
    // bytes, so some fall inside a Korean character; the escape must be found there too.
    for (std::size_t pos = 0; pos <= base.size(); ++pos) {
      std::string value = base, want_value = base;
      value.insert(pos, 1, ch);
      want_value.insert(pos, escaped);
      std::string line;
      append_line(line, "T", Level::Info, "t", value, std::array{Field("v", value)}, false);
      // The message escapes control characters only; a quote or backslash in it stays as it is.
      const std::string want_message = ch == '"' || ch == '\\' ? value : want_value;
      EXPECT_EQ(line, "T  INFO t: " + want_message + " v=\"" + want_value + "\"\n") << int(ch) << " at " << pos;
    }
  }
}

TEST(LogLineTest, UrlsLoseTheirQueryAndLongValuesAreCutWithAMarker) {
  const std::string long_path = "https://example.com/" + std::string(3000, 'a');
  struct Case {
    std::string in;
    std::string url;
  };
  // Everything from the first ? or # on is removed, whichever comes first. The query goes before
  // the length is measured: long_path is 3020 bytes, and the marker counts what is cut from those,
  // without the four bytes of ?q=1.
  const Case cases[] = {
      {"https://example.com/report.pdf?token=secret#top", "https://example.com/report.pdf"},
      {"vantu://auth/callback?code=abc&state=def", "vantu://auth/callback"},
      {"vantu://palette#frag?x", "vantu://palette"},
      {"mailto:someone@example.com?subject=hi", "mailto:someone@example.com"},
      {"https://example.com/plain", "https://example.com/plain"},
      {long_path + "?q=1",
       long_path.substr(0, kMaxValueBytes) + "…(+" + std::to_string(long_path.size() - kMaxValueBytes) + " bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(url(c.in), c.url) << c.in.substr(0, 80);

  // A cut never splits a character, and messages are cut as well as fields.
  std::string hangul;
  while (hangul.size() < kMaxValueBytes + 10) hangul += "한";
  const std::string cut_hangul = cut(hangul);
  // 한 takes three bytes in UTF-8, so the text before the marker must be a multiple of three;
  // another length would mean a split character.
  EXPECT_EQ(cut_hangul.substr(0, cut_hangul.find("…")).size() % 3, 0u);
  EXPECT_TRUE(cut_hangul.ends_with("bytes)"));
  CapturePipeline p;
  // The message is 5 bytes too long and the field 7, so each marker shows which text it belongs
  // to.
  p.pipeline.write(Level::Warn, "vantu_desktop", std::string(kMaxValueBytes + 5, 'm'),
                   {{"v", std::string(kMaxValueBytes + 7, 'v')}});
  EXPECT_NE(p.sink->text().find("m…(+5 bytes) v=\"v"), std::string::npos);
  EXPECT_NE(p.sink->text().find("v…(+7 bytes)\"\n"), std::string::npos);
}

TEST(LogLineTest, LevelsAndTimestamps) {
  CapturePipeline p;
  p.pipeline.write(Level::Error, "t", "m");
  p.pipeline.write(Level::Debug, "t", "m");
  p.pipeline.write(Level::Trace, "t", "");
  // An empty message leaves the line ending right after the colon, with no space. The stamps are
  // equal because nothing advances the clock.
  EXPECT_EQ(p.sink->lines(), (std::vector<std::string>{
                                 "2025-03-01T08:15:30.123456Z ERROR t: m\n",
                                 "2025-03-01T08:15:30.123456Z DEBUG t: m\n",
                                 "2025-03-01T08:15:30.123456Z TRACE t:\n",
                             }));

  // The 1969 entry lies half a second before the epoch. Its seconds have to be rounded down to
  // 23:59:59 and not towards zero, or the time would come out wrong.
  const std::pair<WallTime, const char*> stamps[] = {
      {WallTime{}, "1970-01-01T00:00:00.000000Z"},
      {at(2024y / February / 29, 23h + 59min + 59s + 999999us), "2024-02-29T23:59:59.999999Z"},
      {at(2000y / March / 1), "2000-03-01T00:00:00.000000Z"},
      {at(1969y / December / 31, 23h + 59min + 59s + 500000us), "1969-12-31T23:59:59.500000Z"},
      // The date and time of day are kept per second: the next second, and the next day, must still show.
      {at(2024y / February / 29, 23h + 59min + 58s + 999999us), "2024-02-29T23:59:58.999999Z"},
      {at(2024y / February / 29, 23h + 59min + 59s), "2024-02-29T23:59:59.000000Z"},
      {at(2024y / March / 1), "2024-03-01T00:00:00.000000Z"},
      {at(2024y / March / 1, 1us), "2024-03-01T00:00:00.000001Z"},
  };
  // The order of the entries matters: they are formatted one after another on one thread, so each
  // meets whatever the entry before it left behind. The last two share a second and differ only in
  // microseconds.
  for (const auto& [t, want] : stamps) {
    std::string s;
    append_timestamp(s, t);
    EXPECT_EQ(s, want);
  }
}

TEST(LogLineTest, ColourOnlyAddsEscapes) {
  CapturePipeline plain(false), coloured(true);
  for (auto* p : {&plain, &coloured})
    p->pipeline.write(Level::Info, "vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}, {"n", 1}});
  std::string c = coloured.sink->text();
  EXPECT_NE(c.find("\x1b[32m INFO\x1b[0m"), std::string::npos) << c;
  // With the colour codes stripped both lines must be the same, which shows that colour changes no
  // other byte.
  EXPECT_EQ(std::regex_replace(c, std::regex("\x1b\\[[0-9;]*m"), ""), plain.sink->text());
}

// ---- pipeline ----------------------------------------------------------------------------------------------

TEST(LogPipelineTest, EachOutputAppliesItsOwnFilter) {
  ManualClock clock;
  auto quiet = std::make_shared<testing::CaptureSink>();
  auto chatty = std::make_shared<testing::CaptureSink>();
  Pipeline p(
      {Output{Filter::from_variable("warn"), false, quiet}, Output{Filter::from_variable("debug"), false, chatty}},
      clock);
  EXPECT_FALSE(p.enabled(Level::Trace, "x"));
  p.write(Level::Debug, "x", "d");
  p.write(Level::Warn, "x", "w");
  EXPECT_EQ(quiet->lines().size(), 1u);
  EXPECT_EQ(chatty->lines().size(), 2u);
}

TEST(LogPipelineTest, ScopedPipelineServesTheGlobalCallsThenLeaves) {
  // A pipeline left installed by another test in the same process would make this fail.
  ASSERT_FALSE(enabled(Level::Error, "vantu_desktop"));  // nothing installed in this process
  ManualClock clock;
  auto sink = std::make_shared<testing::CaptureSink>();
  {
    // The inner block sets the scope: at its end the pipeline is taken out again, so the later
    // info() reaches nothing. sink is shared with the test and can still be read afterwards.
    testing::ScopedPipeline scoped(
        std::make_unique<Pipeline>(std::vector<Output>{Output{Filter::from_variable(nullptr), false, sink}}, clock));
    info("vantu_desktop::state", "state loaded", {{"items", 0}});
    debug("vantu_desktop::state", "dropped");
  }
  info("vantu_desktop::state", "after");
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find(" INFO vantu_desktop::state: state loaded items=0\n"), std::string::npos);
}

TEST(LogPipelineDeathTest, InstallingTwiceIsFatal) {
  // This style runs the statement in a freshly started copy of the test program, so neither
  // install() touches the process of the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto make = [] { return std::make_unique<Pipeline>(std::vector<Output>{}); };
  EXPECT_DEATH(
      {
        install(make());
        install(make());
      },
      "failed to set global default subscriber");
}

// ---- file and queue ----------------------------------------------------------------------------------------

TEST(LogQueueTest, FullQueueDropsWithoutWaiting) {
  // Room for three lines: pushes 0 to 2 succeed, 3 and 4 are refused and counted as dropped.
  LineQueue q(3);
  // No consumer at all: a blocking push would hang this test.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(q.push("line " + std::to_string(i) + "\n", i), i < 3);
  EXPECT_EQ(q.dropped(), 2u);

  LineQueue::Batch got;
  ASSERT_TRUE(q.pop_all(got));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.line(0), "line 0\n");
  EXPECT_EQ(got.line(2), "line 2\n");
  EXPECT_EQ(got.day(2), 2);

  EXPECT_TRUE(q.push("late\n", 0));
  // After close() the queue takes nothing new but still gives out what it holds; pop_all returns
  // false once it is closed and empty, which tells a consumer to stop.
  q.close();
  EXPECT_FALSE(q.push("after close\n", 0));
  got.clear();
  ASSERT_TRUE(q.pop_all(got));  // what was queued before closing still comes out
  EXPECT_EQ(got.size(), 1u);
  got.clear();
  EXPECT_FALSE(q.pop_all(got));
}

TEST(LogFileTest, RollsOverAtUtcMidnightAndKeepsSevenFiles) {
  TempDir tmp;
  fs::path dir = tmp.path() / "state" / "logs";
  fs::create_directories(dir);
  // Creates eight dated files, 20 to 27; with today's 28 there are nine, two over the limit of
  // seven.
  for (int d = 20; d <= 27; ++d) std::ofstream(dir / ("vantu.2025-02-" + std::to_string(d) + ".log")) << "old\n";
  std::ofstream(dir / "notes.txt") << "keep\n";
  // A one-digit day does not fit the dated name, so clean-up has to leave this file alone as it
  // does notes.txt.
  std::ofstream(dir / "vantu.2025-02-1.log") << "keep\n";
  std::ofstream(dir / "vantu.2025-02-28.log") << "earlier today\n";

  // Half a second before midnight: the advance by 1 s below lands at 00:00:00.5 on March 1 and so
  // forces a new file.
  ManualClock clock(at(2025y / February / 28, 23h + 59min + 59s + 500ms));
  auto writer = FileWriter::open(FileOptions{.dir = dir}, clock.wall());
  ASSERT_TRUE(writer) << writer.error().text();
  // Opening already leaves seven dated files: today's and the six before it.
  EXPECT_FALSE(fs::exists(dir / "vantu.2025-02-21.log"));
  EXPECT_TRUE(fs::exists(dir / "vantu.2025-02-22.log"));

  std::optional<WriterGuard> guard(*writer);
  Pipeline p({Output{Filter::from_variable(nullptr), false, *writer}}, clock);
  p.write(Level::Info, "vantu_desktop", "before midnight");
  clock.advance(1s);
  p.write(Level::Info, "vantu_desktop", "after midnight");
  // Stops the writer: queued lines have to be in their files when this returns, because the checks
  // below read them at once. Without it those reads would race with the writing.
  guard.reset();
  p.write(Level::Info, "vantu_desktop", "after stop");  // dropped, not crashed

  // The new file for March 1 pushes out February 22, which leaves 23 to 28 and March 1, again
  // seven.
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"notes.txt", "vantu.2025-02-1.log", "vantu.2025-02-23.log", "vantu.2025-02-24.log",
                                   "vantu.2025-02-25.log", "vantu.2025-02-26.log", "vantu.2025-02-27.log",
                                   "vantu.2025-02-28.log", "vantu.2025-03-01.log"}));
  EXPECT_EQ(read_file(dir / "vantu.2025-02-28.log"),
            "earlier today\n2025-02-28T23:59:59.500000Z  INFO vantu_desktop: before midnight\n");
  EXPECT_EQ(read_file(dir / "vantu.2025-03-01.log"),
            "2025-03-01T00:00:00.500000Z  INFO vantu_desktop: after midnight\n");
  // Logs hold what the user did: owner-only, the day's older file tightened when it is written to again.
  for (const char* name : {"vantu.2025-02-28.log", "vantu.2025-03-01.log"})
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms(0600)) << name;
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0700));
}

TEST(LogFileTest, LinesFromManyThreadsStayWhole) {
  TempDir tmp;
  ManualClock clock(at(2025y / March / 1));
  auto writer = FileWriter::open(FileOptions{.dir = tmp.path()}, clock.wall());
  ASSERT_TRUE(writer);
  std::optional<WriterGuard> guard(*writer);
  Pipeline p({Output{Filter::from_variable(nullptr), false, *writer}}, clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) p.write(Level::Info, "vantu_desktop", "record", {{"thread", t}, {"i", i}});
    });
  // Joining comes before the guard's release, since a record written after that would be dropped.
  for (auto& th : threads) th.join();
  guard.reset();

  std::istringstream in(read_file(tmp.path() / "vantu.2025-03-01.log"));
  std::regex whole(R"(2025-03-01T00:00:00\.000000Z  INFO vantu_desktop: record thread=[0-3] i=\d+)");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  // 4 threads times 500 records. A torn line fails the match above, a dropped one fails this
  // count.
  EXPECT_EQ(count, 2000);
}

TEST(LogFileTest, OpenFailuresNameTheirCause) {
  TempDir tmp;
  std::ofstream(tmp.path() / "plain") << "x";
  auto no_dir = FileWriter::open(FileOptions{.dir = tmp.path() / "plain" / "logs"}, WallTime{});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().text().rfind("failed to create log directory: ", 0), 0u) << no_dir.error().text();

  auto file_path = tmp.path() / "plain";  // the folder itself is a regular file
  auto not_dir = FileWriter::open(FileOptions{.dir = file_path}, WallTime{});
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().text().rfind("failed to create log directory: ", 0), 0u);

  // A folder takes the name of the log file for 1970-01-01, the day of WallTime{}, so the
  // directory step succeeds and only opening the file fails.
  fs::create_directories(tmp.path() / "logs" / "vantu.1970-01-01.log");
  auto no_file = FileWriter::open(FileOptions{.dir = tmp.path() / "logs"}, WallTime{});
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().text().rfind("failed to create log file: ", 0), 0u) << no_file.error().text();
}

}  // namespace
}  // namespace vantu::log
