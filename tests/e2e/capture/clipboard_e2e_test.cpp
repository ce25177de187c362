// The clipboard history of the assembled application on the GTK backend under Xvfb: another program owns the
// clipboard with chosen targets, and the watcher keeps plain text, never a password manager's copy, and an image
// offered only as BMP as a PNG; a kept text asked for from the palette's page is pasted into the other program's
// focused entry.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/accessibility.hpp"
#include "platform/linux/gtk_pasteboard.hpp"
#include "platform/linux/x11_frontmost_window.hpp"
#include "src/capture/clipboard.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// Steps that later ones depend on return their own code from 1 to 5, so the final code tells where
// the run stopped; the EXPECT checks record a failure and let it go on.
TEST(ClipboardE2E, KeepsCopiesOfOtherProgramsButNotSecrets) {
  AssembledGtkApp e2e;
  e2e.adjust = [](main::Options& options) {
    options.services.pasteboard = [](framework::App& app) -> std::shared_ptr<platform::Pasteboard> {
      // The pasteboard gets both a way onto the main thread and a test for being there already,
      // since GTK belongs to that thread. Both lambdas hold the application by reference, so it
      // has to outlive them.
      return std::make_shared<platform::gtk::GtkPasteboard>(
          [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); },
          [&app] { return app.is_main_thread(); });
    };
    options.services.frontmost = std::make_shared<platform::x11::X11FrontmostWindow>();
    options.services.accessibility = platform::linux_accessibility();
  };
  // The palette's page is awaited below as well as the main one, so it is named before the build.
  e2e.also_reporting = {"palette"};
  ASSERT_NO_FATAL_FAILURE(e2e.build("main", "vantu://localhost/"));
  const fs::path owner = CLIPBOARD_OWNER;
  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    // The history is missing until start-up has registered it, so it is polled for before the
    // reference is taken.
    if (!eventually([&] { return app.try_state<clipboard::ClipboardHistory>() != nullptr; }, 20s)) return 1;
    auto& history = app.state<clipboard::ClipboardHistory>();
    // The predicate runs with the history's mutex held, so it should only look at the clip. An
    // empty history gives false.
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
      // Every helper writes to this same file: a "ready" left by the one before would end the wait
      // too early.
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
      // An absence cannot be polled for, so the watcher gets a fixed time to take the copy
      // wrongly.
      std::this_thread::sleep_for(2500ms);
      EXPECT_FALSE(kept([](const clipboard::Clip& c) { return c.text == "hunter2-e2e"; }));
      EXPECT_EQ(read_file(e2e.data_dir() / "clipboard/history.json").find("hunter2"), std::string::npos);
    }
    {
      Child bmp = copy({"bmp"});
      if (!eventually(
              [&] { return kept([](const clipboard::Clip& c) { return c.kind == clipboard::ClipKind::Image; }); },
              10s)) {
        ADD_FAILURE() << "the BMP image was not kept";
        return 3;
      }
      std::optional<clipboard::Clip> image;
      {
        std::lock_guard lock(history.mu);
        // The newest clip is expected at the front. It is copied under the lock, and its file is
        // read after the lock is released.
        image = history.clips.front();
      }
      auto png = clipboard::read_entry_file(history, *image);
      // The size is checked before the bytes are indexed. Letters 1 to 3 of the signature spell
      // PNG, though the owner offers only image/bmp.
      EXPECT_TRUE(png && png->size() > 8 && (*png)[1] == 'P' && (*png)[2] == 'N' && (*png)[3] == 'G');
      EXPECT_EQ(image->width, 3u);
      EXPECT_EQ(image->height, 2u);
    }
    {
      // The first text kept goes back into the focused entry of the program in front.
      std::string id;
      {
        std::lock_guard lock(history.mu);
        // The page's id is "c" and the clip's number, so clip 7 would be "c7"; with no match it
        // stays empty.
        for (const auto& c : history.clips)
          if (c.text == "hello e2e") id = "c" + std::to_string(c.id);
      }
      Child entry = copy({"entry"});
      const fs::path out = e2e.tmp / "owner.out";
      const std::string probe_tail = R"JS(
  api.core.invoke(')JS" + std::string(ReportPlugin::kCommand) +
                                     R"JS(', {seq: SEQ, answer: window.__pasteAnswer ?? null});
})();)JS";
      // The probe is evaluated repeatedly, so a flag set before the await keeps later runs from
      // pasting again. Until the command settles they report null, which the predicate passes
      // over; a rejection becomes a string and ends the wait.
      auto answered = e2e.await(
          "palette", "the paste's answer",
          [&](int seq) {
            std::string tail = probe_tail;
            // The constant tail is copied for each probe because its placeholder is replaced: for
            // probe 12 it reads "{seq: 12,".
            tail.replace(tail.find("SEQ"), 3, std::to_string(seq));
            return R"JS((async () => {
  const api = window.__VANTU__;
  if (!api) return;
  if (!window.__pasteAsked) {
    window.__pasteAsked = true;
    try {
      window.__pasteAnswer = await api.core.invoke('palette_clip_use', {id: ')JS" +
                   id + R"JS(', paste: true});
    } catch (e) {
      window.__pasteAnswer = 'rejected: ' + e;
    }
  })JS" + tail;
          },
          [](const Json& r) { return r.contains("answer") && !r["answer"].is_null(); });
      if (!answered) return 4;
      EXPECT_EQ(answered->at("answer"), "pasted");
      // "pasted" is only the command's word, so the entry's own output is checked too. The closing
      // newline rules out a longer text such as "hello e2ehello e2e".
      if (!eventually([&] { return read_file(out).find("entry:hello e2e\n") != std::string::npos; }, 10s)) {
        ADD_FAILURE() << "the entry holds: " << read_file(out);
        return 5;
      }
    }
    return 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
