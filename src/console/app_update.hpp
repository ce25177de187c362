#pragma once
// The application's self-update as start-up sees it: the probation record of a freshly installed update and
// what is done with it. Checking, downloading and installing belong to the updater and are switched off in
// this build (no update public key is compiled in).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::app_update {

// The self-update's state: the downloaded update, the last error and whether a check or install runs.
// Starts with no downloaded update, no last error, idle.
struct AppUpdate {
  std::mutex mu;
};

// Whether this build may update itself: only with a public key compiled in, and there is none.
inline constexpr bool kEnabled = false;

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

// Copies a whole application tree from source to destination, replacing what is there. Tests put a fake in
// its place through the managed record Copier.
using CopyFn = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;
Status ditto(const std::filesystem::path& from, const std::filesystem::path& to);

struct Copier {
  CopyFn copy = ditto;
};

// After 60 s on the application's scheduler: "app update healthy — backup removed" and clear_pending.
void confirm_healthy(framework::App& app);
inline constexpr std::chrono::seconds kProbationConfirm{60};

// The probation step of start-up for the running version. Answers true when the application was asked to
// restart (after a roll-back); the caller then does nothing more.
bool check_probation(framework::App& app, const std::filesystem::path& data_dir, std::string_view running_version);

}  // namespace vantu::app_update
