// The user times a window is presented with: the later of two across the X clock's wrap, and the time a
// launcher's startup id carries.
#include <gtest/gtest.h>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

TEST(UserTimeTest, LaterTimeCountsTheWrapAndNone) {
  const struct {
    guint32 a, b, later;
  } kCases[] = {
      {0, 0, 0},      // nothing known
      {0, 500, 500},  // one side unknown
      {500, 0, 500},
      {500, 700, 700},
      {700, 500, 700},
      {0xFFFFFF00u, 0x10u, 0x10u},  // the clock wrapped between them
      {0x10u, 0xFFFFFF00u, 0x10u},
  };
  for (const auto& c : kCases) EXPECT_EQ(later_user_time(c.a, c.b), c.later) << c.a << " " << c.b;
}

TEST(UserTimeTest, StartupIdTimeIsTheNumberAfterTheLastTimeMark) {
  const struct {
    const char* id;
    guint32 time;
  } kCases[] = {
      {"gnome-shell-1234-host-vantu-3_TIME56789", 56789},
      {"_TIME42", 42},  // an id made only to carry the time
      {"a_TIME1_TIME2", 2},
      {"launcher-1", 0},  // no time in it
      {"x_TIME", 0},
      {"x_TIME12ab", 0},
      {"x_TIME4294967295", 4294967295u},
      {"x_TIME4294967296", 0},  // past the clock's range
      {"x_TIME99999999999", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(user_time_in_startup_id(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace vantu::framework::gtk
