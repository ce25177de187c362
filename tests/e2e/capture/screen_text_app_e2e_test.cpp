// The text of a screen region and a picked colour through the assembled application on a private display, with the
// real maim, tesseract, X11 sampler and GTK clipboard, over a window that shows "회의록 정리 HELLO 123" in 28-pixel
// type above a #FF8000 area (placed below where the set-up window comes up).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/gtk_pasteboard.hpp"
#include "src/capture/color.hpp"
#include "src/capture/ocr.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
constexpr int kTop = 700;  // the helper's top edge

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(ScreenTextAppE2E, TheRegionsTextAndAPickedColourReachTheClipboard) {
  AssembledGtkApp e2e("vantu_desktop=info");
  e2e.adjust = [](main::Options& options) {
    options.services.screen_capture = platform::maim_screen_capture();
    options.services.text_recognizer = platform::tesseract_recognizer();
    options.services.color_sampler = platform::x11_color_sampler();
    options.services.pasteboard = [](framework::App& app) -> std::shared_ptr<platform::Pasteboard> {
      return std::make_shared<platform::gtk::GtkPasteboard>(
          [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); },
          [&app] { return app.is_main_thread(); });
    };
  };
  ASSERT_NO_FATAL_FAILURE(e2e.build("setup", "vantu-app://localhost/"));
  Child helper = Child::spawn({VANTU_SCREEN_TEXT_HELPER, "0", std::to_string(kTop)}, {{"NO_AT_BRIDGE", "1"}});
  ASSERT_TRUE(helper.running());

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^vantu-screen-text-helper$"});
    std::this_thread::sleep_for(1s);
    auto clipboard = [&] { return app.state<platform::Pasteboard>().read_text().value_or(std::nullopt); };

    // A drag or a click made before the selection took the pointer is lost or cut short, so the user tries again,
    // as a person would, until the text reads right.
    const std::string want = "회의록 정리 HELLO 123";
    bool pending = false;
    for (int attempt = 0; attempt < 8 && clipboard() != std::optional<std::string>(want); ++attempt) {
      const std::size_t before = count(e2e.log(), "text captured");
      if (!pending) ocr::spawn_capture_text(app);
      std::this_thread::sleep_for(700ms);
      xdotool({"mousemove", "--sync", "2", std::to_string(kTop + 2)});
      xdotool({"mousedown", "1"});
      xdotool({"mousemove", "--sync", "300", std::to_string(kTop + 50)});
      xdotool({"mousemove", "--sync", "640", std::to_string(kTop + 98)});
      xdotool({"mouseup", "1"});
      pending = !eventually([&] { return count(e2e.log(), "text captured") > before; }, 5s);
    }
    EXPECT_FALSE(pending) << e2e.log();
    EXPECT_NE(e2e.log().find("text captured ok=true chars=13"), std::string::npos) << e2e.log();
    EXPECT_EQ(clipboard(), std::optional<std::string>(want));

    color::pick_color(app);
    for (int attempt = 0; attempt < 10 && count(e2e.log(), "color picked") == 0; ++attempt) {
      std::this_thread::sleep_for(500ms);
      xdotool({"mousemove", "--sync", "100", std::to_string(kTop + 200)});
      xdotool({"click", "1"});
      eventually([&] { return count(e2e.log(), "color picked") == 1; }, 2s);
    }
    EXPECT_EQ(count(e2e.log(), "color picked"), 1u);
    EXPECT_EQ(clipboard(), std::optional<std::string>("#FF8000"));

    // Escape: nothing picked, the clipboard as it was. Pressed a few times, so that one lands after the grab.
    color::pick_color(app);
    for (int press = 0; press < 6; ++press) {
      std::this_thread::sleep_for(400ms);
      xdotool({"key", "Escape"});
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count(e2e.log(), "color picked"), 1u);
    EXPECT_EQ(clipboard(), std::optional<std::string>("#FF8000"));
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
