/*
 * Turns file URLs or a text from outside into registered dropped files and opens the launcher on
 * them. opened_files builds a pasteboard value from launch arguments, and send_to_vantu wraps the
 * application's state in a Receiver for hand_over. There the URLs become local paths, or a text is
 * saved to a file first, and the registered result goes to the launcher. file_url_path undoes the
 * escaping of file_url_of, so an absolute path encoded by opened_files comes back unchanged.
 */
#include "src/desktop/services.hpp"

#include <boost/url/parse.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::services";
constexpr std::string_view kTextFile = "보낸 글.txt";

// The four-iterator form compares lengths too, so "file" and "files" differ. The bytes pass as
// unsigned char because std::tolower is undefined for negative values.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A folder of its own for one text: "<ms>", else "<ms>-1", "<ms>-2", … . Created, never reused, so that a second
// text in the same millisecond cannot replace a file the first already handed over.
Result<fs::path> fresh_folder(const fs::path& sent, std::uint64_t ms) {
  std::error_code ec;
  atomic_file::make_private_dir(sent, ec);
  if (ec) return Error(ec.message()).context(sent.string());
  const std::string base = std::to_string(ms);
  for (int n = 0; n < 1000; ++n) {
    const fs::path dir = sent / (n == 0 ? base : base + "-" + std::to_string(n));
    // mkdir tests and creates in one step, so two callers cannot both take a name. Only EEXIST
    // moves on to the next suffix, up to "-999"; another failure would likely repeat for each name
    // and is returned at once.
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return Error(std::strerror(errno)).context(dir.string());
  }
  return Error("no free folder for " + base);
}

Result<fs::path> save_text(const fs::path& sent, std::uint64_t ms, const std::string& text) {
  auto dir = fresh_folder(sent, ms);
  if (!dir) return dir.error();
  const fs::path file = *dir / fs::path(std::u8string(kTextFile.begin(), kTextFile.end()));
  if (auto written = atomic_file::write(file, text); !written) return written.error().context("could not write");
  return file;
}

}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  if (!iequals(parsed->scheme(), "file")) return std::nullopt;
  if (parsed->has_authority()) {
    const std::string_view host = parsed->encoded_host();
    if (!host.empty() && !iequals(host, "localhost")) return std::nullopt;
  }
  std::string path = parsed->path();
  // path() has already decoded the escapes, so "%00" is a real NUL here, which would cut the name
  // short in C file calls.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string file_url_of(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // High nibble first: a space is 0x20, so c >> 4 gives 2 and c & 15 gives 0, written "%20". A
      // multi-byte UTF-8 character yields one escape per byte.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::vector<std::string> pasteboard_urls(const Pasteboard& pasteboard) {
  std::vector<std::string> paths;
  for (const auto& url : pasteboard.item_file_urls)
    if (url)
      if (auto path = file_url_path(*url)) paths.push_back(std::move(*path));
  // Consulted only when no item gave a usable path, so a file offered both ways is not listed
  // twice.
  if (paths.empty() && pasteboard.file_url)
    if (auto path = file_url_path(*pasteboard.file_url)) paths.push_back(std::move(*path));
  return paths;
}

void hand_over(const Receiver& receiver, const Pasteboard& pasteboard) {
  std::vector<std::string> paths = pasteboard_urls(pasteboard);
  // Files win over a text. The saved text joins as an ordinary path and is registered like one; if
  // saving fails, the launcher is not opened.
  if (paths.empty() && pasteboard.text) {
    auto saved = save_text(receiver.data_dir / "sent", receiver.now_ms(), *pasteboard.text);
    if (!saved) {
      log::warn(kTarget, "service text: " + saved.error().text());
      return;
    }
    paths.push_back(saved->string());
  }
  if (paths.empty()) {
    const std::string types = json::Value(pasteboard.types).dump();
    log::info(kTarget, "service: nothing to send", {{"types", types}});
    return;
  }
  const auto files = receiver.register_paths(paths);
  log::info(kTarget, "received via service", {{"files", files.size()}});
  receiver.open_launcher(files);
}

void send_to_vantu(framework::App& app, const Pasteboard& pasteboard) {
  if (!app.try_state<state::AppState>() || !app.try_state<files::DroppedFiles>()) return;
  // The callbacks hold app by reference, which is enough because hand_over calls them before it
  // returns.
  Receiver receiver{app.state<state::AppState>().data_dir,
                    [&app](const std::vector<std::string>& paths) {
                      return files::register_paths(app.state<files::DroppedFiles>(), paths);
                    },
                    [&app](const std::vector<files::DroppedFile>& files) { launcher::open_launcher(app, files); },
                    [&app] {
                      const auto since = app.clock().wall().time_since_epoch();
                      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
                      // A clock set before 1970 gives a negative count, which the cast alone would
                      // turn into a huge folder number.
                      return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
                    }};
  hand_over(receiver, pasteboard);
}

Pasteboard opened_files(const std::vector<std::string>& args, const fs::path& cwd) {
  Pasteboard out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (iequals(arg.substr(0, std::min<std::size_t>(arg.size(), 5)), "file:")) {
      out.item_file_urls.emplace_back(arg);
      continue;
    }
    const fs::path path = fs::path(arg).is_absolute() ? fs::path(arg) : cwd / arg;
    std::error_code ec;
    // With the error code, a path that cannot be examined gives false instead of an exception, so
    // folders and names of nothing drop out.
    if (!fs::is_regular_file(path, ec)) continue;
    out.item_file_urls.emplace_back(file_url_of(path.lexically_normal()));
  }
  if (!out.item_file_urls.empty()) out.types.emplace_back("public.file-url");
  return out;
}

}  // namespace vantu::services
