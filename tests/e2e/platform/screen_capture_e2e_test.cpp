// maim on a private Xvfb display: the whole screen at the display's size, a region dragged with the pointer at the
// dragged size, and Escape during the drag as a cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/screen_capture.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A PNG's width and height from its header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto be = [&](int at) {
    return static_cast<std::uint32_t>(header[at]) << 24 | static_cast<std::uint32_t>(header[at + 1]) << 16 |
           static_cast<std::uint32_t>(header[at + 2]) << 8 | header[at + 3];
  };
  return {be(16), be(20)};
}

TEST(MaimE2E, TheWholeScreenARegionAndACancel) {
  auto maim = platform::maim_screen_capture();
  ASSERT_TRUE(maim->preflight()) << "an X11 display and maim";
  TempDir dir;

  auto whole = maim->capture(dir.path() / "whole.png", true);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_TRUE(*whole);
  EXPECT_EQ(png_size(dir.path() / "whole.png"), (std::pair<std::uint32_t, std::uint32_t>{1280, 1024}));

  // The user drags from (100, 100) to (300, 250). A drag before the selection took the pointer is lost, and one
  // that began before it is cut short, so the user tries again until the whole drag was seen.
  const std::pair<std::uint32_t, std::uint32_t> dragged{201, 151};
  std::pair<std::uint32_t, std::uint32_t> size{};
  for (int take = 0; take < 5 && size != dragged; ++take) {
    auto region = std::async(std::launch::async, [&] { return maim->capture(dir.path() / "region.png", false); });
    for (int attempt = 0; attempt < 30 && region.wait_for(700ms) != std::future_status::ready; ++attempt) {
      xdotool({"mousemove", "--sync", "100", "100"});
      xdotool({"mousedown", "1"});
      xdotool({"mousemove", "--sync", "200", "180"});
      xdotool({"mousemove", "--sync", "300", "250"});
      xdotool({"mouseup", "1"});
    }
    ASSERT_EQ(region.wait_for(5s), std::future_status::ready);
    auto picked = region.get();
    ASSERT_TRUE(picked.ok()) << picked.error().text();
    EXPECT_TRUE(*picked);
    size = png_size(dir.path() / "region.png");
  }
  EXPECT_EQ(size, dragged);

  auto cancelled = std::async(std::launch::async, [&] { return maim->capture(dir.path() / "cancel.png", false); });
  for (int attempt = 0; attempt < 30 && cancelled.wait_for(700ms) != std::future_status::ready; ++attempt)
    xdotool({"key", "Escape"});
  ASSERT_EQ(cancelled.wait_for(5s), std::future_status::ready);
  auto none = cancelled.get();
  ASSERT_TRUE(none.ok()) << "a cancel is no error: " << none.error().text();
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(dir.path() / "cancel.png"));
}

}  // namespace
}  // namespace vantu::testing
