// The text of a screen region and a picked colour on a private Xvfb display, with the real maim, tesseract and the
// X11 sampler, over a window that shows "회의록 정리 HELLO 123" in 28-pixel type above a #FF8000 area.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/color_sampler.hpp"
#include "platform/screen_capture.hpp"
#include "platform/text_recognizer.hpp"
#include "src/capture/color.hpp"
#include "src/capture/ocr.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

class ScreenTextE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    helper = Child::spawn({VANTU_SCREEN_TEXT_HELPER}, {{"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(helper.running());
    // Mapped, then a moment to be drawn.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^vantu-screen-text-helper$"});
    std::this_thread::sleep_for(700ms);
  }
  Child helper;
};

TEST_F(ScreenTextE2E, ADraggedRegionReadsAsItsText) {
  TempDir dir;
  const auto png = dir.path() / "region.png";
  auto maim = platform::maim_screen_capture();
  // A drag before the selection took the pointer is lost, and one that began before it is cut short: the user
  // drags again until it was seen, and takes the region again until its text reads whole.
  std::string text;
  for (int take = 0; take < 5 && text != "회의록 정리 HELLO 123"; ++take) {
    auto region = std::async(std::launch::async, [&] { return maim->capture(png, false); });
    for (int attempt = 0; attempt < 30 && region.wait_for(700ms) != std::future_status::ready; ++attempt) {
      xdotool({"mousemove", "--sync", "2", "2"});
      xdotool({"mousedown", "1"});
      xdotool({"mousemove", "--sync", "300", "50"});
      xdotool({"mousemove", "--sync", "640", "98"});
      xdotool({"mouseup", "1"});
    }
    ASSERT_EQ(region.wait_for(5s), std::future_status::ready);
    auto taken = region.get();
    ASSERT_TRUE(taken.ok() && *taken) << (taken ? "cancelled" : taken.error().text());
    auto read = platform::tesseract_recognizer()->recognise(png);
    ASSERT_TRUE(read.ok()) << read.error().text();
    text = ocr::reading_order(*read);
  }
  EXPECT_EQ(text, "회의록 정리 HELLO 123");
  EXPECT_EQ(ocr::visible_chars(text), 13u);
}

TEST_F(ScreenTextE2E, AClickPicksThePixelsColourAndEscapeDismisses) {
  auto sampler = platform::x11_color_sampler();
  auto picked = std::async(std::launch::async, [&] { return sampler->sample(); });
  // Clicks and keys before the grab go elsewhere: the user tries again until the grab had one.
  for (int attempt = 0; attempt < 30 && picked.wait_for(500ms) != std::future_status::ready; ++attempt) {
    xdotool({"mousemove", "--sync", "100", "200"});
    xdotool({"click", "1"});
  }
  ASSERT_EQ(picked.wait_for(5s), std::future_status::ready);
  auto colour = picked.get();
  ASSERT_TRUE(colour.has_value());
  EXPECT_TRUE(colour->srgb);
  EXPECT_EQ(color::hex(colour->r, colour->g, colour->b), "#FF8000");

  auto dismissed = std::async(std::launch::async, [&] { return sampler->sample(); });
  for (int attempt = 0; attempt < 30 && dismissed.wait_for(500ms) != std::future_status::ready; ++attempt)
    xdotool({"key", "Escape"});
  ASSERT_EQ(dismissed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(dismissed.get(), std::nullopt);
}

}  // namespace
}  // namespace vantu::testing
