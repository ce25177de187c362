// The desktop opener with an xdg-open of the test's own first on PATH.
#include "platform/linux/opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

using namespace std::chrono_literals;

TEST(OpenerTest, XdgOpenGetsTheUrlAsItsOneArgumentAndItsExitDecides) {
  testing::TempDir bin("vantu-opener");
  testing::ScopedEnv env{"PATH", "OPENER_EXIT"};
  // Writes each argument on a line of its own, then exits as told (or keeps running).
  testing::write_file(bin.path() / "xdg-open",
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                      "[ \"$OPENER_EXIT\" = hang ] && exec sleep 5\nexit \"$OPENER_EXIT\"\n");
  ::chmod((bin.path() / "xdg-open").c_str(), 0755);
  testing::ScopedEnv::set("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str());

  // Patient enough that a loaded machine still sees the exit.
  XdgOpener opener(10s);
  const std::string url = "https://id.example/auth?a=1&b=$(touch x); c";
  testing::ScopedEnv::set("OPENER_EXIT", "0");
  ASSERT_TRUE(opener.open(url).ok());
  EXPECT_EQ(testing::read_file(bin.path() / "args"), url + "\n") << "one argument, no shell";

  testing::ScopedEnv::set("OPENER_EXIT", "4");
  auto failed = opener.open(url);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "xdg-open exited with status 4");

  // A handler still in the foreground counts as opened once the report limit passes.
  testing::ScopedEnv::set("OPENER_EXIT", "hang");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(XdgOpener(500ms).open(url).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  testing::ScopedEnv::set("PATH", bin.path().c_str());
  std::filesystem::remove(bin.path() / "xdg-open");
  auto missing = opener.open(url);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().text().starts_with("xdg-open could not be started")) << missing.error().text();
}

}  // namespace
}  // namespace vantu::platform
