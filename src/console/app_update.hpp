#pragma once
// The application's self-update: the switch (a public key compiled in), the check and download of a release,
// its install on exit or on request, and the probation of a freshly installed version with its roll-back. The
// updater plugin does the fetching, verifying and replacing; this module decides when and keeps the records.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/tree.hpp"
#include "framework/plugins/updater.hpp"
#include "src/config/app_config.hpp"

namespace vantu::framework {
class App;
}
namespace vantu::state {
struct Settings;
}

namespace vantu::app_update {

// Whether this build may update itself: only with a public key compiled in.
inline constexpr bool kEnabled = !config::kUpdatePublicKey.empty();

// The self-update's state. The two mutexes are never held together nor across a wait.
struct AppUpdate {
  struct Ready {
    framework::plugins::Release release;
    std::vector<std::uint8_t> package;
  };
  std::mutex ready_mu;
  std::optional<Ready> ready;  // downloaded and verified, waiting to be installed
  std::mutex error_mu;
  std::optional<std::string> last_error;  // of the last check that failed; none after one that did not
  std::atomic<bool> checking{false};
};

struct AppUpdateStatus {
  bool enabled = kEnabled;
  std::string current_version;
  std::optional<std::string> ready_version;
  bool checking = false;
  std::optional<std::string> last_error;
};
// {"enabled", "currentVersion", "readyVersion", "checking", "lastError"}, every key always written.
json::Value to_json(const AppUpdateStatus& status);
AppUpdateStatus status(framework::App& app);

// Where releases are asked for: the first of VANTU_APP_UPDATE_URL, appUpdateUrl and the default that is not
// blank. The chosen value must parse as a URL; a value that does not is an error, never passed over.
inline constexpr std::string_view kDefaultEndpoint =
    "https://download.vantu.io/updates/mac/{{target}}-{{arch}}/{{current_version}}";
Result<std::string> endpoint(const state::Settings& settings);

// A release counts as an update when its version differs from the running one in any part, a lower one too.
bool is_update(std::string_view current, std::string_view release);

// Switched off: none at once, no request, the record untouched. Switched on: asks the endpoint, skips the
// version rolled back last, downloads and keeps the release ready, tells the console; answers the version made
// ready, none, or the error (kept as the last error). Blocks: call it on the blocking pool.
Result<std::optional<std::string>> check_and_download(framework::App& app);

// Takes the ready update, backs the running application up, writes pending.json and installs; false when none
// was ready. The ready update is gone after this whatever happens.
Result<bool> install_ready(framework::App& app);
// install_ready, then a restart; "받아 둔 업데이트가 없어요" when nothing was ready.
Status apply_and_restart(framework::App& app);

// app-update/pending.json: written by the installer before it replaces the application.
struct Pending {
  std::string version;           // installed
  std::string previous_version;  // replaced
  std::string bundle;            // path of the installed application
  std::string backup;            // path of the copy of the previous one
  std::uint32_t attempts = 0;    // starts of the new version begun so far
  friend bool operator==(const Pending&, const Pending&) = default;
};

std::filesystem::path pending_path(const std::filesystem::path& data_dir);
std::filesystem::path backup_dir(const std::filesystem::path& data_dir);
std::filesystem::path rejected_path(const std::filesystem::path& data_dir);

// All five keys required, unknown keys skipped.
Result<Pending> read_pending(std::string_view bytes);
// Missing, unreadable or invalid: none.
std::optional<Pending> load_pending(const std::filesystem::path& data_dir);
// Pretty-printed, written whole through a temporary file and a rename.
Status write_pending(const Pending& pending, const std::filesystem::path& data_dir);
// Deletes pending.json and the backup folder; errors are ignored.
void clear_pending(const std::filesystem::path& data_dir);
// Remembers a version that must never be offered again.
void mark_rejected(const std::filesystem::path& data_dir, std::string_view version);

// Copies a whole application tree from source to destination, links kept, replacing what is there: the copy
// is made beside the destination and swapped in by renames, so a failure leaves the destination as it was.
// Tests put a fake in its place through the managed record Copier.
using CopyFn = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;
Status ditto(const std::filesystem::path& from, const std::filesystem::path& to);
// ditto with the renames of the swap given (tests make one fail).
Status ditto_with(const std::filesystem::path& from, const std::filesystem::path& to, const tree::Rename& rename);

struct Copier {
  CopyFn copy = ditto;
};

// After 60 s on the application's scheduler: "app update healthy — backup removed" and clear_pending.
void confirm_healthy(framework::App& app);
inline constexpr std::chrono::seconds kProbationConfirm{60};

// The probation step of start-up for the running version. Answers true when the application was asked to
// restart (after a roll-back); the caller then does nothing more. A roll-back copies only from the backup folder
// onto the running application; a record naming anything else is refused.
bool check_probation(framework::App& app, const std::filesystem::path& data_dir, std::string_view running_version);

}  // namespace vantu::app_update
