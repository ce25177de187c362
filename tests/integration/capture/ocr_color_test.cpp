// The text of a screen region and a picked colour on the whole application over the headless backend, with the
// screen, the text reader, the colour sampler, the clipboard and the notification server played by fakes.
#include <gtest/gtest.h>

#include "src/capture/color.hpp"
#include "src/capture/ocr.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using Outcome = FakeScreenCapture::Outcome;
using platform::TextBox;

// Runs text capture and colour picking from the call to what the user is left with: a
// notification, the clipboard's content and a log line. Tests set what the fakes answer, start the
// action, and wait for it to finish before comparing. The fakes live as long as the fixture, so
// notifications and samples add up over the cases of a test and are compared with an earlier
// count.
class OcrColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory must be set before start(), which has the application build its notifications
    // through it. Ownership moves to the application, and `server` only observes the fake.
    s.notifications =
        [this](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto fake = std::make_unique<framework::plugins::FakeNotifications>(std::move(dispatch));
      server = fake.get();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(fake));
    };
    ASSERT_TRUE(s.start().ok()) << s.log();
  }
  // Title and body of each notification shown so far.
  std::vector<std::pair<std::string, std::string>> notices() {
    // Settles first, so notifications still on their way are counted. Calling this is therefore
    // also how a test waits for the work to finish.
    s.settle();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& one : server->shown()) out.emplace_back(one.notification.summary, one.notification.body);
    return out;
  }
  // A missing directory counts as no pictures; it is checked first because is_empty throws on a
  // path that does not exist.
  bool pictures_left() {
    const fs::path dir = s.state().data_dir / "captures";
    return fs::exists(dir) && !fs::is_empty(dir);
  }

  StartupApp s{"vantu_desktop=debug"};
  framework::plugins::FakeNotifications* server = nullptr;
};

TEST_F(OcrColorTest, TheRegionsTextGoesOnTheClipboardAndThePictureIsDeleted) {
  // `clipboard` is what must be there afterwards, where nullopt means that it stayed empty.
  struct Case {
    const char* name;
    Result<std::vector<TextBox>> read;
    bool clipboard_refuses;
    std::pair<std::string, std::string> notice;
    std::optional<std::string> clipboard;
  };
  // In the first case the clipboard keeps the text as read, "a  b" and "c" on two lines, while the
  // notice shows it on one line with single spaces. The count of 3 takes in a, b and c without
  // spaces or the line break. A box holding a single space counts as no text found, and the
  // engine's error text goes to the log, not into the notice.
  const Case cases[] = {
      {"text",
       std::vector<TextBox>{{"a  b", 0.1, 0.5, 0.2, 0.04}, {"c", 0.1, 0.2, 0.1, 0.04}},
       false,
       {"글자를 복사했어요 — 3자", "a b c"},
       "a  b\nc"},
      {"a refused clipboard",
       std::vector<TextBox>{{"x", 0.1, 0.5, 0.1, 0.04}},
       true,
       {"클립보드에 넣지 못했어요", ""},
       std::nullopt},
      {"blank boxes",
       std::vector<TextBox>{{" ", 0.1, 0.5, 0.1, 0.04}},
       false,
       {"글자를 찾지 못했어요", "글자가 더 크게 보이게 해서 다시 골라 보세요"},
       std::nullopt},
      {"an engine error",
       Error("글자 인식을 쓸 수 없어요 (tesseract kor+eng)"),
       false,
       {"글자를 읽지 못했어요", ""},
       std::nullopt},
  };
  // Counts the notices of earlier cases, since the server's list keeps growing.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so text left by the one before cannot pass for a result.
    s.pasteboard->set_text(std::nullopt);
    s.pasteboard->refuse(c.clipboard_refuses);
    s.text_reader->answer(c.read);
    ocr::capture_text(*s.app);
    const auto all = notices();
    ASSERT_EQ(all.size(), shown + 1);
    EXPECT_EQ(all.back(), c.notice);
    s.pasteboard->refuse(false);
    EXPECT_EQ(s.pasteboard->text(), c.clipboard);
    EXPECT_FALSE(pictures_left()) << "the picture is deleted whatever the outcome";
    // The picture taken is of a selected region, not of the whole screen.
    EXPECT_FALSE(s.screen->taken().back().whole_screen);
    ++shown;
  }
  EXPECT_TRUE(s.logged("text captured ok=true chars=3")) << s.log();
  EXPECT_TRUE(s.logged("text recognition failed: 글자 인식을 쓸 수 없어요 (tesseract kor+eng)"));

  // A cancelled capture: the log line only. No way to take a picture: the guide, nothing read.
  s.screen->answer(Outcome::Cancel);
  ocr::capture_text(*s.app);
  EXPECT_TRUE(s.logged("text capture cancelled"));
  s.screen->allow(false);
  // Taken before the second attempt, to show that no picture reached the text reader when
  // capturing is not allowed.
  const auto read_before = s.text_reader->seen().size();
  ocr::capture_text(*s.app);
  s.backend->pump();
  EXPECT_EQ(s.backend->message_dialogs().size(), 1u) << "the guide";
  EXPECT_EQ(s.text_reader->seen().size(), read_before);
  EXPECT_EQ(notices().size(), shown) << "no notification for either";
}

TEST_F(OcrColorTest, APickedColourGoesOnTheClipboardAsHex) {
  struct Case {
    const char* name;
    std::optional<platform::SampledColor> picked;
    bool clipboard_refuses;
    std::optional<std::pair<std::string, std::string>> notice;
    std::optional<std::string> clipboard;
  };
  // Channels run from 0 to 1 and become two hex digits each: 0.5 × 255 is 127.5, which rounds up
  // to 128, or 80. A refused clipboard still gets a notice with the value, while a dismissed
  // picker and a colour that cannot be converted show none.
  const Case cases[] = {
      {"orange", platform::SampledColor{1, 0.5, 0, true}, false,
       std::pair<std::string, std::string>{"색을 복사했어요", "#FF8000"}, "#FF8000"},
      {"a refused clipboard", platform::SampledColor{0, 0, 1, true}, true,
       std::pair<std::string, std::string>{"색을 클립보드에 넣지 못했어요", "#0000FF"}, "before"},
      {"dismissed", std::nullopt, false, std::nullopt, "before"},
      {"not sRGB", platform::SampledColor{0.2, 0.2, 0.2, false}, false, std::nullopt, "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A known text, so a clipboard left alone can be told from one that was emptied.
    s.pasteboard->set_text("before");
    s.pasteboard->refuse(c.clipboard_refuses);
    const auto before = notices().size();
    s.sampler->answer(c.picked);
    // Read before the pick starts. Sampling finishes later, and a count taken afterwards could
    // already include it, leaving the wait below without an end.
    const int samples = s.sampler->samples();
    color::pick_color(*s.app);
    ASSERT_TRUE(eventually([&] { return s.sampler->samples() > samples; }));
    if (c.notice) {
      ASSERT_TRUE(eventually([&] { return notices().size() == before + 1; }));
      EXPECT_EQ(notices().back(), *c.notice);
    } else {
      // Checked after the sampler has answered, and notices() settles again, so a notice that
      // should not appear has had its chance to.
      EXPECT_EQ(notices().size(), before);
    }
    s.pasteboard->refuse(false);
    EXPECT_EQ(s.pasteboard->text(), c.clipboard);
  }
  // Waits for the line, because the case that writes it shows no notice that could signal its end.
  EXPECT_TRUE(eventually([&] { return s.logged("color: not convertible to sRGB"); }));
  EXPECT_TRUE(s.logged("color picked copied=true"));
}

}  // namespace
}  // namespace vantu::testing
