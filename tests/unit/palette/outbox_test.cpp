// The outbox without the application: outbox.json, the queue's limit, due times across clock changes, due labels
// and where the delivery task stops.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "src/palette/outbox.hpp"
#include "tests/support/fake_desktop_services.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::outbox {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::ShiftingZone;
using testing::TempDir;
using testing::write_file;

// Local times as the zone's calendar counts them.
LocalSeconds local(int y, unsigned m, unsigned d, int h, int min) {
  return std::chrono::local_days{std::chrono::year{y} / m / d} + std::chrono::hours{h} + std::chrono::minutes{min};
}
std::uint64_t instant(const TimeZone& zone, LocalSeconds t) {
  // A time inside a clock jump gives an empty list, on which front() is undefined, so pass only
  // local times the zone has; a repeated one gives the first instant.
  return static_cast<std::uint64_t>(zone.to_instants(t).front().time_since_epoch().count());
}

TEST(OutboxTest, FileKeepsTheKeyOrderAndLeavesOutWhatIsNone) {
  TempDir dir;
  const std::vector<Item> items = {
      {"o0123456789ab", "hello", std::nullopt, {}, std::nullopt, 1700000000, std::nullopt},
      {"o0123456789ac", "with all", "agent-1", {"/tmp/a b.txt"}, "sub-1", 1700000001, 1700000600},
  };
  ASSERT_TRUE(save_outbox(dir.path() / "new", items).ok());
  // Compared byte for byte: the first item writes no key for what it lacks, neither null nor an
  // empty list, and no newline ends the file.
  EXPECT_EQ(read_file(outbox_path(dir.path() / "new")),
            "[\n  {\n    \"id\": \"o0123456789ab\",\n    \"text\": \"hello\",\n    \"createdAt\": 1700000000\n  },\n"
            "  {\n    \"id\": \"o0123456789ac\",\n    \"text\": \"with all\",\n    \"agentId\": \"agent-1\",\n"
            "    \"files\": [\n      \"/tmp/a b.txt\"\n    ],\n    \"account\": \"sub-1\",\n"
            "    \"createdAt\": 1700000001,\n    \"dueAt\": 1700000600\n  }\n]");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new" / "outbox.json.tmp"));
  EXPECT_EQ(load_outbox(dir.path() / "new"), items);
}

TEST(OutboxTest, UnreadableFileIsAnEmptyQueue) {
  TempDir dir;
  EXPECT_TRUE(load_outbox(dir.path()).empty());
  // An item that lacks createdAt, has a negative one or a null file list is not patched up with
  // defaults; the queue reads as empty.
  for (const char* bytes : {"", "[", "{}", R"([{"id":"o1","text":"t"}])", R"([{"id":"o1","text":"t","createdAt":-1}])",
                            R"([{"id":"o1","text":"t","createdAt":1,"files":null}])"}) {
    write_file(outbox_path(dir.path()), bytes);
    EXPECT_TRUE(load_outbox(dir.path()).empty()) << bytes;
  }
  // A null agentId reads as none and an unknown key is ignored, while a null file list is refused
  // above.
  write_file(outbox_path(dir.path()), R"([{"createdAt":5,"text":"t","id":"o1","agentId":null,"x":[]}])");
  EXPECT_EQ(load_outbox(dir.path()), (std::vector<Item>{{"o1", "t", std::nullopt, {}, std::nullopt, 5, std::nullopt}}));
}

// The tray's counts read the due times on every feed; they follow each save and each rewrite of the file.
TEST(OutboxTest, DueTimesFollowTheFile) {
  TempDir dir;
  EXPECT_TRUE(due_times(dir.path()).empty());
  std::vector<Item> items = {{"o1", "a", std::nullopt, {}, std::nullopt, 1, std::nullopt},
                             {"o2", "b", std::nullopt, {}, std::nullopt, 1, 500}};
  ASSERT_TRUE(save_outbox(dir.path(), items).ok());
  using Due = std::vector<std::optional<std::uint64_t>>;
  EXPECT_EQ(due_times(dir.path()), (Due{std::nullopt, 500}));
  EXPECT_EQ(due_times(dir.path()), (Due{std::nullopt, 500}));
  items.erase(items.begin());
  ASSERT_TRUE(save_outbox(dir.path(), items).ok());
  EXPECT_EQ(due_times(dir.path()), (Due{500}));
  // This write goes past save_outbox, so 70 shows up only if due_times looks at the file and not
  // just at the last save.
  write_file(outbox_path(dir.path()), R"([{"id":"o3","text":"c","createdAt":1,"dueAt":70}])");  // in place
  EXPECT_EQ(due_times(dir.path()), (Due{70}));
  write_file(outbox_path(dir.path()), "not json");
  EXPECT_TRUE(due_times(dir.path()).empty());
}

TEST(OutboxTest, EnqueueAppendsWithFreshIdsUntilFifty) {
  TempDir dir;
  const std::regex id_shape("^o[0-9a-f]{12}$");
  for (int i = 0; i < 50; ++i) {
    auto queue = enqueue(dir.path(), "t" + std::to_string(i), std::nullopt, {}, "sub", std::nullopt, 1700000000 + i);
    ASSERT_TRUE(queue.ok()) << queue.error().text();
    ASSERT_EQ(queue->size(), static_cast<std::size_t>(i + 1));
    EXPECT_TRUE(std::regex_match(queue->back().id, id_shape)) << queue->back().id;
    EXPECT_EQ(queue->back().created_at, static_cast<std::uint64_t>(1700000000 + i));
  }
  // The fifty-first item is refused; nothing old is pushed out to make room, as the reload below
  // shows with "t0" still first.
  auto full = enqueue(dir.path(), "one more", std::nullopt, {}, std::nullopt, std::nullopt, 1);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().text(), "대기열이 가득 찼어요 (50개)");
  const auto queue = load_outbox(dir.path());
  ASSERT_EQ(queue.size(), 50u);
  EXPECT_EQ(queue.front().text, "t0");
  EXPECT_NE(queue[0].id, queue[1].id);
}

TEST(OutboxTest, LaterTimesIncludingTomorrowAcrossClockChanges) {
  const auto seoul = fixed_time_zone(9h);
  // 09:00 of 2024-03-11 is skipped (the clock jumps from 08:30 to 09:30) or repeated (09:30 back to 08:30).
  const ShiftingZone gap(9h, local(2024, 3, 11, 8, 30), 1h);
  const ShiftingZone overlap(9h, local(2024, 3, 11, 9, 30), -1h);
  // One instant serves all three zones, since both shifting ones stay nine hours ahead until the
  // 11th.
  const std::uint64_t at_half_past_midnight = instant(*seoul, local(2024, 3, 10, 0, 30));
  struct Case {
    const char* later;
    const TimeZone& zone;
    std::optional<std::uint64_t> due;
  };
  // "tomorrow" means 09:00 of the next calendar day in the zone. Where that time is skipped the
  // answer falls back to 86,400 seconds after now, which is 00:30 on the 11th.
  const Case cases[] = {
      {"10m", *seoul, at_half_past_midnight + 600},
      {"1h", *seoul, at_half_past_midnight + 3600},
      // 00:30 on the 10th: 09:00 of the 11th, not of the same morning.
      {"tomorrow", *seoul, instant(*seoul, local(2024, 3, 11, 9, 0))},
      {"tomorrow", gap, at_half_past_midnight + 86'400},
      {"tomorrow", overlap, instant(*seoul, local(2024, 3, 11, 9, 0))},  // the earlier of the two
      {"30m", *seoul, std::nullopt},
      {"Tomorrow", *seoul, std::nullopt},
      {"", *seoul, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(due_time(c.later, at_half_past_midnight, c.zone), c.due) << c.later;
  // Without two instants here the overlap case above would pass without testing a repeat.
  EXPECT_EQ(overlap.to_instants(local(2024, 3, 11, 9, 0)).size(), 2u) << "the fake really repeats 09:00";
}

TEST(OutboxTest, SystemZoneSkipsAndRepeatsLocalTimesAtClockChanges) {
  ::setenv("TZ", "Europe/Berlin", 1);
  // TZ is set only around this call, so the zone has to keep its rules after the variable is gone.
  const auto berlin = system_time_zone();
  ::unsetenv("TZ");
  EXPECT_TRUE(berlin->to_instants(local(2024, 3, 31, 2, 30)).empty());
  const auto twice = berlin->to_instants(local(2024, 10, 27, 2, 30));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1] - twice[0], 1h);
  EXPECT_EQ(berlin->to_local(twice[0]), local(2024, 10, 27, 2, 30));
  // Tomorrow's 09:00 at 00:30 the night the clocks go forward is a day of 23 hours away, not 24.
  const std::uint64_t night = instant(*berlin, local(2024, 3, 30, 0, 30));
  // The clock face moves 32 hours 30 minutes here but only 31 hours 30 minutes pass; adding the
  // full span to the instant would land on 10:00.
  EXPECT_EQ(*due_time("tomorrow", night, *berlin), instant(*berlin, local(2024, 3, 31, 9, 0)));
}

TEST(OutboxTest, DueLabelShowsTheDateOnlyForAnotherDay) {
  const auto seoul = fixed_time_zone(9h);
  const std::uint64_t now = instant(*seoul, local(2024, 5, 1, 13, 0));
  EXPECT_EQ(due_label(instant(*seoul, local(2024, 5, 1, 14, 5)), now, *seoul), "14:05");
  EXPECT_EQ(due_label(instant(*seoul, local(2024, 5, 2, 9, 0)), now, *seoul), "05-02 09:00");
  // Midnight is only eleven hours after now, but the calendar day decides, not the distance.
  EXPECT_EQ(due_label(instant(*seoul, local(2024, 5, 1, 23, 59)) + 60, now, *seoul), "05-02 00:00");
  // The largest 64-bit value gives an empty label rather than a wrong date.
  EXPECT_EQ(due_label(~std::uint64_t{0}, now, *seoul), "");
}

TEST(OutboxTest, TaskEndsOnAnEmptyQueueUnlessSomethingCameMeanwhile) {
  Outbox outbox;
  outbox.scheduler_started = true;
  EXPECT_FALSE(stop_unless_queued(outbox, [] { return true; }));
  EXPECT_FALSE(outbox.scheduler_started) << "ended: the next queueing starts a task";

  // The task finds the queue empty; before it clears its flag an item is queued, whose start sees the flag set
  // and starts nothing.
  outbox.scheduler_started = true;
  bool queued = false;
  auto queue_empty = [&] { return !queued; };
  ASSERT_TRUE(queue_empty());
  queued = true;
  // A start that gets true back takes a task to be running and starts none, so only the ending
  // task can still notice the item.
  EXPECT_TRUE(outbox.scheduler_started.exchange(true));
  // The queue has to be looked at again after the flag is cleared; checking first and clearing
  // afterwards would leave the item with no task.
  EXPECT_TRUE(stop_unless_queued(outbox, queue_empty)) << "the task goes on and delivers it";
  EXPECT_TRUE(outbox.scheduler_started);

  // A task that another start took over meanwhile steps aside.
  outbox.scheduler_started = true;
  // The callback sets the flag as a rival start would between the clearing and the second look.
  // The answer is false although the queue is not empty, so that two tasks do not deliver side by
  // side.
  EXPECT_FALSE(stop_unless_queued(outbox, [&] {
    outbox.scheduler_started = true;
    return false;
  }));
}

}  // namespace
}  // namespace vantu::outbox
