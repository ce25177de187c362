/*
 * Finds files in the home folder by name, turns them into palette rows and opens previews of them.
 * find_files blocks while the search runs, then records each row's target in the Palette under its
 * id; preview later goes from such an id back to the path. The palette's generation is read before
 * and after the search, so results overtaken by a newer query are dropped.
 */
#include "src/palette/files.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/palette/panel.hpp"

namespace vantu::palette {

namespace fs = std::filesystem;

namespace {

// An unset HOME gives none, while an empty one gives an empty string, which folder_subtitle treats
// as no home.
std::optional<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

// The components of a path after normalising, without a trailing empty one.
std::vector<fs::path> components(const fs::path& path) {
  // Dropping the empty part makes "/home/ana/" and "/home/ana" equal. The work is on the text
  // alone, so symbolic links are not followed.
  std::vector<fs::path> out;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) out.push_back(part);
  return out;
}

}  // namespace

std::string file_search_term(std::string_view query) {
  std::string out;
  for (char c : query)
    if (c != '\n' && c != '\r' && c != '"' && c != '\'' && c != '*' && c != '\\') out.push_back(c);
  // Trimmed last, because removing a quote can expose a space: a quoted " x" becomes "x".
  return std::string(text::trim(out));
}

bool skipped_path(std::string_view path) {
  // The whole path is tested, including the folders above home. "my.file" passes, as only a
  // leading dot counts.
  for (const auto& part : fs::path(path)) {
    const std::string name = part.string();
    if (name.starts_with('.') || name == "node_modules" || name == "Library") return true;
  }
  return false;
}

std::optional<std::string> folder_subtitle(const fs::path& path, const std::optional<std::string>& home) {
  // The root is its own parent, so it needs the second test; a bare file name fails the first.
  if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
  const fs::path parent = path.parent_path();
  if (home && !home->empty()) {
    const auto base = components(*home);
    const auto inner = components(parent);
    // The size test comes first, since std::equal would otherwise read past a shorter inner. With
    // home "/home/ana", "/home/ana/docs/a.txt" has 4 parent components against 3, which leaves
    // "~/docs"; "/home/anabel" does not count as inside. A file directly in home gives "~/".
    if (inner.size() >= base.size() && std::equal(base.begin(), base.end(), inner.begin())) {
      fs::path rest;
      for (auto it = inner.begin() + static_cast<std::ptrdiff_t>(base.size()); it != inner.end(); ++it) rest /= *it;
      return "~/" + text::utf8_lossy(rest.string());
    }
  }
  return text::utf8_lossy(parent.string());
}

std::vector<PaletteRow> find_files(framework::App& app, std::string_view query) {
  auto palette = app.try_state<Palette>();
  auto desktop = app.try_state<Desktop>();
  if (!palette || !desktop || !desktop->file_search) return {};
  const std::uint64_t generation = palette->generation.load();

  const std::string term = file_search_term(query);
  // Counted in characters, not bytes: "한" takes three bytes but is still too short.
  if (!text::is_utf8(term) || unicode::count_scalars(term) < 2) return {};
  const auto home = home_dir();
  if (!home) return {};

  // Taken before the search starts, so the time to launch it counts towards the limit.
  const auto start = platform::FileSearch::Clock::now();
  auto run = desktop->file_search->start(term, *home);
  if (!run) {
    log::debug("vantu_desktop::palette", "file search not started: " + run.error().text());
    return {};
  }
  const auto deadline = start + kFileSearchTime;
  std::vector<std::string> kept;
  while (kept.size() < kMaxFiles) {
    // After the deadline poll takes only lines that have already arrived, and the first empty
    // answer ends the loop. Skipped paths do not count towards kMaxFiles.
    auto line = platform::FileSearch::Clock::now() < deadline ? (*run)->next(deadline) : (*run)->poll();
    if (!line) break;
    if (!skipped_path(*line)) kept.push_back(std::move(*line));
  }
  (*run)->stop();

  if (palette->generation.load() != generation) return {};

  const auto home_now = home_dir();
  std::vector<PaletteRow> rows;
  // Both locks are held for the whole loop, so a reader of the targets does not see half of the
  // rows. Code taking both must use this order.
  std::lock_guard targets(palette->targets_mu);
  std::lock_guard icons(palette->icons.paths_mu);
  for (std::size_t n = 0; n < kept.size(); ++n) {
    const fs::path path(kept[n]);
    PaletteRow row;
    row.id = "f" + std::to_string(n);
    row.title = path.has_filename() ? text::utf8_lossy(path.filename().string()) : std::string();
    row.subtitle = folder_subtitle(path, home_now);
    row.icon = icon_url(kept[n]);
    row.kind = "file";
    row.section = "files";
    row.alt = true;
    // The target keeps the path as found, while the title may have had invalid UTF-8 replaced, so
    // a file has to be opened by the target.
    row.target = target::File{kept[n]};
    palette->icons.paths.insert(kept[n]);
    // Ids start at "f0" in each search, so a new row takes over the id of an older one.
    palette->targets.insert_or_assign(row.id, row.target);
    rows.push_back(std::move(row));
  }
  return rows;
}

json::Value files_command(framework::App& app, std::string_view query) {
  // Without application state the setting cannot be read, and the search runs.
  if (auto state = app.try_state<state::AppState>(); state && !state::settings_snapshot(*state).gadget.palette.files)
    return json::Value::array();
  return ser_palette_rows(find_files(app, query));
}

Status quick_look(framework::App& app, const std::string& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // A missing file and one whose status cannot be read give the same message.
  if (ec || !fs::exists(path, ec)) return Error("파일이 없어요");
  auto desktop = app.try_state<Desktop>();
  if (!desktop || !desktop->quick_look) return Error("no previewer");
  // The previewer may take a moment to answer; the caller does not wait for it.
  app.spawn_blocking([previewer = desktop->quick_look, path] {
    // quick_look has already returned success by now, so a failure can only be logged. The path is
    // captured by copy because the task may outlive the caller's string.
    if (auto shown = previewer->preview(path); !shown)
      log::warn("vantu_desktop::palette", "preview failed: " + shown.error().text(), {{"path", path}});
  });
  return {};
}

Status preview(framework::App& app, std::string_view id) {
  auto palette = app.try_state<Palette>();
  if (!palette) return stale_results_error();
  // An id that no longer resolves gets the same answer as a missing palette.
  auto target = resolve_id(*palette, id);
  if (!target) return stale_results_error();
  const auto* file = std::get_if<target::File>(&*target);
  if (file == nullptr) return Error("훑어볼 수 있는 건 파일이에요");
  return quick_look(app, file->path);
}

}  // namespace vantu::palette
