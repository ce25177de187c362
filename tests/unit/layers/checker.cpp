/*
 * Walks the scanned folders, reads each source line by line and turns every forbidden include into
 * a line of text in the report. check_tree gathers and sorts the files; check_file finds the layer
 * that owns a file, then resolves each include to a path from the root or to nothing. Resolved
 * names are held against the owner's may_include list, the rest against the native header list.
 * Problems with the tree itself are reported the same way, so an empty violation list is the one
 * sign of success.
 */
#include "tests/unit/layers/checker.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <string_view>

namespace vantu::layers {
namespace fs = std::filesystem;
namespace {

// `path` is `folder` or lies below it (whole components: "framework/gtkx" is not below "framework/gtk").
bool within(std::string_view path, std::string_view folder) {
  // The size test comes first, so the character after the prefix exists when it is read. For
  // "framework/gtkx" and "framework/gtk" that character is 'x', not '/', and the answer is no.
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc";
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The longest matching folder wins, so a row for "src/app" beats one for "src" whatever their
// order in the table. Null when no row matches.
const Layer* owner(const Rules& rules, std::string_view file) {
  const Layer* best = nullptr;
  for (const Layer& layer : rules.layers)
    if (within(file, layer.folder) && (!best || layer.folder.size() > best->folder.size())) best = &layer;
  return best;
}

// An entry naming one header works through the equality in within(): "src/capture/downloads.hpp"
// lets in that file and not its neighbours.
bool allowed(const Layer& layer, std::string_view target) {
  return std::any_of(layer.may_include.begin(), layer.may_include.end(),
                     [&](const std::string& entry) { return entry == "*" || within(target, entry); });
}

bool is_native(const Rules& rules, std::string_view header) {
  return std::any_of(rules.native_headers.begin(), rules.native_headers.end(), [&](const std::string& entry) {
    return entry.ends_with('/') ? header.starts_with(entry) : header == entry;
  });
}

bool may_use_native(const Rules& rules, std::string_view file) {
  return std::any_of(rules.native_places.begin(), rules.native_places.end(),
                     [&](const std::string& place) { return within(file, place); });
}

// Works on the text of the paths alone, so `root` must be in canonical form for the result to come
// out relative.
std::string from_root(const fs::path& p, const fs::path& root) {
  return p.lexically_normal().lexically_relative(root).generic_string();
}

// The file of ours an include names, as a path from the root, or nothing for a header from elsewhere. A quoted
// name is looked up beside the including file first, as the compiler does; a name under one of the root's
// top-level folders counts as ours even before that file exists.
std::optional<std::string> resolve(const fs::path& root, const fs::path& includer, char delimiter,
                                   const std::string& name) {
  // Lookups that fail set `ec` instead of throwing and simply count as "not there".
  std::error_code ec;
  if (delimiter == '"') {
    const fs::path beside = includer.parent_path() / name;
    if (fs::is_regular_file(beside, ec)) return from_root(beside, root);
  }
  const fs::path under_root = root / name;
  if (fs::is_regular_file(under_root, ec)) return from_root(under_root, root);
  // Reading the first component needs a non-empty name, which the include pattern ensures by
  // asking for at least one character.
  const fs::path first = *fs::path(name).begin();
  // With a src folder at the root, "src/new/x.hpp" counts as ours before it exists, so the layer
  // rule already applies to it. A quoted "gtk/gtk.h" does not, unless the root has a gtk folder.
  if (delimiter == '"' && fs::path(name).has_parent_path() && fs::is_directory(root / first, ec))
    return fs::path(name).lexically_normal().generic_string();
  return std::nullopt;
}

void check_file(const fs::path& root, const Rules& rules, const fs::path& file, Report& report) {
  // Anchored at the line's start with only blanks before the #, so an include inside a string
  // literal further along does not match.
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const std::string name = from_root(file, root);
  const Layer* layer = owner(rules, name);
  if (!layer) {
    report.violations.push_back(name + ": no layer rule covers this file; add its folder to the layer table");
    return;
  }
  std::ifstream in(file);
  if (!in) {
    report.violations.push_back(name + ": cannot be read");
    return;
  }
  std::string line;
  std::smatch m;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!std::regex_search(line, m, kInclude)) continue;
    const char delimiter = m[1].str()[0];
    const std::string header = m[2].str();
    const std::string where = name + ":" + std::to_string(number) + " includes ";
    if (const auto target = resolve(root, file, delimiter, header)) {
      ++report.own_includes;
      if (!allowed(*layer, *target))
        report.violations.push_back(where + *target + ": " + layer->folder + " may include " +
                                    join(layer->may_include) + " only");
    } else if (is_native(rules, header) && !may_use_native(rules, name)) {
      const char closing = delimiter == '<' ? '>' : '"';
      report.violations.push_back(where + delimiter + header + closing +
                                  ": toolkit and desktop-service headers belong in " + join(rules.native_places) +
                                  " only");
    }
  }
}

}  // namespace

Report check_tree(const fs::path& given_root, const Rules& rules) {
  Report report;
  std::error_code ec;
  // Canonical form makes the root absolute and free of links, which from_root() relies on; it also
  // fails for a folder that does not exist.
  const fs::path root = fs::canonical(given_root, ec);
  if (ec) {
    report.violations.push_back(given_root.string() + ": not a folder (" + ec.message() + ")");
    return report;
  }
  std::vector<fs::path> files;
  for (const std::string& top : rules.scanned) {
    if (!fs::is_directory(root / top, ec)) {
      report.violations.push_back(top + ": folder missing under " + root.string());
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / top))
      if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) check_file(root, rules, file, report);
  report.files = files.size();
  return report;
}

}  // namespace vantu::layers
