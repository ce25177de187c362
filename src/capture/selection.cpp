/*
 * Reads the text selected in another application through the platform's accessibility service and
 * hands it to the quick launcher as a file. A capture runs on a thread of its own: it checks
 * access, reads, sorts the result into one of three outcomes, then either shows a dialog or writes
 * the file, registers its path and opens the launcher with it.
 */
#include "src/capture/selection.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "platform/accessibility.hpp"
#include "src/app/state.hpp"
#include "src/capture/files.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::selection {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::selection";
constexpr std::string_view kFileName = "선택한 글.txt";

std::uint64_t now_ms(const framework::App& app) {
  // A wall clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned
  // number.
  const auto since = app.clock().wall().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Shown through the main thread; nobody waits for the answer.
void tell(framework::App& app, std::string message) {
  framework::MessageDialog dialog;
  dialog.title = "vantu";
  dialog.message = std::move(message);
  app.message_dialog(std::move(dialog), [](bool) {});
}

Status write_text(const fs::path& file, const std::string& text) {
  std::error_code ec;
  atomic_file::make_private_dir(file.parent_path(), ec);
  if (ec) return Error("failed to create " + file.parent_path().string(), Error(ec.message()));
  return atomic_file::write(file, text);
}

}  // namespace

// The unnamed second argument has no effect. Without an accessibility service the answer is false,
// as it is when the service reports no trust.
bool ax_trusted(framework::App& app, bool) {
  auto reader = app.try_state<platform::Accessibility>();
  return reader && reader->trusted();
}

std::optional<std::string> selected_text(framework::App& app) {
  auto reader = app.try_state<platform::Accessibility>();
  if (!reader) return std::nullopt;
  return reader->selected_text();
}

std::string_view outcome_of(bool trusted, const std::optional<std::string>& text) {
  // Trust is tested first, so missing access is never reported as an empty selection. A selection
  // of blanks alone, such as " \n", counts as empty.
  if (!trusted) return "not-trusted";
  if (!text || text::trim(text::utf8_lossy(*text)).empty()) return "empty";
  return "text";
}

void spawn_capture(framework::App& app) {
  app.spawn_thread([&app] { capture_thread(app); });
}

void capture_thread(framework::App& app) {
  log::info(kTarget, "selection requested");
  const bool trusted = ax_trusted(app, true);
  const std::optional<std::string> text = trusted ? selected_text(app) : std::nullopt;
  const std::string_view outcome = outcome_of(trusted, text);
  log::info(kTarget, "selection read", {{"outcome", outcome}});
  if (outcome == "empty") {
    tell(app, "선택한 글을 찾지 못했어요. 글을 고른 뒤 다시 눌러 주세요.\n(일부 앱은 선택한 글을 내주지 않아요.)");
    return;
  }
  if (outcome == "not-trusted") {
    tell(app,
         "다른 앱에서 고른 글을 읽으려면 X 서버의 키 입력 확장(XTEST)이 필요해요.\nX11 데스크톱에서만 쓸 수 있어요.");
    return;
  }
  // The millisecond directory lets captures share one readable file name without replacing each
  // other's text.
  const fs::path file =
      app.state<state::AppState>().data_dir / "selections" / std::to_string(now_ms(app)) / fs::path(kFileName);
  if (auto written = write_text(file, *text); !written) {
    log::warn(kTarget, "selection file: " + written.error().text());
    return;
  }
  // Logs the length only; the selected text stays out of the log.
  log::info(kTarget, "selection captured", {{"chars", unicode::count_scalars(*text)}});
  launcher::open_launcher(app, files::register_paths(app.state<files::DroppedFiles>(), {file.string()}));
}

}  // namespace vantu::selection
