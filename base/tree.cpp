/*
 * Swaps a folder tree for a new one by way of two sibling paths, passing on the first failure that
 * the fill or rename callback reports.
 */
#include "base/tree.hpp"

#include <system_error>

namespace vantu::tree {

namespace fs = std::filesystem;

Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Error("cannot move " + from.string() + " to " + to.string(), Error(ec.message()));
  return {};
}

Status replace(const fs::path& target, const Fill& fill, const Rename& rename) {
  fs::path staging = target;
  staging += ".new";
  fs::path aside = target;
  aside += ".old";
  std::error_code ec;
  // Leftovers of an interrupted run must go first, since `fill` expects a path that does not exist
  // yet. Errors here are dropped; create_directories sets `ec` anew.
  fs::remove_all(staging, ec);
  fs::remove_all(aside, ec);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Error(target.parent_path().string() + ": " + ec.message());

  const auto drop_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto st = fill(staging); !st) {
    drop_staging();
    return st;
  }
  // symlink_status does not follow links, so even a dangling link counts as present and is moved
  // aside.
  const bool had_target = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
  if (had_target) {
    if (auto st = rename(target, aside); !st) {
      drop_staging();
      return st;
    }
  }
  if (auto st = rename(staging, target); !st) {
    // Put the old tree back; should that fail too, it still lies whole beside the target.
    if (had_target) (void)rename(aside, target);
    drop_staging();
    return st;
  }
  fs::remove_all(aside, ec);
  return {};
}

}  // namespace vantu::tree
