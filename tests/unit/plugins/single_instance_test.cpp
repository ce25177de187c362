/*
 * Tests the private folder behind the single-instance lock and the handing on of that lock. The
 * folder must end up open to its owner alone, and links, plain files and folders of other users
 * are refused. The last test claims the instance, lets the claim go out of scope and claims it
 * again.
 */
#include "framework/plugins/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;

class PrivateDirTest : public ::testing::Test {
 protected:
  vantu::testing::TempDir tmp_{"vantu-si"};
  fs::path root_ = tmp_.path();
};

TEST_F(PrivateDirTest, CreatesTightensAndRefusesLinks) {
  ASSERT_TRUE(ensure_private_dir(root_ / "a" / "b").ok());
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::create_directory(root_ / "wide");
  fs::permissions(root_ / "wide", fs::perms::all);
  // A folder of one's own that is too open, here mode 0777, is tightened to 0700 and not refused.
  ASSERT_TRUE(ensure_private_dir(root_ / "wide").ok());
  ASSERT_EQ(::stat((root_ / "wide").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The target has just been accepted, so a refusal here can come from the link alone.
  fs::create_directory_symlink(root_ / "wide", root_ / "link");
  EXPECT_FALSE(ensure_private_dir(root_ / "link").ok());
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(ensure_private_dir(root_ / "file").ok());
}

TEST_F(PrivateDirTest, RefusesFoldersOfAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  fs::create_directories(root_ / "theirs");
  ASSERT_EQ(::chown((root_ / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(ensure_private_dir(root_ / "theirs").ok());           // the folder itself
  // Root could create this folder despite the owner, so the refusal has to come from checking who
  // owns the parent.
  EXPECT_FALSE(ensure_private_dir(root_ / "theirs" / "mine").ok());  // the folder holding it
}

TEST_F(PrivateDirTest, ReleasedLockLetsTheNextLaunchBecomePrimary) {
  Launch launch{{"vantu"}, "/"};
  {
    auto first = SingleInstance::claim(root_ / "instance", launch);
    ASSERT_TRUE(first.ok()) << first.error().text();
    // A null pointer would mean this launch is not the primary. The claim ends with this block,
    // before the second one is made.
    ASSERT_NE(first->get(), nullptr);
  }
  // The socket file of the ended primary is gone or stale; either way the next launch is primary.
  auto next = SingleInstance::claim(root_ / "instance", launch);
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_NE(next->get(), nullptr);
}

}  // namespace
}  // namespace vantu::framework::plugins
