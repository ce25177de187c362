/*
 * Finds, downloads and installs new versions of the application, and puts the old one back when a
 * new one keeps failing to start. check_and_download leaves a package in AppUpdate::ready;
 * install_ready takes it out, backs up the running bundle, writes the pending record and only then
 * installs. On later starts check_probation counts attempts in that record until confirm_healthy's
 * timer deletes it or the fourth counted start rolls back. Backup, record and rejected version lie
 * under app-update in the data folder, which is how this state outlives a restart.
 */
#include "src/console/app_update.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/semver.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"
#include "src/config/url.hpp"
#include "src/console/updater.hpp"
#include "src/console/windows.hpp"

namespace vantu::app_update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::app_update";

// The roll-back copies over the application only from the backup folder that the installer fills; a record
// pointing anywhere else is not acted on.
Status check_backup_path(const fs::path& data_dir, const std::string& backup) {
  // Both paths are normalized first, since "backup/a/../../x" would otherwise give a relative path
  // starting with "a" and pass. With root "/d/app-update/backup", "/d/app-update/backup/V.app"
  // gives "V.app" and is accepted, "/d/app-update/x" gives "../x" and is refused, and the root
  // itself gives "." and is refused. The empty test must stay ahead of rel.begin(), which cannot
  // be dereferenced on an empty path.
  fs::path p = fs::path(backup).lexically_normal();
  fs::path root = backup_dir(data_dir).lexically_normal();
  auto rel = p.lexically_relative(root);
  if (!p.is_absolute() || rel.empty() || *rel.begin() == ".." || rel == ".")
    return Error("the backup " + backup + " is not inside " + root.string());
  return {};
}

// Null when the updater plugin is not registered, so callers test it before use.
framework::plugins::Updater* updater_of(framework::App& app) {
  auto* plugin = app.plugin<framework::plugins::UpdaterPlugin>();
  return plugin != nullptr ? &plugin->updater() : nullptr;
}

// The running application, as the updater finds it.
Result<fs::path> running_bundle(framework::App& app) {
  auto* updater = updater_of(app);
  if (updater == nullptr) return Error("no updater");
  return updater->bundle();
}

// A roll-back writes over the running application only, from the backup folder only.
Status check_rollback(framework::App& app, const fs::path& data_dir, const Pending& pending) {
  if (auto st = check_backup_path(data_dir, pending.backup); !st) return st;
  auto running = running_bundle(app);
  if (!running) return running.error();
  std::error_code ec;
  // Both sides are resolved through symbolic links, so two spellings of the same place compare
  // equal.
  if (fs::weakly_canonical(pending.bundle, ec) != fs::weakly_canonical(*running, ec))
    return Error("the bundle " + pending.bundle + " is not the running application " + running->string());
  // Nothing is replaced by a copy whose program would not start: later starts would all fail.
  const fs::path program = fs::path(pending.backup) / updater_of(app)->program_in_bundle();
  // symlink_status does not follow links, so a program that is itself a symbolic link is refused
  // as not a regular file.
  const auto status = fs::symlink_status(program, ec);
  if (ec || status.type() == fs::file_type::not_found) return Error("the backup has no program " + program.string());
  if (status.type() != fs::file_type::regular)
    return Error("the backup's program " + program.string() + " is not a file");
  if (::access(program.c_str(), X_OK) != 0) return Error("the backup's program " + program.string() + " cannot be run");
  return {};
}

// A roll-back that could not apply would fail the same way at every start: its record goes aside, once.
void set_pending_aside(const fs::path& data_dir) {
  const fs::path pending = pending_path(data_dir);
  // Gives "pending.json.failed" beside the record, a name load_pending does not read. If the
  // rename fails the record is deleted instead, so either way the next start should find none.
  fs::path aside = pending;
  aside += ".failed";
  std::error_code ec;
  fs::rename(pending, aside, ec);
  if (ec) fs::remove(pending, ec);
  log::info(kTarget, "app update record set aside", {{"path", aside.string()}});
}

// A Copier registered as app state takes the place of ditto for both the backup and the roll-back.
CopyFn copier_of(framework::App& app) {
  auto copier = app.try_state<Copier>();
  return copier ? copier->copy : CopyFn(ditto);
}

// The version rolled back last, as the rejected file holds it (trimmed); none when it cannot be read.
std::optional<std::string> rejected_version(const fs::path& data_dir) {
  // Reads at most 4096 bytes. A missing, unreadable or non-UTF-8 file gives none, which equals no
  // version, so nothing is skipped on its account.
  auto bytes = atomic_file::read_stored(rejected_path(data_dir), 4096);
  if (!bytes || !*bytes || !text::is_utf8(**bytes)) return std::nullopt;
  return std::string(text::trim(**bytes));
}

// What the check does with the switch on; its outcome goes to the record afterwards.
Result<std::optional<std::string>> check_with_updater(framework::App& app, const std::string& where) {
  auto* updater = updater_of(app);
  if (updater == nullptr) return Error("no updater");
  auto& state = app.state<state::AppState>();
  const framework::plugins::Fetch fetch = [&state](const std::string& url) {
    return updater::fetch_bytes(state.http, url);
  };
  // is_update is handed over as the test for whether a release counts as new, so the updater
  // follows the rule defined below.
  auto release = updater->check(fetch, where, config::kVersionText, is_update);
  if (!release) return release.error();
  if (!*release) return std::optional<std::string>();
  const std::string version = (*release)->version;
  // Tested before the download, so a version that was rolled back costs no transfer. The caller
  // sees the same empty result as when there is no update.
  if (rejected_version(state.data_dir) == version) {
    log::info(kTarget, "app update skipped — rolled back before", {{"version", version}});
    return std::optional<std::string>();
  }
  log::info(kTarget, "app update found — downloading", {{"version", version}});
  auto package = updater->download(fetch, **release);
  if (!package) return package.error();
  auto& record = app.state<AppUpdate>();
  {
    // The lock is taken only after the download has finished, so status() is not held up by the
    // transfer. A package already waiting is replaced.
    std::lock_guard lock(record.ready_mu);
    record.ready = AppUpdate::Ready{std::move(**release), std::move(*package)};
  }
  return std::optional<std::string>(version);
}

}  // namespace

json::Value to_json(const AppUpdateStatus& st) {
  json::Value out = json::Value::object();
  out["enabled"] = st.enabled;
  out["currentVersion"] = st.current_version;
  out["readyVersion"] = json::or_null(st.ready_version);
  out["checking"] = st.checking;
  out["lastError"] = json::or_null(st.last_error);
  return out;
}

// Can be called before AppUpdate is registered, and then reports just the running version over the
// defaults. The two mutexes are taken one after the other, never nested, so the fields may come
// from slightly different moments.
AppUpdateStatus status(framework::App& app) {
  AppUpdateStatus out;
  out.current_version = std::string(config::kVersionText);
  auto record = app.try_state<AppUpdate>();
  if (!record) return out;
  {
    std::lock_guard lock(record->ready_mu);
    if (record->ready) out.ready_version = record->ready->release.version;
  }
  {
    std::lock_guard lock(record->error_mu);
    out.last_error = record->last_error;
  }
  out.checking = record->checking.load();
  return out;
}

// The environment variable wins over the setting, and the setting over the default. Each is
// trimmed before the emptiness test, so a variable holding only spaces falls through to the
// setting. The parse serves as a check only: the trimmed text is what is returned.
Result<std::string> endpoint(const state::Settings& settings) {
  std::string chosen;
  if (const char* env = std::getenv("VANTU_APP_UPDATE_URL"); env != nullptr && text::is_utf8(env))
    chosen = text::trim(env);
  if (chosen.empty() && settings.app_update_url) chosen = text::trim(*settings.app_update_url);
  if (chosen.empty()) chosen = kDefaultEndpoint;
  if (auto parsed = config::parse_url(chosen); !parsed)
    return Error("앱 업데이트 주소가 올바르지 않아요: " + chosen, parsed.error());
  return chosen;
}

// Any difference counts, not just a higher number: from "1.2.0" both "1.3.0" and "1.1.0" are
// updates, and so is "1.2.0+2" from "1.2.0+1". If either text does not parse, the two are compared
// as plain strings.
bool is_update(std::string_view current, std::string_view release) {
  auto a = semver::parse(current);
  auto b = semver::parse(release);
  if (!a || !b) return current != release;
  return a->major != b->major || a->minor != b->minor || a->patch != b->patch || a->pre != b->pre ||
         a->build != b->build;
}

Result<std::optional<std::string>> check_and_download(framework::App& app) {
  if (!kEnabled) return std::optional<std::string>();
  auto& record = app.state<AppUpdate>();
  record.checking.exchange(true);
  auto where = endpoint(state::settings_snapshot(app.state<state::AppState>()));
  // A bad address becomes the result without any request, and so reaches last_error the same way
  // as a failed check.
  auto result = where ? check_with_updater(app, *where) : Result<std::optional<std::string>>(where.error());
  record.checking.exchange(false);
  {
    std::lock_guard lock(record.error_mu);
    // A check that succeeds clears the previous error, also when it finds no update.
    record.last_error = result ? std::nullopt : std::optional<std::string>(result.error().text());
  }
  if (result && *result) {
    const std::string version = **result;
    log::info(kTarget, "app update ready", {{"version", version}});
    // The version is captured by value because this function may have returned by the time the
    // main thread runs the action.
    app.run_on_main([&app, version] { windows::send_console_action(app, windows::action::AppUpdateReady{version}); });
  }
  return result;
}

Result<bool> install_ready(framework::App& app) {
  auto record = app.try_state<AppUpdate>();
  if (!record) return false;
  std::optional<AppUpdate::Ready> ready;
  {
    std::lock_guard lock(record->ready_mu);
    // Swapping under the lock hands the package to one caller only; a second call finds none and
    // returns false. Failures further down do not put it back, so another attempt needs a new
    // download.
    ready.swap(record->ready);
  }
  if (!ready) return false;
  auto* updater = updater_of(app);
  if (updater == nullptr) return Error("no updater");
  auto bundle = updater->bundle();
  if (!bundle) return bundle.error();
  const fs::path data_dir = app.state<state::AppState>().data_dir;
  const fs::path backup = backup_dir(data_dir) / bundle->filename();
  // The copy keeps the program's own modes; its folder keeps it to this user.
  if (auto made = atomic_file::make_private_dir(backup_dir(data_dir)); !made)
    return Error("지금 앱을 백업하지 못했어요", made.error());
  // The backup must be complete before the record names it, and the record must be stored before
  // the bundle is replaced; otherwise a new version that fails to start would have nothing to
  // return to.
  if (auto copied = copier_of(app)(*bundle, backup); !copied)
    return Error("지금 앱을 백업하지 못했어요", copied.error());
  const Pending pending{ready->release.version, std::string(config::kVersionText), bundle->string(), backup.string(),
                        0};
  if (auto st = write_pending(pending, data_dir); !st) return st.error();
  // If this fails the record stays behind. The next start still runs the old version, which
  // differs from the recorded one, so check_probation clears it.
  if (auto st = updater->install(ready->release, ready->package); !st) return st.error();
  log::info(kTarget, "app update installed", {{"version", ready->release.version}});
  return true;
}

Status apply_and_restart(framework::App& app) {
  auto installed = install_ready(app);
  if (!installed) return installed.error();
  if (!*installed) return Error("받아 둔 업데이트가 없어요");
  app.restart();
  return {};
}

fs::path pending_path(const fs::path& data_dir) { return data_dir / "app-update" / "pending.json"; }
fs::path backup_dir(const fs::path& data_dir) { return data_dir / "app-update" / "backup"; }
fs::path rejected_path(const fs::path& data_dir) { return data_dir / "app-update" / "rejected"; }

Result<Pending> read_pending(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  // All five keys are required, so a record lacking one is an error here and no record at all for
  // load_pending.
  json::ObjectReader r(json::Node(*doc), "struct Pending");
  Pending p;
  r.required("version", p.version, json::as_string)
      .required("previousVersion", p.previous_version, json::as_string)
      .required("bundle", p.bundle, json::as_string)
      .required("backup", p.backup, json::as_string)
      .required("attempts", p.attempts, json::as_int<std::uint32_t>);
  return r.finish(std::move(p));
}

std::optional<Pending> load_pending(const fs::path& data_dir) {
  return atomic_file::load_record(pending_path(data_dir), atomic_file::kRecordLimit,
                                  [](std::string_view bytes) { return read_pending(bytes); });
}

Status write_pending(const Pending& p, const fs::path& data_dir) {
  json::Value v = {{"version", p.version},
                   {"previousVersion", p.previous_version},
                   {"bundle", p.bundle},
                   {"backup", p.backup},
                   {"attempts", p.attempts}};
  std::error_code ec;
  atomic_file::make_private_dir(pending_path(data_dir).parent_path(), ec);
  // The folder's error code is not looked at; the returned status is that of the write alone.
  return atomic_file::write(pending_path(data_dir), json::dump_pretty(v));
}

// Removes the backup along with the record, so it may run only once the backup is no longer
// needed. The rejected version is kept.
void clear_pending(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(pending_path(data_dir), ec);
  fs::remove_all(backup_dir(data_dir), ec);
}

void mark_rejected(const fs::path& data_dir, std::string_view version) {
  std::error_code ec;
  atomic_file::make_private_dir(rejected_path(data_dir).parent_path(), ec);
  if (auto st = atomic_file::write(rejected_path(data_dir), version); !st)
    log::warn(kTarget, "could not mark the update rejected: " + st.error().text());
}

Status ditto(const fs::path& from, const fs::path& to) { return ditto_with(from, to, tree::rename_path); }

// The copy goes into the staging path that tree::replace supplies, not straight onto the target,
// and a copy error is passed back through it. copy_symlinks keeps links inside a bundle as links
// instead of duplicating what they point to.
Status ditto_with(const fs::path& from, const fs::path& to, const tree::Rename& rename) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return Error("복사 실패 (" + from.string() + " 없음)");
  const auto copy = [&from](const fs::path& staging) -> Status {
    std::error_code copy_ec;
    fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copy_ec);
    if (copy_ec) return Error(copy_ec.message());
    return {};
  };
  if (auto st = tree::replace(to, copy, rename); !st) return st.error().context("복사 실패");
  return {};
}

void confirm_healthy(framework::App& app) {
  // A start that ends before this timer fires keeps its count in the record.
  app.after(kProbationConfirm, [&app] {
    const auto& state = app.state<state::AppState>();
    log::info(kTarget, "app update healthy — backup removed", {{"version", app.context().version}});
    clear_pending(state.data_dir);
  });
}

// Returns true only when the old version has been copied back and a restart requested. A failed
// roll-back returns false, and the start goes on with the version already running.
bool check_probation(framework::App& app, const fs::path& data_dir, std::string_view running_version) {
  auto pending = load_pending(data_dir);
  if (!pending) return false;
  // Another version is running than the one installed, so there is nothing left to observe and the
  // record and backup go.
  if (pending->version != running_version) {
    clear_pending(data_dir);
    return false;
  }
  // Widened before adding, so a stored 4294967295 becomes 4294967296 and not 0. A fresh record
  // holds 0: three starts store 1, 2 and 3, and the next makes n 4 and rolls back.
  const std::uint64_t n = std::uint64_t{pending->attempts} + 1;
  if (n > 3) {
    log::warn(kTarget, "app update failed to start — rolling back",
              {{"failed", pending->version}, {"restore", pending->previous_version}});
    Status copied = check_rollback(app, data_dir, *pending);
    if (copied) copied = copier_of(app)(pending->backup, pending->bundle);
    if (!copied) {
      log::error(kTarget, "rollback failed: " + copied.error().text());
      set_pending_aside(data_dir);
      return false;
    }
    // Comes after the copy, because it deletes the backup the copy reads from. The version is
    // marked rejected before the restart, so that later checks skip it.
    clear_pending(data_dir);
    mark_rejected(data_dir, pending->version);
    app.restart();
    return true;
  }
  pending->attempts = static_cast<std::uint32_t>(n);
  // A count that cannot be stored would never reach the roll-back, so the failure is worth a line.
  if (auto st = write_pending(*pending, data_dir); !st)
    log::warn(kTarget, "app update probation count not saved: " + st.error().text());
  log::info(kTarget, "app update on probation", {{"version", running_version}, {"attempts", n}});
  // The count is written before the timer is set, so a crash in between still counts as an
  // attempt.
  confirm_healthy(app);
  return false;
}

}  // namespace vantu::app_update
