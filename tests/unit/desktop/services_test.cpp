// Handing files or a text to the launcher: which paths a pasteboard gives, where a text is saved, what reaches the
// launcher and what is logged; and which launch arguments count as opened files.
#include "src/desktop/services.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::services {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr std::uint64_t kNow = 1'700'000'000'123;

// A receiver that registers every path as a file of its own and remembers what the launcher was opened with.
struct Recorder {
  fs::path data_dir;
  std::vector<std::vector<std::string>> registered;
  std::vector<std::vector<files::DroppedFile>> opened;

  Receiver receiver() {
    return Receiver{data_dir,
                    [this](const std::vector<std::string>& paths) {
                      registered.push_back(paths);
                      std::vector<files::DroppedFile> out;
                      for (const auto& p : paths) out.push_back({"t" + std::to_string(out.size()), p, 1});
                      return out;
                    },
                    [this](const std::vector<files::DroppedFile>& f) { opened.push_back(f); }, [] { return kNow; }};
  }
};

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() {
    std::vector<log::Output> outputs;
    outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=info"), false, sink_});
    pipeline_ = std::make_unique<log::testing::ScopedPipeline>(std::make_unique<log::Pipeline>(std::move(outputs)));
    rec.data_dir = dir_.path();
  }
  std::string log() const { return sink_->text(); }
  fs::path sent() const { return dir_.path() / "sent"; }

  Recorder rec;

 private:
  testing::TempDir dir_{"vantu-services"};
  std::shared_ptr<log::testing::CaptureSink> sink_ = std::make_shared<log::testing::CaptureSink>();
  std::unique_ptr<log::testing::ScopedPipeline> pipeline_;
};

TEST(ServicesUrlTest, FileUrlsBecomeLocalPaths) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///a%20b", "/a b"}, {"file://localhost/x", "/x"},    {"FILE://LocalHost/x/%ED%95%9C.txt", "/x/한.txt"},
      {"file:/y", "/y"},         {"file://host/x", std::nullopt}, {"http://x", std::nullopt},
      {"file:x", std::nullopt},  {"file:///a%00b", std::nullopt}, {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url_path(c.url), c.path) << c.url;

  // And back: what a launch hands over reads as the same path.
  const fs::path odd = "/tmp/b c%/한 #?.pdf";
  EXPECT_EQ(file_url_path(file_url_of(odd)), odd.string());
}

TEST_F(ServicesTest, HandOvers) {
  // Three files: three dropped files, one launcher opening; the pasteboard's own URL and the text are not used.
  Pasteboard files;
  files.item_file_urls = {"file:///a", std::nullopt, "file:///b%20c", "http://x", "file:///d"};
  files.file_url = "file:///own";
  files.text = "text";
  hand_over(rec.receiver(), files);
  ASSERT_EQ(rec.opened.size(), 1u);
  EXPECT_EQ(rec.registered.back(), (std::vector<std::string>{"/a", "/b c", "/d"}));
  EXPECT_EQ(rec.opened.back().size(), 3u);
  EXPECT_NE(log().find("received via service files=3"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(sent())) << "no text saved beside files";

  // Items without a file URL: the pasteboard's own.
  Pasteboard own;
  own.item_file_urls = {std::nullopt};
  own.file_url = "file://localhost/own";
  hand_over(rec.receiver(), own);
  EXPECT_EQ(rec.registered.back(), std::vector<std::string>{"/own"});

  // A text only: exactly that text in a folder of its own, named by the time.
  Pasteboard text;
  text.text = "첫 줄\n둘째 줄 {}";
  text.types = {"public.utf8-plain-text"};
  hand_over(rec.receiver(), text);
  const fs::path first = sent() / std::to_string(kNow) / "보낸 글.txt";
  EXPECT_EQ(read_file(first), *text.text);
  EXPECT_EQ(rec.registered.back(), std::vector<std::string>{first.string()});
  EXPECT_EQ(rec.opened.size(), 3u);

  // A second text in the same millisecond: a second folder; the first file stays as it was handed over.
  Pasteboard again;
  again.text = "다른 글";
  hand_over(rec.receiver(), again);
  const fs::path second = sent() / (std::to_string(kNow) + "-1") / "보낸 글.txt";
  EXPECT_EQ(read_file(second), "다른 글");
  EXPECT_EQ(read_file(first), *text.text);
  EXPECT_EQ(rec.registered.back(), std::vector<std::string>{second.string()});

  // Only an image: the log line, nothing else.
  Pasteboard image;
  image.types = {"public.png", "public.tiff"};
  hand_over(rec.receiver(), image);
  EXPECT_NE(log().find(R"(service: nothing to send types="[\"public.png\",\"public.tiff\"]")"), std::string::npos)
      << log();
  EXPECT_EQ(rec.opened.size(), 4u);
}

TEST_F(ServicesTest, ATextThatCannotBeSavedReachesNobody) {
  testing::write_file(sent(), "a file where the folder would be");
  Pasteboard text;
  text.text = "t";
  hand_over(rec.receiver(), text);
  EXPECT_TRUE(rec.registered.empty());
  EXPECT_TRUE(rec.opened.empty());
  EXPECT_NE(log().find("service text: "), std::string::npos) << log();
}

TEST(ServicesOpenedTest, OpenedFilesAreExistingRegularFilesAndFileUrls) {
  testing::TempDir dir("vantu-opened");
  testing::write_file(dir.path() / "a.txt", "a");
  testing::write_file(dir.path() / "b c.pdf", "b");
  fs::create_directories(dir.path() / "folder");
  const std::vector<std::string> args = {(dir.path() / "a.txt").string(),  // the program itself: never a file
                                         "a.txt",
                                         (dir.path() / "b c.pdf").string(),
                                         "file:///elsewhere/x%20y",
                                         "folder",
                                         "missing.txt",
                                         "--flag",
                                         "vantu://agents/1",
                                         ""};
  const Pasteboard opened = opened_files(args, dir.path());
  EXPECT_EQ(pasteboard_urls(opened), (std::vector<std::string>{(dir.path() / "a.txt").string(),
                                                               (dir.path() / "b c.pdf").string(), "/elsewhere/x y"}));
  EXPECT_TRUE(opened_files({"vantu", "--flag"}, dir.path()).item_file_urls.empty());
}

}  // namespace
}  // namespace vantu::services
