// A computer-use border window of the assembled application on a private X display: it shows the border page with
// the application's name as text (its screenshot lands in the screenshots folder), a click at its centre reaches
// the window beneath it, and stopping the session closes it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "src/capture/computer.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/local_runtime.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kBorder = "computer-border-1";

std::string border_probe(int seq) {
  return R"JS((() => {
  const text = document.getElementById('text');
  if (!window.__VANTU__ || !text) return;
  window.__VANTU__.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    title: document.title,
    text: text.textContent,
    markup: document.querySelectorAll('.label b').length,
    key: document.querySelector('kbd').textContent,
  });
})();)JS";
}

TEST(ComputerBorderE2E, TheBorderShowsTheNameAndLetsClicksThrough) {
  AssembledGtkApp e2e;
  ClickTarget::install(e2e);
  ASSERT_NO_FATAL_FAILURE(e2e.build(kBorder, "vantu://localhost/"));

  ClickTarget target;
  const auto title = [&] { return target.title(); };

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!target.open(app, {300, 650}, {600, 300})) return 2;

    // Away from the set-up window (880 x 620 at the top left), which may be mapped over it. The web view takes a
    // press only after the pointer moved onto it, so each click comes from elsewhere.
    const auto click_centre = [] { ClickTarget::click(600, 800); };
    click_centre();
    if (!eventually([&] { return title() == "clicks 1"; }, 10s)) return 3;
    LocalRuntime runtime(app);
    if (!runtime
             .start_session({"agent", "Mail <b>x</b>", std::nullopt, 1},
                            {1, framework::LogicalPosition{300, 650}, framework::LogicalSize{600, 300}})
             .ok())
      return 4;
    auto shown = e2e.await(kBorder, "the border page with the name", border_probe, [](const Json& r) {
      return r.value("text", "").find("“Mail <b>x</b>”") != std::string::npos;
    });
    if (!shown) return 5;
    EXPECT_EQ((*shown)["title"], "vantu 컴퓨터 사용 중");
    EXPECT_EQ((*shown)["markup"], 0) << "the name is text, not markup";
    EXPECT_EQ((*shown)["key"], "Ctrl+Alt+Esc");
    std::this_thread::sleep_for(500ms);  // let the glow and the label paint
    e2e.screenshot(kBorder, "computer-border", VANTU_E2E_SCREENSHOT_DIR);

    // The border lies over the target; a click at its centre lands on the target.
    click_centre();
    EXPECT_TRUE(eventually([&] { return title() == "clicks 2"; }, 10s)) << title();

    computer::stop(app, "settings");
    EXPECT_TRUE(eventually([&] {
      bool gone = false;
      app.run_on_main_sync([&] { gone = app.get_window(kBorder) == nullptr; });
      return gone;
    }));
    EXPECT_TRUE(eventually([&] { return !title().empty(); })) << "the target stays";
    return ::testing::Test::HasFailure() ? 6 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
