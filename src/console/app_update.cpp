#include "src/console/app_update.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "src/app/state.hpp"

namespace vantu::app_update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::app_update";

// The roll-back copies over the application only from the backup folder that the installer fills; a record
// pointing anywhere else is not acted on.
Status check_backup_path(const fs::path& data_dir, const std::string& backup) {
  fs::path p = fs::path(backup).lexically_normal();
  fs::path root = backup_dir(data_dir).lexically_normal();
  auto rel = p.lexically_relative(root);
  if (!p.is_absolute() || rel.empty() || *rel.begin() == ".." || rel == ".")
    return Error("the backup " + backup + " is not inside " + root.string());
  return {};
}

}  // namespace

fs::path pending_path(const fs::path& data_dir) { return data_dir / "app-update" / "pending.json"; }
fs::path backup_dir(const fs::path& data_dir) { return data_dir / "app-update" / "backup"; }
fs::path rejected_path(const fs::path& data_dir) { return data_dir / "app-update" / "rejected"; }

Result<Pending> read_pending(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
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
  auto bytes = atomic_file::read(pending_path(data_dir));
  if (!bytes) return std::nullopt;
  auto p = read_pending(*bytes);
  if (!p) return std::nullopt;
  return std::move(*p);
}

Status write_pending(const Pending& p, const fs::path& data_dir) {
  json::Value v = {{"version", p.version},
                   {"previousVersion", p.previous_version},
                   {"bundle", p.bundle},
                   {"backup", p.backup},
                   {"attempts", p.attempts}};
  std::error_code ec;
  fs::create_directories(pending_path(data_dir).parent_path(), ec);
  return atomic_file::write(pending_path(data_dir), json::dump_pretty(v));
}

void clear_pending(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(pending_path(data_dir), ec);
  fs::remove_all(backup_dir(data_dir), ec);
}

void mark_rejected(const fs::path& data_dir, std::string_view version) {
  std::error_code ec;
  fs::create_directories(rejected_path(data_dir).parent_path(), ec);
  if (auto st = atomic_file::write(rejected_path(data_dir), version); !st)
    log::warn(kTarget, "could not mark the update rejected: " + st.error().text());
}

Status ditto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return Error("ditto 실패 (" + from.string() + " 없음)");
  // Copied beside the target first, so a copy that fails half-way leaves the installed application as it was.
  fs::path staging = to;
  staging += ".rollback";
  fs::remove_all(staging, ec);
  fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return Error("ditto 실패", Error(ec.message()));
  }
  fs::remove_all(to, ec);
  if (!ec) fs::rename(staging, to, ec);
  if (ec) return Error("ditto 실패", Error(ec.message()));
  return {};
}

void confirm_healthy(framework::App& app) {
  app.after(kProbationConfirm, [&app] {
    const auto& state = app.state<state::AppState>();
    log::info(kTarget, "app update healthy — backup removed", {{"version", app.context().version}});
    clear_pending(state.data_dir);
  });
}

bool check_probation(framework::App& app, const fs::path& data_dir, std::string_view running_version) {
  auto pending = load_pending(data_dir);
  if (!pending) return false;
  if (pending->version != running_version) {
    clear_pending(data_dir);
    return false;
  }
  const std::uint64_t n = std::uint64_t{pending->attempts} + 1;
  if (n > 3) {
    log::warn(kTarget, "app update failed to start — rolling back",
              {{"failed", pending->version}, {"restore", pending->previous_version}});
    Status copied = check_backup_path(data_dir, pending->backup);
    if (copied) {
      auto copier = app.try_state<Copier>();
      copied = copier ? copier->copy(pending->backup, pending->bundle) : ditto(pending->backup, pending->bundle);
    }
    if (!copied) {
      log::error(kTarget, "rollback failed: " + copied.error().text());
      return false;
    }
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
  confirm_healthy(app);
  return false;
}

}  // namespace vantu::app_update
