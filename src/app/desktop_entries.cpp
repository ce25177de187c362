/*
 * Turns desktop entry files into lists of entries and searches them. A scan walks the folders in
 * order of importance and parses a file only if its id is new; rescan keeps the result, with its
 * folders and time, in one record for the whole process. shared hands that list out until it is
 * too old or the folders change. Lists are immutable and held by shared pointer, so a caller may
 * go on reading an old one after a newer has replaced it.
 */
#include "src/app/desktop_entries.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/text.hpp"

namespace vantu::desktop_entries {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntryBytes = 256 * 1024;
// Applications installed meanwhile show up after this long even when the palette never shows.
constexpr auto kSharedAge = std::chrono::minutes(5);

// The first word of an Exec value, with the quoting rules of desktop entries; a leading "env" and its
// NAME=value words are passed over.
std::string exec_program(std::string_view exec) {
  // Takes one word off the front of exec, which it shortens. An empty word means the text has run
  // out or the quotes held nothing.
  auto next_word = [&exec]() {
    std::string word;
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') ++i;
    bool quoted = false;
    for (; i < exec.size(); ++i) {
      const char c = exec[i];
      // A backslash escapes only inside quotes. "/opt/My App/run" %U, quoted like this, gives
      // /opt/My App/run.
      if (quoted && c == '\\' && i + 1 < exec.size()) {
        word.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        break;
      } else {
        word.push_back(c);
      }
    }
    exec = exec.substr(std::min(i, exec.size()));
    return word;
  };
  std::string word = next_word();
  // Drops env itself, then each assignment: env LANG=C foo %u gives foo. The empty word at the end
  // of the text has no =, so the loop ends there too.
  if (fs::path(word).filename() == "env") do
      word = next_word();
    while (word.find('=') != std::string::npos && !word.starts_with('='));
  return word;
}

// The keys of the [Desktop Entry] group that matter here; none for a file that is not an application's entry.
std::optional<Entry> read_entry(const fs::path& file) {
  auto bytes = atomic_file::read_stored(file, kMaxEntryBytes);
  if (!bytes || !*bytes) return std::nullopt;
  std::string_view rest = **bytes;
  bool in_group = false;
  Entry entry{{}, file, {}, {}, {}, false, {}};
  std::string type;
  bool hidden = false;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.starts_with('[')) {
      // The next group ends the reading, so the Exec of an action's group cannot replace the main
      // one.
      if (in_group) break;
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group || line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, eq));
    const std::string_view value = text::trim(line.substr(eq + 1));
    // Name[ko] has 8 characters, so the locale is the 8 - 6 = 2 from position 5; Name[] is passed
    // over. emplace keeps the first of a repeated locale, while the other keys take the last
    // value.
    if (key == "Name") entry.name = value;
    else if (key.starts_with("Name[") && key.ends_with(']') && key.size() > 6)
      entry.localized_names.emplace(key.substr(5, key.size() - 6), value);
    else if (key == "Type") type = value;
    else if (key == "Hidden") hidden = value == "true";
    else if (key == "NoDisplay") entry.no_display = value == "true";
    else if (key == "Exec") entry.program = exec_program(value);
    else if (key == "StartupWMClass") entry.wm_class = value;
  }
  // A file without a Type or without the group ends here as well.
  if (hidden || type != "Application") return std::nullopt;
  return entry;
}

bool is_entry_file(const fs::directory_entry& e) {
  std::error_code ec;
  return e.path().extension() == ".desktop" && e.is_regular_file(ec);
}

// Sorted because directory order is unspecified, and order decides which of two files with one id
// wins. A folder that cannot be opened gives an empty list.
std::vector<fs::directory_entry> listing(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
  std::sort(out.begin(), out.end());
  return out;
}

// Folds only A to Z; other bytes, such as those of Korean names, must match exactly.
bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// mu guards the other three, which change together.
struct Shared {
  std::mutex mu;
  std::vector<fs::path> roots;  // the folders of the last scan: another HOME or data path scans again
  std::shared_ptr<const std::vector<Entry>> entries;
  std::chrono::steady_clock::time_point at;
};

Shared& shared_index() {
  static Shared s;
  return s;
}

}  // namespace

std::vector<fs::path> roots() {
  std::vector<fs::path> out;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty XDG_DATA_HOME counts as unset and falls back to HOME.
  if (data_home != nullptr && data_home[0] == '/') out.push_back(fs::path(data_home) / "applications");
  else if (home != nullptr && home[0] != '\0') out.push_back(fs::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // At the last piece end is list.size(), so start passes it and the loop stops. Empty and
  // relative pieces are dropped: /a::/b gives two folders.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') out.push_back(fs::path(dir) / "applications");
    start = end + 1;
  }
  return out;
}

std::vector<Entry> scan(const std::vector<fs::path>& dirs) {
  std::vector<Entry> out;
  std::set<std::string, std::less<>> seen;
  const auto take = [&](std::string id, const fs::path& file) {
    if (!seen.insert(id).second) return;  // an id found first but unreadable still hides the ones below it
    if (auto entry = read_entry(file)) {
      entry->id = std::move(id);
      out.push_back(std::move(*entry));
    }
  };
  for (const fs::path& dir : dirs) {
    for (const auto& e : listing(dir)) {
      if (is_entry_file(e)) {
        take(e.path().filename().string(), e.path());
        continue;
      }
      std::error_code ec;
      if (!e.is_directory(ec)) continue;
      // Within one folder kde/foo.desktop and kde-foo.desktop have the same id; the directory kde
      // sorts first, so its file wins.
      for (const auto& f : listing(e.path()))
        if (is_entry_file(f)) take(e.path().filename().string() + "-" + f.path().filename().string(), f.path());
    }
  }
  return out;
}

std::shared_ptr<const std::vector<Entry>> rescan() {
  auto dirs = roots();
  // Scanned before the lock is taken, so readers of the old index do not wait for the disk. Of two
  // scans at once, the one that stores last stays.
  auto fresh = std::make_shared<const std::vector<Entry>>(scan(dirs));
  Shared& s = shared_index();
  std::lock_guard lock(s.mu);
  s.roots = std::move(dirs);
  s.entries = fresh;
  s.at = std::chrono::steady_clock::now();
  return fresh;
}

std::shared_ptr<const std::vector<Entry>> shared() {
  {
    Shared& s = shared_index();
    std::lock_guard lock(s.mu);
    if (s.entries && std::chrono::steady_clock::now() - s.at < kSharedAge && s.roots == roots()) return s.entries;
  }
  // The block above has released the lock by now; rescan takes the same mutex, which cannot be
  // locked twice by one thread.
  return rescan();
}

std::vector<Entry> installed() { return *rescan(); }

// The result refers into entry and must not outlive it.
const std::string& display_name(const Entry& entry, std::string_view language) {
  // lang_COUNTRY.ENCODING@MODIFIER: the encoding never takes part in the lookup.
  std::string_view modifier;
  if (const auto at = language.find('@'); at != std::string_view::npos) {
    modifier = language.substr(at);
    language = language.substr(0, at);
  }
  language = language.substr(0, language.find('.'));
  const std::string_view lang = language.substr(0, language.find('_'));
  // Most exact first: sr_RS.UTF-8@latin gives sr_RS@latin, sr_RS, sr@latin, sr. The modifier keeps
  // its @.
  std::vector<std::string> keys;
  if (!modifier.empty()) keys.push_back(std::string(language) + std::string(modifier));
  keys.emplace_back(language);
  if (!modifier.empty()) keys.push_back(std::string(lang) + std::string(modifier));
  keys.emplace_back(lang);
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    // An empty translation is passed over for the next key.
    if (auto it = entry.localized_names.find(key); it != entry.localized_names.end() && !it->second.empty())
      return it->second;
  }
  return entry.name;
}

std::optional<fs::path> find(const std::vector<Entry>& entries, std::string_view id) {
  for (const Entry& e : entries)
    if (e.id == id) return e.path;
  return std::nullopt;
}

// The path is returned by value, so it outlives the list held here.
std::optional<fs::path> find(std::string_view id) { return find(*shared(), id); }

// The pointer goes into entries, so the caller must keep that list alive while using it.
const Entry* for_process(const std::vector<Entry>& entries, std::string_view executable, std::string_view name) {
  // Empty without an executable; then only the name can match, in the second pass.
  const std::string file = fs::path(executable).filename().string();
  // Entries meant for application lists first: a settings panel's hidden entry also runs its settings program.
  for (bool hidden : {false, true})
    for (const Entry& e : entries)
      if (e.no_display == hidden && !file.empty() && !e.program.empty() &&
          (e.program == executable || (fs::path(e.program).filename() == file)))
        return &e;
  // Reached only when no Exec matched, since names are the weaker evidence.
  for (bool hidden : {false, true}) {
    for (const Entry& e : entries) {
      if (e.no_display != hidden) continue;
      // Relies on ids ending in .desktop, as those from scan do: org.gnome.Terminal.desktop leaves
      // 26 - 8 = 18 characters, org.gnome.Terminal.
      const std::string_view stem = std::string_view(e.id).substr(0, e.id.size() - std::string_view(".desktop").size());
      for (std::string_view own : {name, std::string_view(file)})
        if (!own.empty() && ((!e.wm_class.empty() && same_letters(e.wm_class, own)) || same_letters(stem, own)))
          return &e;
    }
  }
  return nullptr;
}

}  // namespace vantu::desktop_entries
