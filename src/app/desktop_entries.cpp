#include "src/app/desktop_entries.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace vantu::desktop_entries {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntryBytes = 256 * 1024;

// The Name, Type and Hidden keys of the [Desktop Entry] group; none for a file that is not one.
std::optional<Entry> read_entry(const fs::path& file) {
  auto bytes = atomic_file::read_stored(file, kMaxEntryBytes);
  if (!bytes || !*bytes) return std::nullopt;
  std::string_view rest = **bytes;
  bool in_group = false;
  std::string name, type;
  bool hidden = false;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.starts_with('[')) {
      if (in_group) break;
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group || line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, eq));
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (key == "Name") name = value;
    else if (key == "Type") type = value;
    else if (key == "Hidden") hidden = value == "true";
  }
  if (hidden || type != "Application") return std::nullopt;
  return Entry{{}, file, std::move(name)};
}

bool is_entry_file(const fs::directory_entry& e) {
  std::error_code ec;
  return e.path().extension() == ".desktop" && e.is_regular_file(ec);
}

}  // namespace

std::vector<Entry> installed() {
  std::vector<Entry> out;
  std::set<std::string, std::less<>> seen;
  const auto take = [&](std::string id, const fs::path& file) {
    if (seen.contains(id)) return;
    seen.insert(id);  // an id found first but unreadable still hides the ones below it
    if (auto entry = read_entry(file)) {
      entry->id = std::move(id);
      out.push_back(std::move(*entry));
    }
  };
  for (const fs::path& base : paths::data_search_dirs()) {
    const fs::path dir = base / "applications";
    std::error_code ec;
    std::vector<fs::directory_entry> top;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) top.push_back(*it);
    std::sort(top.begin(), top.end());
    for (const auto& e : top) {
      if (is_entry_file(e)) {
        take(e.path().filename().string(), e.path());
        continue;
      }
      std::error_code sub_ec;
      if (!e.is_directory(sub_ec)) continue;
      std::vector<fs::directory_entry> inner;
      for (fs::directory_iterator it(e.path(), sub_ec), end; !sub_ec && it != end; it.increment(sub_ec))
        inner.push_back(*it);
      std::sort(inner.begin(), inner.end());
      for (const auto& f : inner)
        if (is_entry_file(f)) take(e.path().filename().string() + "-" + f.path().filename().string(), f.path());
    }
  }
  return out;
}

std::optional<fs::path> find(std::string_view id) {
  for (const Entry& e : installed())
    if (e.id == id) return e.path;
  return std::nullopt;
}

}  // namespace vantu::desktop_entries
