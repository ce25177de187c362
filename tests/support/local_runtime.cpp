/*
 * Changes to the config and to the version index each load, append and save under a single lock,
 * so a writer holding the same lock cannot lose an entry in between. A session goes into the
 * application's shared state first, then the stop chord is bound, then the windows are made on the
 * main thread. An error ends the sequence where it occurs and is returned, with the earlier steps
 * left in place.
 */
#include "tests/support/local_runtime.hpp"

#include <fstream>
#include <mutex>
#include <utility>

#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"

namespace vantu::testing {

namespace {

// Works byte by byte, so "A b&é" in UTF-8 becomes "A%20b%26%C3%A9".
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte such as 0xC3 could be negative as a plain char and index outside
  // kHex; here it gives 12 and 3, hence "C3".
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

Status LocalRuntime::allow(std::string kind, std::string folder_id, std::uint64_t added_at) {
  const local::Place place = local::place_of(app_);
  // Held until return, so the load and the save below form one change.
  std::lock_guard lock(place.access.lock);
  auto config = local::load_config_for_change(place.data_dir);
  if (!config) return config.error();
  config->allow.push_back(local::Allowance{std::move(kind), std::move(folder_id), added_at});
  return local::save_config(place.data_dir, *config);
}

void LocalRuntime::access(const local::AuditEntry& entry) {
  local::append_audit(app_.state<state::AppState>().data_dir, entry);
}

Result<versions::Version> LocalRuntime::save_version(const local::Folder& folder, std::string path,
                                                     std::string_view bytes, std::uint64_t saved_at,
                                                     std::string requester, std::string id) {
  const auto& data_dir = app_.state<state::AppState>().data_dir;
  // The id may be moved from here, so later lines use v.id.
  versions::Version v{id.empty() ? "r" + local::new_id() : std::move(id),
                      folder.id,
                      folder.name,
                      std::move(path),
                      saved_at,
                      bytes.size(),
                      std::move(requester)};
  std::lock_guard lock(versions::index_lock());
  auto index = versions::load_index_for_change(data_dir);
  if (!index) return index.error();
  std::filesystem::create_directories(versions::versions_dir(data_dir));
  if (auto copy = versions::copy_path(data_dir, v.id)) {
    // The stream closes at the end of this block, so its buffer is flushed before the index is
    // saved. Reusing an id truncates the earlier copy but still adds a second index entry.
    std::ofstream out(*copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return Error("cannot write the copy");
  }
  index->push_back(v);
  if (auto saved = versions::save_index(data_dir, *index); !saved) return saved.error();
  return v;
}

Status LocalRuntime::start_session(computer::Session session, Borders borders) {
  // Copied now because the session is moved away below, while each border's URL still needs the
  // name.
  const std::string app_name = session.name;
  {
    auto& use = app_.state<computer::ComputerUse>();
    std::lock_guard lock(use.mu);
    use.session = std::move(session);
  }
  // Without the plugin the chord is skipped and the session still starts.
  if (auto* shortcuts = app_.plugin<framework::plugins::GlobalShortcutPlugin>()) {
    if (auto bound = shortcuts->register_shortcut(computer::kStopChord); !bound) return bound.error();
  }
  const auto monitor = app_.primary_monitor();
  // Monitor figures are divided by this to get logical units: 3840x2160 at scale 2 gives a
  // 1920x1080 border.
  const double scale = monitor ? monitor->scale_factor : 1.0;
  for (int i = 0; i < borders.count; ++i) {
    framework::WindowOptions o;
    // The counter outlives the call, so labels don't repeat: after a session with two borders, the
    // next one starts at 3.
    o.label = std::string(computer::kBorderLabelPrefix) + std::to_string(++next_id_);
    o.url = framework::WebviewUrl::url("vantu://localhost" + std::string(computer::kBorderPath) +
                                       "?app=" + percent_encode(app_name));
    o.title = "vantu";
    o.position = borders.position.value_or(
        monitor ? framework::LogicalPosition{monitor->position.x / scale, monitor->position.y / scale}
                : framework::LogicalPosition{});
    o.size = borders.size.value_or(
        monitor ? framework::LogicalSize{monitor->size.width / scale, monitor->size.height / scale}
                : framework::LogicalSize{800, 600});
    o.focused = false;
    o.decorations = false;
    o.transparent = true;
    o.always_on_top = true;
    o.resizable = false;
    o.skip_taskbar = true;
    o.panel = framework::PanelStyle{.keep_above = true,
                                    .sticky = true,
                                    .skip_taskbar_and_pager = true,
                                    .utility_hint = false,
                                    .accept_focus = false,
                                    .click_through = true};
    Status made;
    // The lambda uses locals by reference and `made` is read right after, so this call has to wait
    // until the lambda has run.
    app_.run_on_main_sync([&] {
      auto window = app_.create_window(std::move(o));
      if (!window) made = window.error();
    });
    if (!made) return made;
  }
  return {};
}

}  // namespace vantu::testing
