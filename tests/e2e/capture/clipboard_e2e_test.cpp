// The clipboard history of the assembled application on the GTK backend under Xvfb: another program owns the
// clipboard with chosen targets, and the watcher keeps plain text, never a password manager's copy, and an image
// offered only as BMP as a PNG.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/gtk_pasteboard.hpp"
#include "src/capture/clipboard.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardE2E, KeepsCopiesOfOtherProgramsButNotSecrets) {
  AssembledGtkApp e2e;
  e2e.adjust = [](main::Options& options) {
    options.services.pasteboard = [](framework::App& app) -> std::shared_ptr<platform::Pasteboard> {
      return std::make_shared<platform::gtk::GtkPasteboard>([&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); },
                                                           [&app] { return app.is_main_thread(); });
    };
  };
  ASSERT_NO_FATAL_FAILURE(e2e.build("main", "vantu://localhost/"));
  const fs::path owner = CLIPBOARD_OWNER;
  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!eventually([&] { return app.try_state<clipboard::ClipboardHistory>() != nullptr; }, 20s)) return 1;
    auto& history = app.state<clipboard::ClipboardHistory>();
    auto kept = [&](const std::function<bool(const clipboard::Clip&)>& want) {
      std::lock_guard lock(history.mu);
      for (const auto& c : history.clips)
        if (want(c)) return true;
      return false;
    };
    std::this_thread::sleep_for(1500ms);  // the watcher's first look

    auto copy = [&](std::vector<std::string> args) {
      args.insert(args.begin(), owner.string());
      const fs::path out = e2e.tmp / "owner.out";
      fs::remove(out);
      Child child = Child::spawn(args, {}, out);
      EXPECT_TRUE(eventually([&] { return read_file(out).starts_with("ready"); }, 10s));
      return child;
    };
    {
      Child text = copy({"text", "hello e2e"});
      if (!eventually([&] { return kept([](const clipboard::Clip& c) { return c.text == "hello e2e"; }); }, 10s)) {
        ADD_FAILURE() << "plain text was not kept";
        return 2;
      }
    }
    {
      Child secret = copy({"secret", "hunter2-e2e"});
      std::this_thread::sleep_for(2500ms);
      EXPECT_FALSE(kept([](const clipboard::Clip& c) { return c.text == "hunter2-e2e"; }));
      EXPECT_EQ(read_file(e2e.data_dir() / "clipboard/history.json").find("hunter2"), std::string::npos);
    }
    {
      Child bmp = copy({"bmp"});
      if (!eventually([&] { return kept([](const clipboard::Clip& c) { return c.kind == clipboard::ClipKind::Image; }); }, 10s)) {
        ADD_FAILURE() << "the BMP image was not kept";
        return 3;
      }
      std::optional<clipboard::Clip> image;
      {
        std::lock_guard lock(history.mu);
        image = history.clips.front();
      }
      auto png = clipboard::read_entry_file(history, *image);
      EXPECT_TRUE(png && png->size() > 8 && (*png)[1] == 'P' && (*png)[2] == 'N' && (*png)[3] == 'G');
      EXPECT_EQ(image->width, 3u);
      EXPECT_EQ(image->height, 2u);
    }
    return 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
