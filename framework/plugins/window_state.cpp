/*
 * Keeps window states in a map in memory and moves them to and from a JSON file. load fills the
 * map, record and restore work on it, and save writes it out whole; recorded changes reach the
 * disk only through save. mu_ guards the map and is held briefly, while save_mu_ covers file
 * writing and the unreadable_ flag; save takes save_mu_ first and mu_ inside it, and that order
 * must stay. A file that failed to load is copied aside before save may replace it.
 */
#include "framework/plugins/window_state.hpp"

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"

namespace vantu::framework::plugins {

namespace {
namespace fs = std::filesystem;
using Json = json::Value;
constexpr std::string_view kTarget = "vantu_desktop::window_state";

// One label's record; a record with a missing, mistyped or repeated field is dropped as a whole.
std::optional<SavedWindowState> read_state(json::Node node) {
  if (!node->is_object()) return std::nullopt;
  json::ObjectReader r(node, "struct WindowState");
  SavedWindowState s;
  r.required("x", s.x, json::as_int<std::int32_t>)
      .required("y", s.y, json::as_int<std::int32_t>)
      .required("width", s.width, json::as_int<std::uint32_t>)
      .required("height", s.height, json::as_int<std::uint32_t>)
      .required("maximized", s.maximized, json::as_bool)
      .required("visible", s.visible, json::as_bool)
      .required("decorated", s.decorated, json::as_bool)
      .required("fullscreen", s.fullscreen, json::as_bool);
  auto out = r.finish(s);
  if (!out) return std::nullopt;
  return *out;
}

using StateMap = std::map<std::string, SavedWindowState, std::less<>>;

// The file through the base JSON reader: the whole file must read, then each tracked label's record on its own.
Result<StateMap> read_file(const WindowStateStore& store) {
  auto bytes = atomic_file::read(store.file());
  if (!bytes) return bytes.error();
  auto doc = json::parse_document(*bytes);
  if (!doc) return doc.error();
  if (!doc->root().is_object()) return json::invalid_type(doc->root(), "a map");
  StateMap states;
  for (const auto& [label, value] : doc->root().items()) {
    // An untracked label is left out of the map, so the next save removes it from the file.
    if (!store.tracks(label)) continue;
    // One bad record costs only its own window: it is skipped and the others still load.
    if (auto s = read_state(json::Node(value, &*doc))) states.emplace(label, *s);
  }
  return states;
}

// Appends to the full name: .window-state.json becomes .window-state.json.invalid in the same
// folder.
fs::path aside_path(const fs::path& file) { return file.string() + ".invalid"; }
}  // namespace

WindowStateStore::WindowStateStore(WindowStateOptions options) : options_(std::move(options)) {
  if (options_.file.empty()) options_.file = paths::config_dir() / kWindowStateFileName;
}

bool WindowStateStore::tracks(std::string_view label) const {
  // The deny list wins: keep is not asked about a label on it.
  if (options_.denylist.contains(label)) return false;
  return !options_.keep || options_.keep(label);
}

Status WindowStateStore::load() {
  std::error_code ec;
  if (!fs::exists(options_.file, ec)) return {};
  auto states = read_file(*this);
  if (!states) {
    const std::string problem = states.error().text();
    // The map stays as it was. The flag is raised under save_mu_ so that a save on another thread
    // cannot slip in between marking the file and copying it.
    std::lock_guard save_lock(save_mu_);
    unreadable_ = true;
    const auto kept = keep_unreadable_file();
    if (!kept)
      log::warn(kTarget, "window state file unreadable — not kept aside",
                {{"error", problem}, {"reason", kept.error().text()}});
    else if (*kept)
      log::warn(kTarget, "window state file unreadable — kept aside",
                {{"error", problem}, {"path", aside_path(options_.file).string()}});
    else log::warn(kTarget, "window state file unreadable", {{"error", problem}});
    return Error("window state: " + problem);
  }
  std::lock_guard lock(mu_);
  states_ = std::move(*states);
  return {};
}

// Under save_mu_. Copies the unreadable file aside, the latest replacing an older copy; answers whether there was
// a file to copy. Until the copy is made, saves refuse to write over the unreadable file.
Result<bool> WindowStateStore::keep_unreadable_file() const {
  if (!unreadable_) return false;
  std::error_code ec;
  // The link itself is examined, so a link with a missing target still counts as a file to keep.
  // When nothing is there, the flag drops.
  if (!fs::exists(fs::symlink_status(options_.file, ec))) {
    unreadable_ = false;
    return false;
  }
  auto bytes = atomic_file::read(options_.file);
  if (!bytes) return bytes.error();
  if (auto st = atomic_file::write(aside_path(options_.file), *bytes, {.mode = fs::perms(0600)}); !st)
    return st.error();
  // Cleared only after the copy is written; the error returns above leave it set, so the next save
  // tries again.
  unreadable_ = false;
  return true;
}

std::optional<SavedWindowState> WindowStateStore::restore(std::string_view label) const {
  if (!tracks(label)) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

bool WindowStateStore::record(std::string_view label, const SavedWindowState& state) {
  if (!tracks(label)) return false;
  std::lock_guard lock(mu_);
  auto it = states_.find(label);
  // An equal state answers false, so a caller can skip a needless save.
  if (it != states_.end() && it->second == state) return false;
  states_.insert_or_assign(std::string(label), state);
  return true;
}

Status WindowStateStore::save() const {
  std::lock_guard save_lock(save_mu_);
  // Starts as an object so that an empty store writes {}, which read_file accepts.
  Json j = Json::object();
  {
    // mu_ is released before the disk work, so record and restore do not wait for it.
    std::lock_guard lock(mu_);
    for (const auto& [label, s] : states_) {
      j[label] = Json{{"width", s.width},
                      {"height", s.height},
                      {"x", s.x},
                      {"y", s.y},
                      {"maximized", s.maximized},
                      {"visible", s.visible},
                      {"decorated", s.decorated},
                      {"fullscreen", s.fullscreen}};
    }
  }
  // Must come before the write below, which would destroy the unreadable content.
  const auto kept = keep_unreadable_file();
  if (!kept) return Error("the unreadable window state file could not be kept aside", kept.error());
  if (*kept)
    log::warn(kTarget, "unreadable window state file kept aside before saving",
              {{"path", aside_path(options_.file).string()}});
  std::error_code ec;
  atomic_file::make_private_dir(options_.file.parent_path(), ec);
  if (ec) return Error("cannot create " + options_.file.parent_path().string() + ": " + ec.message());
  return atomic_file::write(options_.file, j.dump(2) + "\n", {.mode = std::filesystem::perms(0600)});
}

}  // namespace vantu::framework::plugins
