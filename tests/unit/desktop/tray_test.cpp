// The tray's rules that need no application: reading a feed, the title and tooltip, a task's label, the dock's
// entries and quick list, and rewriting File › 최근 작업.
#include "src/desktop/tray.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/desktop/dock.hpp"
#include "src/desktop/menu.hpp"

namespace vantu::tray {
namespace {

// Repeats whole units, so the count is in characters whatever their size in bytes: an emoji takes
// four bytes and a Hangul syllable three.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

Result<TrayFeed> read(const char* text) { return feed_from_json(json::Value::parse(text)); }

// Reading is all or nothing: one bad field makes the whole feed fail. Absent fields take their
// defaults, so "{}" equals a default feed.
TEST(TrayTest, TheFeedIsReadWhole) {
  // Holds the largest values that fit, 4294967295 for a count and 255 for the progress. The
  // refused list below has the next ones up, 4294967296 and 256.
  auto full = read(R"({"running": 2, "awaiting": 4294967295, "progress": 255, "unknown": [1],
                       "credits": {"balance": 12.5, "usedToday": null},
                       "recent": [{"title": "t", "path": "/a"}, {"title": "u", "path": "/b", "running": true}]})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(*full, (TrayFeed{2, 4294967295u, {{"t", "/a", false}, {"u", "/b", true}}, 255, Credits{12.5, {}}}));
  auto empty = read("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, TrayFeed{});
  // Progress and credits may be null, which reads as absent; null for a count or for the recent
  // list is refused.
  auto nulls = read(R"({"progress": null, "credits": null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, TrayFeed{});

  for (const char* bad :
       {R"({"running": -1})", R"({"running": 4294967296})", R"({"awaiting": null})", R"({"progress": 256})",
        R"({"progress": 300})", R"({"running": 1.5})", R"({"recent": null})", R"({"recent": [{"title": "t"}]})",
        R"({"recent": [{"path": "/a"}]})", R"({"credits": {"usedToday": 1}})", R"([])"})
    EXPECT_FALSE(read(bad)) << bad;
}

TEST(TrayTest, TitleAndTooltip) {
  struct Case {
    std::uint32_t running, awaiting;
    OutboxCounts counts;
    std::optional<std::string> title;
    std::string tooltip;
  };
  // A count of zero drops its part together with the separator. The title knows only running and
  // awaiting, so a lone reservation gives a tooltip but no title. The third outbox count, 9 in two
  // cases, shows up in neither text.
  const Case cases[] = {
      {2, 1, {}, "● 2 · 답 1", "vantu — 실행 중 2 · 내 답을 기다림 1"},
      {0, 0, {}, std::nullopt, "vantu"},
      {0, 3, {}, "답 3", "vantu — 내 답을 기다림 3"},
      {5, 0, {2, 1, 9}, "● 5", "vantu — 실행 중 5 · 보내기 대기열 2 · 예약 1"},
      {0, 0, {0, 1, 9}, std::nullopt, "vantu — 예약 1"},
  };
  for (const auto& c : cases) {
    TrayFeed feed{c.running, c.awaiting, {}, {}, {}};
    EXPECT_EQ(title_text(feed), c.title);
    EXPECT_EQ(tooltip_text(feed, c.counts), c.tooltip);
  }
}

TEST(TrayTest, TaskLabels) {
  struct Case {
    std::string title;
    bool running;
    std::string label;
  };
  const Case cases[] = {
      {repeat("a", 60), false, repeat("a", 40) + "…"},
      {repeat("a", 40), false, repeat("a", 40)},
      {" \t \t ", false, "제목 없음"},
      {"", true, "● 제목 없음"},
      {"a\u3000b\n c", false, "a b c"},
      {"  앞뒤  공백  ", true, "● 앞뒤 공백"},
      // Hangul and emoji count one each.
      {repeat("가", 41), false, repeat("가", 40) + "…"},
      {repeat("😀", 40), false, repeat("😀", 40)},
      {repeat("😀", 41), false, repeat("😀", 40) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(task_label({c.title, "/p", c.running}), c.label) << c.title;
}

// Only the first task runs, so only t0 carries the mark in the lists below.
std::vector<RecentTask> tasks(std::size_t n) {
  std::vector<RecentTask> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"t" + std::to_string(i), "/t/" + std::to_string(i), i == 0});
  return out;
}

TEST(TrayTest, TheDockListsFixedEntriesAndFiveTasks) {
  using platform::QuickListItem;
  // Without tasks there are no separators either.
  EXPECT_EQ(dock::quick_list(dock::menu_entries({})),
            (std::vector<QuickListItem>{{"새 작업", 0, false}, {"화면 캡처해 맡기기", 1, false}, {"설정…", 2, false}}));
  // Seven tasks are given and five are taken: two fixed entries, five tasks and the settings make
  // eight.
  const auto entries = dock::menu_entries(tasks(7));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[2], dock::DockEntry(dock::entry::Task{"● t0", "/t/0"}));
  // The number is the position in the entries, not the row in the list. Separators are rows
  // without an entry and carry -1, so the settings have number 7 although they stand in the tenth
  // row.
  EXPECT_EQ(dock::quick_list(entries), (std::vector<QuickListItem>{{"새 작업", 0, false},
                                                                   {"화면 캡처해 맡기기", 1, false},
                                                                   {"", -1, true},
                                                                   {"● t0", 2, false},
                                                                   {"t1", 3, false},
                                                                   {"t2", 4, false},
                                                                   {"t3", 5, false},
                                                                   {"t4", 6, false},
                                                                   {"", -1, true},
                                                                   {"설정…", 7, false}}));
}

// The smallest bar that has the submenu: it is found by its id "file-recent", nested in the file
// menu, and starts with the disabled placeholder.
framework::Menu bar_with_recent() {
  using framework::MenuItem;
  MenuItem none = MenuItem::normal("file-recent-empty", "없음");
  none.enabled = false;
  framework::Menu bar;
  bar.items.push_back(MenuItem::submenu(
      "파일", {MenuItem::normal("new-task", "새 작업"), MenuItem::submenu("최근 작업", {none}, "file-recent")},
      "file-menu"));
  return bar;
}

// The bar must contain "file-recent", because the found item is used without a check.
std::vector<std::string> recent_ids(const framework::Menu& bar) {
  std::vector<std::string> out;
  for (const auto& i : framework::find_menu_item(bar, "file-recent")->items)
    out.push_back(i.id + (i.enabled ? "" : " (off)") + "=" + i.label);
  return out;
}

TEST(TrayTest, FileRecentFollowsTheTasksAndStopsWhereAStepFails) {
  framework::Menu bar = bar_with_recent();
  ASSERT_TRUE(menu::rewrite_recent(bar, tasks(3)).ok());
  EXPECT_EQ(recent_ids(bar), (std::vector<std::string>{"recent:0=● t0", "recent:1=t1", "recent:2=t2"}));
  // An empty task list brings back the disabled placeholder instead of leaving the submenu empty.
  ASSERT_TRUE(menu::rewrite_recent(bar, {}).ok());
  EXPECT_EQ(recent_ids(bar), std::vector<std::string>{"file-recent-empty (off)=없음"});

  // The second append fails: the removal and the first append stay.
  int appends = 0;
  // The hook is asked before a step takes effect, and its error ends the rewriting. Appends are
  // counted only when the step is one, so the removal does not shift the count: the first task is
  // in, the second is refused and the third is never tried.
  const auto st = menu::rewrite_recent(bar, tasks(3), [&](std::string_view step) -> Status {
    if (step == "append" && ++appends == 2) return Error("menu refused");
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "menu refused");
  EXPECT_EQ(recent_ids(bar), std::vector<std::string>{"recent:0=● t0"});

  framework::Menu other;
  EXPECT_TRUE(menu::rewrite_recent(other, tasks(2)).ok()) << "no File › 최근 작업: nothing to do";
}

}  // namespace
}  // namespace vantu::tray
