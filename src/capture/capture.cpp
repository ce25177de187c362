/*
 * Takes a picture on a thread of its own and hands it to the launcher as a named attachment.
 * spawn_capture starts that thread; capture_thread checks that pictures can be taken, has
 * screenshot write the PNG, registers the file under a display name and opens the launcher with
 * it. When the check fails, the path turns to permission::guide instead. The platform's
 * ScreenCapture, the clock and the data folder all come from the App, which must outlive the
 * thread.
 */
#include "src/capture/capture.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/local_time.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/updater.hpp"
#include "platform/screen_capture.hpp"
#include "src/app/state.hpp"
#include "src/capture/files.hpp"
#include "src/config/app_config.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::capture {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::capture";

// A clock before 1970 gives 0, for the cast to unsigned would turn a negative count into a huge
// file number.
std::uint64_t now_ms(const framework::App& app) {
  const auto since = app.clock().wall().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

platform::ScreenCapture* screen(framework::App& app) {
  auto capture = app.try_state<platform::ScreenCapture>();
  return capture.get();
}

}  // namespace

void spawn_capture(framework::App& app, bool whole_screen) {
  app.spawn_thread([&app, whole_screen] { capture_thread(app, whole_screen); });
}

void capture_thread(framework::App& app, bool whole_screen) {
  platform::ScreenCapture* capture = screen(app);
  // A missing ScreenCapture and a refused preflight take the same way out, so screenshot is
  // reached here only once both have passed.
  if (capture == nullptr || !capture->preflight()) {
    permission::guide(app);
    return;
  }
  auto taken = screenshot(app, whole_screen);
  if (!taken) {
    log::warn(kTarget, "capture failed: " + taken.error().text());
    return;
  }
  if (!*taken) {
    log::info(kTarget, "capture cancelled");
    return;
  }
  // Shown by what it is and when it was taken, not by its file's name.
  const auto zone = app.try_state<TimeZone>();
  const SysSeconds at = std::chrono::floor<std::chrono::seconds>(app.clock().wall());
  // The app's own time zone wins over the system's; a picture taken at 14:05:59 is shown as "화면 캡처
  // 14:05".
  std::string name = "화면 캡처 " + format_local((zone ? *zone : *system_time_zone()).to_local(at), "%H:%M");
  std::vector<files::DroppedFile> registered;
  // A file that cannot be registered is left out, and the launcher still opens, with an empty
  // list.
  if (auto file = files::register_named(app.state<files::DroppedFiles>(), (*taken)->string(), std::move(name)))
    registered.push_back(std::move(*file));
  launcher::open_launcher(app, registered);
}

Result<std::optional<fs::path>> screenshot(framework::App& app, bool whole_screen) {
  const fs::path folder = app.state<state::AppState>().data_dir / "captures";
  std::error_code ec;
  atomic_file::make_private_dir(folder, ec);
  if (ec) return Error("failed to create " + folder.string(), Error(ec.message()));
  const fs::path file = folder / ("vantu-capture-" + std::to_string(now_ms(app)) + ".png");
  platform::ScreenCapture* capture = screen(app);
  if (capture == nullptr) return Error("no screen capture here");
  // The answer has two layers: an error when the capture failed, and false when the user
  // cancelled, which becomes an empty path and no error.
  auto written = capture->capture(file, whole_screen);
  if (!written) return written.error();
  if (!*written) return std::optional<fs::path>();
  // The capturing program made the file with its own mode.
  if (auto tightened = atomic_file::make_private(file); !tightened)
    log::warn(kTarget, "capture permissions: " + tightened.error().text());
  return std::optional<fs::path>(file);
}

void permission::guide(framework::App& app) {
  if (platform::ScreenCapture* capture = screen(app)) capture->request();
  log::info(kTarget, "screen recording permission missing — guiding to settings");
  framework::MessageDialog dialog;
  dialog.title = "vantu";
  dialog.message =
      "화면을 찍을 수 없어요.\nX11 데스크톱에서는 maim 이, Wayland 세션에서는 데스크톱의 화면 찍기 "
      "포털(xdg-desktop-portal)이 "
      "있어야 화면을 찍을 수 있어요.";
  // One button: there is no settings pane that would give the permission on this desktop.
  dialog.buttons = framework::MessageButtons::OkCancelCustom;
  dialog.ok_label = "닫기";
  app.message_dialog(std::move(dialog), [](bool) {});
}

bool permission::in_app_bundle() {
  return framework::plugins::application_bundle("/proc/self/exe", config::kIdentifier).ok();
}

}  // namespace vantu::capture
