// The text reader with the real tesseract and its Korean and English data: a picture kept in the tree, and a data
// folder without the languages.
#include <gtest/gtest.h>

#include "platform/text_recognizer.hpp"
#include "src/capture/ocr.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

const std::filesystem::path kFixture = VANTU_SOURCE_DIR "/tests/fixtures/ocr/hello-annyeong.png";

TEST(TesseractTest, ReadsTwoLinesOfLatinAndHangul) {
  auto read = platform::tesseract_recognizer()->recognise(kFixture);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(ocr::reading_order(*read), "HELLO 123\n안녕하세요");
  ASSERT_FALSE(read->empty());
  // The first line lies in the upper half of the picture, a little right of its left edge.
  EXPECT_GT(read->front().y, 0.5);
  EXPECT_NEAR(read->front().x, 0.1, 0.05);
}

// A region of three lines, Korean and English, as a user picks it on the screen: three lines, none twice.
TEST(TesseractTest, ARegionOfThreeLinesReadsAsThreeLines) {
  auto read = platform::tesseract_recognizer()->recognise(VANTU_SOURCE_DIR "/tests/fixtures/ocr/three-lines.png");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(ocr::reading_order(*read),
            "회의는 목요일 오후 3시로 옮겼어요\n분기 보고서를 가져와 주세요\nBudget draft v2 attached");
}

// One reader for the program's life: every picture reads the same whatever came before it, a failed one included.
TEST(TesseractTest, KeptEngineReadsEachPictureAfresh) {
  TempDir dir;
  write_file(dir.path() / "not.png", "not a picture");
  auto reader = platform::tesseract_recognizer();
  for (int i = 0; i < 2; ++i) {
    auto read = reader->recognise(kFixture);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(ocr::reading_order(*read), "HELLO 123\n안녕하세요");
    auto bad = reader->recognise(dir.path() / "not.png");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "이미지를 열지 못했어요");
  }
}

TEST(TesseractTest, SaysWhatIsMissing) {
  TempDir empty;
  {
    ScopedEnv env{"TESSDATA_PREFIX"};
    ScopedEnv::set("TESSDATA_PREFIX", empty.path().c_str());
    auto read = platform::tesseract_recognizer()->recognise(kFixture);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), "글자 인식을 쓸 수 없어요 (tesseract kor+eng)");
  }
  write_file(empty.path() / "not.png", "not a picture");
  auto read = platform::tesseract_recognizer()->recognise(empty.path() / "not.png");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "이미지를 열지 못했어요");
}

}  // namespace
}  // namespace vantu::testing
