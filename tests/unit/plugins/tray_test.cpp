/*
 * Checks the fake tray that other tests can rely on: it keeps the state of each icon, fails a
 * chosen call on request and turns clicks into menu events. The test builds one menu, creates an
 * icon from it, changes the title and then clicks by icon and item id.
 */
#include <gtest/gtest.h>

#include "tests/support/fake_plugins.hpp"

namespace vantu::framework::plugins {
namespace {

TEST(FakeTraysTest, RecordsChangesFailsOnRequestAndReportsClicks) {
  std::vector<std::string> clicked;
  FakeTrays trays([&](const MenuEvent& e) { clicked.push_back(e.id); });
  Menu menu;
  MenuItem status = MenuItem::normal("tray-status", "실행 중 2");
  status.enabled = false;
  menu.items = {status, MenuItem::separator(),
                MenuItem::submenu("최근 작업", {MenuItem::normal("recent:0", "● 보고서")}),
                MenuItem::predefined_item(PredefinedItem::Quit, "vantu 종료")};
  auto icon =
      trays.create({.id = "vantu", .icon_png = {}, .icon_name = {}, .tooltip = "vantu", .title = {}, .menu = menu});
  ASSERT_TRUE(icon.ok());
  // The id is already in use, so a second icon with it is refused.
  EXPECT_FALSE(
      trays.create({.id = "vantu", .icon_png = {}, .icon_name = {}, .tooltip = {}, .title = {}, .menu = {}}).ok());

  ASSERT_TRUE((*icon)->set_title("● 2 · 답 1").ok());
  trays.fail_next(FakeTrays::Op::SetTitle, "title refused");
  auto refused = (*icon)->set_title("● 3");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "title refused");
  EXPECT_TRUE((*icon)->set_title("● 3").ok());  // only the next call fails
  // The record holds the title of the call that succeeded.
  EXPECT_EQ(trays.record("vantu")->options.title, "● 3");

  // The item sits inside a submenu, so the search for an id has to go below the top level.
  EXPECT_TRUE(trays.click("vantu", "recent:0"));
  EXPECT_FALSE(trays.click("vantu", "tray-status"));  // disabled
  EXPECT_FALSE(trays.click("vantu", "missing"));
  EXPECT_FALSE(trays.click("other", "recent:0"));
  // The three refused clicks above must not have reached the callback.
  EXPECT_EQ(clicked, std::vector<std::string>{"recent:0"});
}

}  // namespace
}  // namespace vantu::framework::plugins
