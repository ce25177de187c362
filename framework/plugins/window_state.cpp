#include "framework/plugins/window_state.hpp"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/atomic_file.hpp"

namespace vantu::framework::plugins {

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
constexpr std::string_view kTarget = "vantu_desktop::window_state";

template <class T>
std::optional<T> integer(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(v);
}

std::optional<bool> boolean(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// One label's record; a record with a missing or mistyped field is dropped as a whole.
std::optional<SavedWindowState> parse_state(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  auto x = integer<std::int32_t>(o, "x");
  auto y = integer<std::int32_t>(o, "y");
  auto w = integer<std::uint32_t>(o, "width");
  auto h = integer<std::uint32_t>(o, "height");
  auto max = boolean(o, "maximized");
  auto vis = boolean(o, "visible");
  auto dec = boolean(o, "decorated");
  auto full = boolean(o, "fullscreen");
  if (!x || !y || !w || !h || !max || !vis || !dec || !full) return std::nullopt;
  return SavedWindowState{*x, *y, *w, *h, *max, *vis, *dec, *full};
}
}  // namespace

WindowStateStore::WindowStateStore(WindowStateOptions options) : options_(std::move(options)) {
  if (options_.file.empty()) options_.file = paths::config_dir() / kWindowStateFileName;
}

bool WindowStateStore::tracks(std::string_view label) const {
  if (options_.denylist.contains(label)) return false;
  return !options_.keep || options_.keep(label);
}

Status WindowStateStore::load() {
  std::error_code ec;
  if (!fs::exists(options_.file, ec)) return {};
  std::ifstream in(options_.file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json j;
  std::string problem;
  if (!in) {
    problem = "cannot read the file";
  } else {
    try {
      j = Json::parse(text.str());
      if (!j.is_object()) problem = "not a JSON object";
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!problem.empty()) {
    const fs::path aside = options_.file.string() + ".invalid";
    if (!fs::exists(aside, ec)) fs::copy_file(options_.file, aside, ec);
    log::warn(kTarget, "window state file unreadable — kept aside", {{"error", problem}});
    return Error("window state: " + problem);
  }
  std::map<std::string, SavedWindowState, std::less<>> states;
  for (const auto& [label, value] : j.items()) {
    if (!tracks(label)) continue;
    if (auto s = parse_state(value)) states.emplace(label, *s);
  }
  std::lock_guard lock(mu_);
  states_ = std::move(states);
  return {};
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
  if (it != states_.end() && it->second == state) return false;
  states_.insert_or_assign(std::string(label), state);
  return true;
}

Status WindowStateStore::save() const {
  std::lock_guard save_lock(save_mu_);
  Json j = Json::object();
  {
    std::lock_guard lock(mu_);
    for (const auto& [label, s] : states_) {
      j[label] = Json{{"width", s.width},         {"height", s.height},   {"x", s.x},
                      {"y", s.y},                 {"maximized", s.maximized}, {"visible", s.visible},
                      {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.file.parent_path(), ec);
  if (ec) return Error("cannot create " + options_.file.parent_path().string() + ": " + ec.message());
  return atomic_file::write(options_.file, j.dump(2) + "\n", {.mode = std::filesystem::perms(0600)});
}

}  // namespace vantu::framework::plugins
