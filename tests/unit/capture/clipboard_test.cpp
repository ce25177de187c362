// The clipboard history store in a temporary folder: recording with its limits, repeats and pruning, the file it
// writes, loading what it finds, and the palette's listing, deleting and clearing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "src/capture/clipboard.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::clipboard {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Repeats a syllable that takes three bytes in UTF-8, so a limit in characters can be told from
// one in bytes.
std::string hangul(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "가";
  return out;
}

// The bytes are no real PNG, and the size is fixed at 4 by 3. Different fill values make different
// contents, which keeps an image from being taken as a repeat of an earlier one.
ImageContent image(std::size_t bytes, std::uint8_t fill = 1) { return {std::vector<std::uint8_t>(bytes, fill), 4, 3}; }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The framework builds a new fixture for each test, so every test starts with an empty history in
// its own folder and its first entry gets id 1.
class ClipboardStore : public ::testing::Test {
 protected:
  // An ok result holding false means the content was turned down by a rule; an error result would
  // mean that recording itself failed.
  Result<bool> record(Content c, std::optional<std::string> source = std::nullopt, std::int64_t at = 1000) {
    return record_clip(history, std::move(c), std::move(source), at);
  }
  // Lists the ids in stored order, newest first, so one comparison checks both what is kept and
  // where it stands.
  std::vector<std::uint64_t> ids() {
    std::vector<std::uint64_t> out;
    for (const Clip& c : history.clips) out.push_back(c.id);
    return out;
  }
  // Has to be declared before history, whose folder is built from this path; members are
  // initialised in the order of their declaration.
  TempDir dir;
  ClipboardHistory history{dir.path() / "clipboard"};
};

TEST_F(ClipboardStore, RecordsWithinItsLimits) {
  struct Case {
    const char* name;
    Content content;
    bool recorded;
  };
  // The text limit counts characters: 50,000 syllables are 150,000 bytes and are still recorded.
  // An ideographic space is blank like the others, so that text is refused.
  const Case cases[] = {
      {"50,000 Hangul", TextContent{hangul(50'000)}, true},   {"50,001 Hangul", TextContent{hangul(50'001)}, false},
      {"blank", TextContent{" \n\t\u3000"}, false},           {"12 MiB of PNG", image(kMaxImageBytes), true},
      {"one byte more", image(kMaxImageBytes + 1, 2), false}, {"empty PNG", image(0), false},
  };
  for (const auto& c : cases) {
    auto r = record(c.content);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    EXPECT_EQ(*r, c.recorded) << c.name;
  }
  // Refused content uses up no id: the long text got 1 and the largest image 2, although a refused
  // text came between them.
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_TRUE(fs::exists(history.dir / "2.png"));
  // The folder and its files are open to their owner alone, since what people copy may be private.
  EXPECT_EQ(mode_of(history.dir), 0700u);
  EXPECT_EQ(mode_of(history.dir / "history.json"), 0600u);
  EXPECT_EQ(mode_of(history.dir / "2.png"), 0600u);
}

TEST_F(ClipboardStore, ARepeatMovesToTheFrontWithItsIdAndSource) {
  ASSERT_TRUE(*record(TextContent{" hello "}, "Editor", 1));
  ASSERT_TRUE(*record(TextContent{"hello"}, "Terminal", 2));
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 1})) << "the blanks make another entry";
  // The same text again makes no new entry: the old one takes the new time and moves to the front.
  // As this copy names no source, "Editor" stays.
  ASSERT_TRUE(*record(TextContent{" hello "}, std::nullopt, 3));
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(history.clips.front().source, "Editor");
  EXPECT_EQ(history.clips.front().at, 3);
  EXPECT_EQ(history.clips.front().text, " hello ");
}

TEST_F(ClipboardStore, KeepsAHundredEntriesAndTwentyImages) {
  // The fill values 1 to 20 give twenty different images with ids 1 to 20. The next image gets 21
  // and pushes out id 1 together with its file.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(*record(image(10, static_cast<std::uint8_t>(i + 1))));
  ASSERT_TRUE(*record(image(10, 99)));
  EXPECT_EQ(history.clips.size(), 20u) << "a 21st image drops the oldest one with fewer than 100 entries";
  EXPECT_FALSE(fs::exists(history.dir / "1.png"));
  EXPECT_TRUE(fs::exists(history.dir / "21.png"));

  // 20 images and 81 texts make 101 entries, one too many. The oldest by then is image 2, so its
  // file goes as well.
  for (int i = 0; i < 81; ++i) ASSERT_TRUE(*record(TextContent{"text " + std::to_string(i)}));
  EXPECT_EQ(history.clips.size(), 100u) << "the 101st entry drops the oldest";
  EXPECT_FALSE(fs::exists(history.dir / "2.png"));

  // The highest id deleted: the next entry gets it again.
  const std::uint64_t top = history.clips.front().id;
  // The texts took ids 22 to 102. With 102 deleted the highest id held is 101, and the next entry
  // gets one more than that.
  ASSERT_TRUE(delete_clip(history, top).ok());
  ASSERT_TRUE(*record(TextContent{"again"}));
  EXPECT_EQ(history.clips.front().id, top);
}

TEST_F(ClipboardStore, WritesOneCompactEntryAndLoadsWhatItCanTrust) {
  ASSERT_TRUE(*record(TextContent{"hello"}, std::nullopt, 1700000000000));
  const std::string hash = clip_hash(TextContent{"hello"});
  EXPECT_EQ(
      read_file(history.dir / "history.json"),
      R"([{"id":1,"kind":"text","text":"hello","width":0,"height":0,"hash":")" + hash + R"(","at":1700000000000}])");
  EXPECT_EQ(hash.size(), 24u);

  const fs::path d = dir.path() / "loaded";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::uint64_t> ids;
    bool kept_aside;
  };
  // The image rows depend on this file being there and on no 6.png existing.
  write_file(d / "5.png", "png");
  const std::string text = R"({"id":1,"kind":"text","text":"a","hash":"h","at":1})";
  // A bad image entry is dropped and no copy of the file is made, while an unknown kind or broken
  // JSON gives an empty history and keeps the file aside. The hash "h" is accepted as it stands,
  // even twice in one list.
  const Case cases[] = {
      {"a text and an image with its file",
       "[" + text + R"(,{"id":5,"kind":"image","image":"5.png","hash":"h","at":1}])",
       {1, 5},
       false},
      {"an image whose file is gone", R"([{"id":6,"kind":"image","image":"6.png","hash":"h","at":1}])", {}, false},
      {"an image named outside its own name",
       R"([{"id":5,"kind":"image","image":"../5.png","hash":"h","at":1}])",
       {},
       false},
      {"a kind it does not know", R"([{"id":1,"kind":"video","hash":"h","at":1}])", {}, true},
      {"not JSON", "{", {}, true},
  };
  for (const auto& c : cases) {
    // Removes the copy left by an earlier row, which would otherwise make the check below pass or
    // fail for the wrong file.
    fs::remove(d / "history.json.invalid");
    write_file(d / "history.json", c.file);
    std::vector<std::uint64_t> got;
    for (const Clip& clip : load_history(d)) got.push_back(clip.id);
    EXPECT_EQ(got, c.ids) << c.name;
    EXPECT_EQ(fs::exists(d / "history.json.invalid"), c.kept_aside) << c.name;
    if (c.kept_aside) {
      EXPECT_EQ(read_file(d / "history.json.invalid"), c.file) << c.name;
    }
  }
  // A folder that does not exist is an empty history, not an error.
  EXPECT_TRUE(load_history(dir.path() / "none").empty());
}

// An older or damaged file may hold far more than the store keeps: it is cut as recording would prune it, the
// whole file kept aside once, and a second start finds the cut file and keeps nothing aside again.
TEST_F(ClipboardStore, CutsAnOverlongHistoryAsItLoadsAndKeepsTheWholeFileAside) {
  const fs::path d = dir.path() / "long";
  std::vector<Clip> written;
  // Counts down because the file lists the newest entry first.
  for (std::uint64_t id = 10'000; id >= 1; --id) {
    Clip c;
    c.id = id;
    c.at = static_cast<std::int64_t>(id);
    c.hash = "h";
    // Every fifth of the newest entries is an image, 30 of them with their files.
    if (id > 9'850 && id % 5 == 0) {
      c.kind = ClipKind::Image;
      c.image = std::to_string(id) + ".png";
      // The file has to exist, or loading would drop the entry for its missing image and the count
      // would not test the limit.
      write_file(d / *c.image, "png");
    } else {
      c.text = "copied " + std::to_string(id);
    }
    written.push_back(std::move(c));
  }
  const std::string whole = history_text(written);
  write_file(d / "history.json", whole);

  const std::vector<Clip> loaded = load_history(d);
  ASSERT_EQ(loaded.size(), kMaxEntries);
  std::size_t images = 0;
  for (const Clip& c : loaded) images += c.kind == ClipKind::Image ? 1 : 0;
  // The 100 newest ids are 9901 to 10000, and the multiples of five among them, 9905 to 10000, are
  // exactly 20 images. Both limits are met at once, so no gaps appear in the list.
  EXPECT_EQ(images, kMaxImages) << "the 20 newest images stay";
  EXPECT_EQ(loaded.front().id, 10'000u);
  EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end(), [](const Clip& a, const Clip& b) { return a.id > b.id; }))
      << "the order does not change";
  EXPECT_EQ(read_file(d / "history.json"), history_text(loaded));
  EXPECT_EQ(read_file(d / "history.json.full"), whole);
  EXPECT_EQ(mode_of(d / "history.json"), 0600u);
  EXPECT_TRUE(fs::exists(d / "9855.png")) << "the file kept aside still names the images cut";

  // Other text in the copy shows whether the second load writes it again; the whole history there
  // would be lost if a cut list replaced it.
  write_file(d / "history.json.full", "earlier");
  EXPECT_EQ(load_history(d), loaded);
  EXPECT_EQ(read_file(d / "history.json.full"), "earlier") << "a list within the limits is not kept aside again";

  // Exactly the limits: nothing to cut, nothing kept aside.
  const fs::path e = dir.path() / "full";
  write_file(e / "history.json", history_text(loaded));
  // The images are needed in the new folder too, because entries without their file would be
  // dropped and the lists would differ.
  for (const Clip& c : loaded)
    if (c.image) write_file(e / *c.image, "png");
  EXPECT_EQ(load_history(e), loaded);
  EXPECT_FALSE(fs::exists(e / "history.json.full"));
}

TEST_F(ClipboardStore, ListsDeletesAndClears) {
  ASSERT_TRUE(*record(TextContent{"xx ABC yy"}, "Editor", 10));
  ASSERT_TRUE(*record(image(10), std::nullopt, 20));
  ASSERT_TRUE(*record(TextContent{std::string(1000, 'a')}, std::nullopt, 30));
  // An image file that no entry names. Clearing has to remove it as well, so it must work from the
  // folder and not just from the list.
  write_file(history.dir / "stray.png", "x");

  auto all = list_clips(history, "");
  ASSERT_EQ(all.size(), 3u);
  // The preview is cut, while "chars" still gives the full length of 1000.
  EXPECT_EQ(all[0]["preview"].get<std::string>().size(), kPreviewChars);
  EXPECT_EQ(all[0]["chars"], 1000);
  EXPECT_EQ(
      all[1].dump(),
      R"({"id":"c2","kind":"image","chars":0,"thumb":"vantu://localhost/__vantu/palette/clip?id=2","width":4,"height":3,"at":20})");
  // The set holds the bare ids of the images in the latest listing; the listing's own ids carry a
  // "c" in front.
  EXPECT_EQ(history.listed_images, (std::set<std::uint64_t>{2}));

  // The blanks round the query are ignored and so is case, so " abc " finds "xx ABC yy".
  auto found = list_clips(history, " abc ");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], "c1");
  EXPECT_EQ(found[0]["source"], "Editor");
  EXPECT_TRUE(history.listed_images.empty()) << "a listing without images serves none";

  // Deleting an unknown id succeeds and changes nothing.
  ASSERT_TRUE(delete_clip(history, 999).ok()) << "an id it does not hold";
  ASSERT_TRUE(delete_clip(history, 2).ok());
  EXPECT_FALSE(fs::exists(history.dir / "2.png"));
  ASSERT_TRUE(clear_history(history).ok());
  EXPECT_EQ(read_file(history.dir / "history.json"), "[]");
  EXPECT_FALSE(fs::exists(history.dir / "stray.png"));
}

}  // namespace
}  // namespace vantu::clipboard
