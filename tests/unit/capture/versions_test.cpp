// The version index as written and read, the names a version's copy may have, and forgetting a folder's versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/capture/versions.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using versions::Version;

TEST(VersionIndexTest, IsWrittenPrettyAndReadWithAnOptionalRequester) {
  const std::vector<Version> index{{"v1", "f", "w", "a/b.txt", 1700000000, 12, "agent"},
                                   {"v2", "f", "w", "c.txt", 1700000001, 0, ""}};
  EXPECT_EQ(versions::index_text({}), "[]");
  EXPECT_EQ(versions::index_text(index), R"([
  {
    "id": "v1",
    "folder": "f",
    "folderName": "w",
    "path": "a/b.txt",
    "savedAt": 1700000000,
    "size": 12,
    "requester": "agent"
  },
  {
    "id": "v2",
    "folder": "f",
    "folderName": "w",
    "path": "c.txt",
    "savedAt": 1700000001,
    "size": 0,
    "requester": ""
  }
])");
  auto back = versions::parse_index(versions::index_text(index));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, index);

  auto no_requester =
      versions::parse_index(R"([{"id": "v", "folder": "f", "folderName": "w", "path": "p", "savedAt": 1, "size": 2}])");
  ASSERT_TRUE(no_requester.ok());
  EXPECT_EQ(no_requester->at(0).requester, "");
  EXPECT_EQ(versions::parse_index(R"([{"id": "v", "folder": "f", "folderName": "w", "path": "p", "size": 2}])")
                .error()
                .text(),
            "missing field `savedAt`");

  TempDir dir;
  write_file(versions::index_path(dir.path()), "[{");
  EXPECT_TRUE(versions::load_index(dir.path()).empty());
  auto strict = versions::load_index_for_change(dir.path());
  ASSERT_FALSE(strict.ok());
  EXPECT_TRUE(strict.error().text().starts_with("보관한 버전 목록을 읽을 수 없어요: ")) << strict.error().text();
}

TEST(VersionIndexTest, OnlyAPlainNameNamesACopy) {
  struct Case {
    std::string id;
    bool copy;
  };
  const Case cases[] = {{"v0000000000000000000000000000000a", true},
                        {"a.b", true},
                        {"..x", true},
                        {"", false},
                        {".", false},
                        {"..", false},
                        {"../x", false},
                        {"a/b", false},
                        {"/etc", false},
                        {"versions.json", false},
                        {"versions.json.tmp", false},
                        {std::string("a\0b", 3), false}};
  for (const auto& c : cases) EXPECT_EQ(versions::is_copy_name(c.id), c.copy) << c.id;
}

class ForgetFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<Version> index{{"k1", "keep", "k", "a", 3, 1, "agent"},
                                     {"g1", "gone", "g", "a", 2, 1, "agent"},
                                     {"../x", "gone", "g", "b", 1, 1, "agent"},
                                     {"g2", "gone", "g", "c", 1, 1, "agent"}};
    ASSERT_TRUE(versions::save_index(data(), index).ok());
    for (const char* id : {"k1", "g1", "g2"}) write_file(vdir() / id, id);
    write_file(vdir().parent_path() / "x", "outside");
  }
  fs::path data() const { return dir.path(); }
  fs::path vdir() const { return versions::versions_dir(data()); }

  TempDir dir;
};

TEST_F(ForgetFolderTest, DropsTheFoldersVersionsAndTheirCopiesOnly) {
  versions::forget_folder(data(), "gone");
  const auto index = versions::load_index(data());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].id, "k1");
  EXPECT_TRUE(fs::exists(vdir() / "k1"));
  EXPECT_FALSE(fs::exists(vdir() / "g1"));
  EXPECT_FALSE(fs::exists(vdir() / "g2"));
  EXPECT_EQ(read_file(vdir().parent_path() / "x"), "outside") << "an id that is not a plain name is never deleted";

  const std::string before = read_file(versions::index_path(data()));
  versions::forget_folder(data(), "other");
  EXPECT_EQ(read_file(versions::index_path(data())), before);
}

TEST_F(ForgetFolderTest, AnIndexThatCannotBeSavedKeepsEveryCopy) {
  // The writer's temporary file cannot be made where a folder stands.
  fs::create_directories(vdir() / "versions.json.tmp");
  versions::forget_folder(data(), "gone");
  EXPECT_EQ(versions::load_index(data()).size(), 4u);
  EXPECT_TRUE(fs::exists(vdir() / "g1"));
  EXPECT_TRUE(fs::exists(vdir() / "g2"));
}

}  // namespace
}  // namespace vantu::testing
