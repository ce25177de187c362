// The GTK clipboard on a private Xvfb display: written and read back from a worker thread while the main loop runs,
// and refused on the main thread, where waiting for the answer would hold the loop up.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/linux/gtk_pasteboard.hpp"

namespace vantu::platform::gtk {
namespace {

TEST(GtkPasteboardE2E, WorkerWritesAndReadsThroughTheMainLoop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const std::thread::id main_thread = std::this_thread::get_id();
  GtkPasteboard pasteboard(
      [](std::function<void()> fn) {
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
              std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
              (*f)();
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)));
      },
      [main_thread] { return std::this_thread::get_id() == main_thread; });

  EXPECT_FALSE(pasteboard.read_text().ok()) << "never waited for on the main thread";
  ASSERT_TRUE(pasteboard.write_text("첫 글").ok());

  auto worker = std::async(std::launch::async, [&] {
    auto first = pasteboard.read_text();
    auto written = pasteboard.write_text("vantu://spaces/7");
    auto second = pasteboard.read_text();
    return std::make_tuple(std::move(first), std::move(written), std::move(second));
  });
  while (worker.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  auto [first, written, second] = worker.get();
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, std::optional<std::string>("첫 글"));
  EXPECT_TRUE(written.ok());
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*second, std::optional<std::string>("vantu://spaces/7"));
}

}  // namespace
}  // namespace vantu::platform::gtk
