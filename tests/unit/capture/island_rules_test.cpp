// The pure rules of the islands and the task-done sound: where an island sits on a monitor, the indicator's
// scripts, the input level, what each recogniser error code means, the task the work island shows and its script,
// the sound names and their files, and when a task counts as finished.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <filesystem>
#include <set>

#include "platform/sound_player.hpp"
#include "src/capture/done_sound.hpp"
#include "src/capture/island.hpp"
#include "src/capture/recording.hpp"
#include "src/capture/voice.hpp"
#include "src/capture/work_island.hpp"

namespace vantu {
namespace {

using framework::Monitor;
using recording::RecordingState;

// The whole monitor starts 30 physical pixels above its work area and is 2000 tall against 1800,
// while x and width are the same in both. Only the expected top can therefore show that a
// placement read the wrong rectangle: with y = 0 it would come out as -30 instead of 0.
Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t w, double scale) {
  Monitor m;
  m.name = "m";
  m.position = {x, y - 30};
  m.size = {w, 2000};
  m.scale_factor = scale;
  m.work_position = {x, y};
  m.work_size = {w, 1800};
  return m;
}

TEST(IslandPlacement, CentredOnTheWorkAreaTopWithHalvesAwayFromZero) {
  struct Case {
    Monitor monitor;
    double width;
    double left, top;
  };
  // The left edge is the work area's x plus half the spare width, all in logical pixels. At scale
  // 2, 2880 becomes 1440 and (1440 - 360) / 2 = 540. Rounding comes after x is added: -1921 +
  // 780.5 = -1140.5 gives -1141, whereas rounding the offset first would give -1921 + 781 = -1140.
  const std::vector<Case> cases = {
      {work_area(0, 0, 1920, 1), 360, 780, 0},
      {work_area(0, 51, 2880, 2), 360, 540, 25.5},                  // physical pixels halved; the top is not rounded
      {work_area(0, 0, 1921, 1), 360, 781, 0},                      // 780.5 rounds up
      {work_area(-1921, 0, 1921, 1), 360, -1141, 0},                // -1140.5 rounds away from zero
      {work_area(1920, 24, 2561, 1.5), 340, 1920 / 1.5 + 684, 16},  // 683.67 → 684
      {work_area(0, 0, 1921, 1), 340, 791, 0},                      // 790.5 rounds up
  };
  // Exact comparison of doubles works here because the expected values are whole numbers or
  // halves, which a double holds without error.
  for (const auto& c : cases) {
    const auto p = island::top_centre(c.monitor, c.width);
    EXPECT_EQ(p.x, c.left) << c.monitor.work_position.x << " " << c.monitor.work_size.width << " @"
                           << c.monitor.scale_factor;
    EXPECT_EQ(p.y, c.top) << c.monitor.work_position.y << " @" << c.monitor.scale_factor;
  }
}

TEST(RecordingScript, EachStateCallsThePageOnlyWhenItIsThere) {
  // The optional chaining makes the call a no-op while the page has not defined its object; a
  // plain member call would throw there. A failure is the one state with a second argument, its
  // kind, and goes out under the name 'error'.
  EXPECT_EQ(recording::state_script(RecordingState::listening()), "window.__vantuRecording?.set('listening')");
  EXPECT_EQ(recording::state_script(RecordingState::received()), "window.__vantuRecording?.set('received')");
  EXPECT_EQ(recording::state_script(RecordingState::hidden()), "window.__vantuRecording?.set('hidden')");
  EXPECT_EQ(recording::state_script(RecordingState::failed("mic-denied")),
            "window.__vantuRecording?.set('error', \"mic-denied\")");
  // Quotes and a backslash stay inside one string literal that reads back as the text.
  const std::string odd = "a'b\"c\\d\n</script>";
  const std::string script = recording::state_script(RecordingState::failed(odd));
  const std::string prefix = "window.__vantuRecording?.set('error', ";
  // This has to stop the test: the cut below starts at the prefix's length and would throw on a
  // shorter script.
  ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(")")) << script;
  // What lies between the prefix and the closing parenthesis is parsed as JSON; the extra 1 drops
  // that parenthesis. Comparing the decoded text leaves the choice of escapes free, so only the
  // meaning is pinned.
  const auto literal = framework::Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
  EXPECT_EQ(literal.get<std::string>(), odd);
  // Bytes that are not UTF-8 cannot be written as JSON: the page hears "failed".
  EXPECT_EQ(recording::state_script(RecordingState::failed("\xff")),
            "window.__vantuRecording?.set('error', \"failed\")");
}

std::vector<float> constant(float amplitude, std::size_t n = 1024) { return std::vector<float>(n, amplitude); }

TEST(VoiceLevel, FiftyDecibelsFromSilenceToFullScale) {
  struct Case {
    std::vector<float> samples;
    float level;
  };
  // An amplitude is 10^(dB / 20), so -25 dB is about 0.0562 and -50 dB about 0.00316. The level
  // rises evenly over those fifty decibels, 1 + dB / 50, which puts -25 dB at 0.5 and -50 dB at 0.
  const float minus25 = std::pow(10.0f, -25.0f / 20.0f);
  const float minus50 = std::pow(10.0f, -50.0f / 20.0f);
  std::vector<float> alternating(1024);
  // These samples average to zero, so a level taken from the plain mean would call a full-scale
  // signal silence.
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 1.0f : -1.0f;
  // Out-of-range input ends at a bound: a tenth of the -50 dB amplitude is -70 dB and stays at 0,
  // not below. Infinity is treated like NaN and gives 0, unlike the finite 4.0, which clamps to 1.
  // No samples at all also means 0.
  const std::vector<Case> cases = {
      {{}, 0.0f},
      {constant(0.0f), 0.0f},
      {constant(1.0f), 1.0f},
      {alternating, 1.0f},
      {constant(4.0f), 1.0f},  // above full scale: clamped
      {constant(minus25), 0.5f},
      {constant(minus50), 0.0f},
      {constant(minus50 / 10), 0.0f},
      {constant(std::nanf("")), 0.0f},
      {constant(INFINITY), 0.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(voice::level(c.samples), c.level, 1e-4f) << c.samples.size();
}

TEST(VoiceErrors, TheCodeTable) {
  // For these codes there is no kind to report, which differs from the "failed" that unlisted
  // codes get below.
  for (std::int64_t code : {1, 216, 301}) EXPECT_EQ(voice::error_kind(code), std::nullopt) << code;
  EXPECT_EQ(voice::error_kind(1101), "unavailable");
  EXPECT_EQ(voice::error_kind(1700), "unavailable");
  EXPECT_EQ(voice::error_kind(1110), "no-speech");
  // The fallback takes zero, negative codes and 1111, the direct neighbour of a listed code, so
  // the table matches exact values and not ranges around them.
  for (std::int64_t code : {0, 42, -1, 1111}) EXPECT_EQ(voice::error_kind(code), "failed") << code;
}

tray::RecentTask task(std::string title, std::string path, bool running) { return {title, path, running}; }

TEST(WorkIslandState, TheFirstRunningTaskElseTheFirstElseNone) {
  using work_island::WorkIslandState;
  struct Case {
    const char* name;
    tray::TrayFeed feed;
    WorkIslandState state;
  };
  // The counts are copied from the feed and not worked out from the list: the first case has two
  // running tasks but keeps the feed's 1. Titles are trimmed, so " B " shows as "B", and a title
  // that trims to nothing becomes absent while its path stays.
  const std::vector<Case> cases = {
      {"running first",
       {1, 2, {task("A", "/a", false), task(" B ", "/b", true), task("C", "/c", true)}},
       {"B", "/b", 1, 2}},
      {"none running: the first", {0, 1, {task("A", "/a", false), task("B", "/b", false)}}, {"A", "/a", 0, 1}},
      {"no task: counts only", {2, 0, {}}, {std::nullopt, std::nullopt, 2, 0}},
      {"a title of spaces: no title, the path kept", {1, 0, {task(" \t ", "/t", true)}}, {std::nullopt, "/t", 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(work_island::state_of(c.feed), c.state) << c.name;
}

TEST(WorkIslandScript, TheCountsAndTheTitleOrNull) {
  // The path is part of the state but is not sent to the page.
  EXPECT_EQ(work_island::state_script({"T", "/t", 2, 1}),
            R"(window.__island && window.__island.set({"running":2,"awaiting":1,"title":"T"}))");
  EXPECT_EQ(work_island::state_script({std::nullopt, "/t", 2, 1}),
            R"(window.__island && window.__island.set({"running":2,"awaiting":1,"title":null}))");
  // A title that cannot be written as JSON turns the whole argument into null, so the counts are
  // not sent either.
  EXPECT_EQ(work_island::state_script({"\xff", std::nullopt, 1, 0}), "window.__island && window.__island.set(null)");
}

TEST(DoneSound, NamesAreTrimmedAndMatchedIgnoringAsciiCase) {
  // A match gives back the table's own spelling, whatever case was typed. The whole trimmed value
  // must match: a missing letter or an added mark finds nothing.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {" glass ", "Glass"},   {"SUBMARINE", "Submarine"}, {"tink", "Tink"},     {"Basso", "Basso"},
      {"glas", std::nullopt}, {"", std::nullopt},         {"  ", std::nullopt}, {"Glass!", std::nullopt},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(done_sound::sound_name(value), name) << '"' << value << '"';
}

TEST(DoneSound, FourteenNamesEachWithItsOwnThemeFile) {
  const std::vector<std::string_view> names = {"Basso", "Blow", "Bottle", "Frog", "Funk",   "Glass",     "Hero",
                                               "Morse", "Ping", "Pop",    "Purr", "Sosumi", "Submarine", "Tink"};
  std::vector<std::string_view> listed;
  // A set keeps one copy of each file name, so its size falls below fourteen as soon as two sounds
  // share a file.
  std::set<std::string_view> files;
  for (const auto& sound : platform::kThemeSounds) {
    listed.push_back(sound.name);
    files.insert(sound.file);
    // This looks at the real disk, in the default sound folder, so the test needs those theme
    // files installed on the machine that runs it.
    EXPECT_TRUE(std::filesystem::is_regular_file(platform::PaplayOptions{}.folder / sound.file)) << sound.file;
  }
  // Comparing whole lists pins the order as well as the names; a sound added to the table must be
  // added here at the same place.
  EXPECT_EQ(listed, names);
  EXPECT_EQ(files.size(), names.size()) << "one distinct file each";
}

TEST(DoneSound, APreviouslyRunningTaskFinishesWhenItComesBackNotRunning) {
  struct Case {
    const char* name;
    std::vector<tray::RecentTask> previous, next;
    std::size_t finished;
  };
  // A task counts when its path was running before and is now listed as not running. Leaving the
  // list is not finishing, and an empty previous feed has nothing that could finish. The search
  // goes on past a running entry with the same path: /a running, then /a done, still gives 1.
  const std::vector<Case> cases = {
      {"[A run] -> [A done]", {task("A", "/a", true)}, {task("A", "/a", false)}, 1},
      {"[A run] -> []: dropped out", {task("A", "/a", true)}, {}, 0},
      {"[A, B run] -> [A, B done]",
       {task("A", "/a", true), task("B", "/b", true)},
       {task("A", "/a", false), task("B", "/b", false)},
       2},
      {"[A run] -> [A run, A done]: the running duplicate passed over",
       {task("A", "/a", true)},
       {task("A", "/a", true), task("A", "/a", false)},
       1},
      {"[A run] -> [A run]", {task("A", "/a", true)}, {task("A", "/a", true)}, 0},
      {"[A done] -> [A done]", {task("A", "/a", false)}, {task("A", "/a", false)}, 0},
      {"the first feed", {}, {task("A", "/a", false)}, 0},
      {"by path, never by title", {task("A", "/a", true)}, {task("A", "/a/", false), task("B", "/a", false)}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(done_sound::finished_count(c.previous, c.next), c.finished) << c.name;
}

}  // namespace
}  // namespace vantu
