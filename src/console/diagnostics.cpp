/*
 * Collects facts about the application and computer and packs them with recent logs into a .tar.gz
 * the user can save. export_diagnostics asks for the place, write_diagnostics_archive gathers
 * info.json and the log list, and write_archive streams them through TarWriter into GzipWriter and
 * on to a replacement file. Data is pushed through sinks, so the finishing calls must follow that
 * same order: tar, gzip, commit. computer_info answers with a similar set of facts as JSON without
 * writing a file.
 */
#include "src/console/diagnostics.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/file_manager.hpp"
#include "src/app/state.hpp"
#include "src/capture/downloads.hpp"
#include "src/config/app_config.hpp"
#include "src/console/app_update.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/updater.hpp"

namespace vantu::diagnostics {
namespace {

namespace fs = std::filesystem;
using atomic_file::os_error;

constexpr std::string_view kTarget = "vantu_desktop::diagnostics";

// ---------------------------------------------------------------------------------------------------------------
// gzip: one member, no name or comment, modification time 0 and operating system "unknown" (255), so that the same
// input always gives the same bytes.

class GzipWriter {
 public:
  explicit GzipWriter(Sink out) : out_(std::move(out)) {}
  ~GzipWriter() {
    // deflateEnd may run only on a stream that deflateInit2 has set up, hence the flag.
    if (started_) deflateEnd(&z_);
  }
  // zlib's state points back to z_ and keeps the address of header_, so a copied writer would work
  // on the wrong object.
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  Status start() {
    // 15 + 16: the largest window, wrapped as gzip rather than zlib.
    if (deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Error("compressor failed to start");
    started_ = true;
    // Set before deflateSetHeader and left alone afterwards: zlib reads header_ when it writes the
    // header, on a later deflate call. The remaining fields stay zero, which gives no name, no
    // comment and time 0.
    header_.os = 255;
    if (deflateSetHeader(&z_, &header_) != Z_OK) return Error("compressor refused the gzip header");
    return {};
  }

  Status write(std::string_view bytes) {
    // The cast is needed for zlib's non-const input pointer; deflate does not change the input.
    // The bytes must stay alive just for this call, because pump returns after all of them are
    // taken.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    return pump(Z_NO_FLUSH);
  }

  // Must come after the last write. The input is used up by then, so this drains what zlib still
  // holds and adds the trailer.
  Status finish() { return pump(Z_FINISH); }

 private:
  // Runs the compressor until it has taken all input (or, finishing, written the trailer), handing on each
  // filled buffer.
  Status pump(int flush) {
    for (;;) {
      z_.next_out = buffer_.data();
      z_.avail_out = static_cast<uInt>(buffer_.size());
      const int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is deliberately not a failure: it means that no progress was possible, as when
      // the previous round filled the buffer exactly and nothing was left.
      if (rc == Z_STREAM_ERROR) return Error("compression failed");
      const std::size_t have = buffer_.size() - z_.avail_out;
      if (have > 0) {
        if (auto st = out_(std::string_view(reinterpret_cast<const char*>(buffer_.data()), have)); !st) return st;
      }
      // When finishing, the end of the stream decides. Otherwise space left in the buffer shows
      // that the input is used up, while a full buffer may mean more output is waiting, so the
      // loop runs again.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0) return {};
    }
  }

  Sink out_;
  z_stream z_{};
  gz_header header_{};
  bool started_ = false;
  // Part of the object itself, so a GzipWriter on the stack takes a little over 64 KiB there.
  std::array<Bytef, 64 * 1024> buffer_{};
};

// ---------------------------------------------------------------------------------------------------------------
// tar in the GNU form: 512-byte headers with magic "ustar " and version " \0", a long name carried by an "L"
// record ahead of its entry, data padded to 512 bytes, two zero blocks at the end.

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 100;

// `width - 1` octal digits, zero-padded, then a NUL.
void put_octal(char* field, std::size_t width, std::uint64_t value) {
  // 0644 in a field of 8 gives "0000644" and the NUL. format_to_n never writes past the field but
  // cuts digits that do not fit, so a value must fit its width: the 12-byte size field holds 11
  // digits, which is less than 8 GiB.
  fmt::format_to_n(field, width - 1, "{:0{}o}", value, width - 1);
  field[width - 1] = '\0';
}

// Each entry goes out as header, data and padding in one go, so the full data must be at hand when
// append is called. finish must follow the last append.
class TarWriter {
 public:
  TarWriter(Sink out, std::uint64_t mtime) : out_(std::move(out)), mtime_(mtime) {}

  Status append(std::string_view name, std::string_view data) {
    // A name of exactly 100 bytes still fits, as the field needs no closing NUL when it is full.
    if (name.size() > kNameField) {
      std::string long_name(name);
      // The NUL belongs to the record's data and counts in its size: a name of 120 bytes gives an
      // "L" record of 121 bytes, padded to 512.
      long_name += '\0';
      if (auto st = entry("././@LongLink", long_name, 'L'); !st) return st;
      // Readers that know the "L" record take the long name from it; this shortened one merely
      // fills the header.
      name = name.substr(0, kNameField);
    }
    return entry(name, data, '\0');
  }

  Status finish() {
    static constexpr std::array<char, 2 * kBlock> kEnd{};
    return out_(std::string_view(kEnd.data(), kEnd.size()));
  }

 private:
  Status entry(std::string_view name, std::string_view data, char type) {
    // Starts as zeros, so owner, group, link name and the unused end of the name field need no
    // code of their own.
    std::array<char, kBlock> h{};
    std::copy_n(name.data(), std::min(name.size(), kNameField), h.data());
    put_octal(&h[100], 8, 0644);
    put_octal(&h[124], 12, data.size());
    put_octal(&h[136], 12, mtime_);
    h[156] = type;
    std::copy_n("ustar  ", 8, &h[257]);  // magic "ustar " and version " \0"
    // Has to come before the sum, and the sum before the real checksum is written over these
    // spaces. The bytes are added as unsigned values, or names with non-ASCII bytes would give
    // another sum.
    std::fill_n(&h[148], 8, ' ');        // the checksum counts its own field as spaces
    unsigned sum = 0;
    for (char c : h) sum += static_cast<unsigned char>(c);
    put_octal(&h[148], 8, sum);

    if (auto st = out_(std::string_view(h.data(), h.size())); !st) return st;
    if (auto st = out_(data); !st) return st;
    static constexpr std::array<char, kBlock> kZeros{};
    // 1000 bytes leave 488 in the last block and need 24 more. The outer remainder turns a full
    // 512 into 0, so data of 1024 bytes or none gets no extra block.
    const std::size_t pad = (kBlock - data.size() % kBlock) % kBlock;
    return out_(std::string_view(kZeros.data(), pad));
  }

  Sink out_;
  std::uint64_t mtime_;
};

// ---------------------------------------------------------------------------------------------------------------

// Whole seconds since 1970, 0 for a clock set earlier.
std::uint64_t unix_seconds(WallTime t) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// System texts are bytes: what is not UTF-8 is repaired, so that the reply can be written at all.
std::string as_text(const std::string& bytes) { return text::utf8_lossy(bytes); }

// J is the JSON type of the caller: nlohmann::json for info.json, framework::Json for
// computer_info.
template <class J>
J text_or_null(const std::optional<std::string>& value) {
  return value ? J(as_text(*value)) : J(nullptr);
}

}  // namespace

std::string default_archive_name(WallTime now) {
  // The stamp is in local time and takes 15 characters, well within the buffer. Names from the
  // same second are equal.
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  return fmt::format("vantu-diagnostics-{}.tar.gz", stamp.data());
}

Result<std::optional<fs::path>> export_diagnostics(framework::App& app) {
  auto* dialogs = app.plugin<framework::plugins::DialogPlugin>();
  auto state = app.try_state<state::AppState>();
  if (dialogs == nullptr || !state) return Error("the diagnostics export needs the dialogs and the application state");
  const fs::path folder = downloads::download_dir(state::settings_snapshot(*state));
  auto chosen = dialogs->dialogs().save_file_blocking({}, folder, default_archive_name(app.clock().wall()));
  // Closing the dialog without a choice is a success with no path, which callers must tell apart
  // from an error.
  if (!chosen) return std::optional<fs::path>();
  if (chosen->empty() || !chosen->is_absolute()) return Error("URL is not a valid path");
  // Comes before the file is shown in its folder. The result of showing it is dropped on purpose,
  // since the archive is already complete by then.
  if (auto written = write_diagnostics_archive(app, *chosen); !written) return written.error();
  (void)downloads::reveal_in_finder(app, *chosen);
  return std::optional<fs::path>(std::move(*chosen));
}

Status write_diagnostics_archive(framework::App& app, const fs::path& path) {
  // Gathered before write_archive opens the destination, so a failure here leaves an existing file
  // there untouched.
  auto info = info_json(app);
  if (!info) return info.error();
  const ArchiveContents contents{std::move(*info), recent_log_files(paths::log_dir())};
  if (auto written = write_archive(path, contents, app.clock().wall()); !written) return written;
  log::info(kTarget, "diagnostics exported", {{"path", path.string()}});
  return {};
}

Result<std::string> info_json(framework::App& app) {
  auto state = app.try_state<state::AppState>();
  auto console = app.try_state<console::ConsoleState>();
  auto system = app.try_state<platform::SystemInfo>();
  if (!state || !console || !system) return Error("the diagnostics need the application state");
  const state::Settings settings = state::settings_snapshot(*state);
  const auto installed = updater::read_installed(state->data_dir);
  using state::ShortcutAction;
  // Gives null for an action without a shortcut, so the four keys are present in any case.
  auto shortcut = [&settings](ShortcutAction kind) {
    return text_or_null<nlohmann::json>(state::shortcut_for(kind, settings));
  };

  // nlohmann::json keeps its members in a sorted map: byte order of the keys, nested objects too.
  nlohmann::json info = nlohmann::json::object();
  info["appUpdate"] = nlohmann::json(app_update::to_json(app_update::status(app)));
  info["appVersion"] = config::kVersionText;
  info["arch"] = config::kArch;
  info["closeToTray"] = settings.close_to_tray;
  info["consoleAutoUpdate"] = settings.console_auto_update;
  info["consoleDevUrl"] = text_or_null<nlohmann::json>(console::dev_console_url(settings));
  info["consoleVersion"] = installed ? nlohmann::json(installed->version) : nlohmann::json(nullptr);
  info["environment"] = settings.environment.name;
  info["locale"] = text_or_null<nlohmann::json>(system->locale());
  info["os"] = config::kPlatform;
  info["osName"] = as_text(system->os_name());
  info["osVersion"] = text_or_null<nlohmann::json>(system->os_version());
  info["platformUrl"] = settings.environment.platform_url;
  info["shortcuts"] = {{"capture", shortcut(ShortcutAction::Capture)},
                       {"launcher", shortcut(ShortcutAction::Launcher)},
                       {"selection", shortcut(ShortcutAction::Selection)},
                       {"voice", shortcut(ShortcutAction::Voice)}};
  // Records whether somebody is signed in for this environment, not who.
  info["signedIn"] = auth::session_identity(*console, settings.environment.name).has_value();
  // dump throws on text that is not UTF-8, which is why the system's texts above go through
  // as_text.
  return info.dump(2);
}

// Each early return leaves before commit, so a failed export does not put a half-written archive
// in place of the file at the path.
Status write_archive(const fs::path& path, const ArchiveContents& contents, WallTime now, const SinkFilter& filter) {
  auto file = atomic_file::Replacement::begin(path);
  if (!file) return Error(fmt::format("{} 에 쓸 수 없어요", path.string()), file.error());
  Sink to_file = [&file](std::string_view bytes) { return file->write(bytes); };
  // The filter wraps the file's own sink, so it sees the compressed bytes, not the tar data.
  GzipWriter gzip(filter ? filter(std::move(to_file)) : std::move(to_file));
  if (auto st = gzip.start(); !st) return st;
  // Holds a reference to gzip, which is declared first and so outlives it.
  TarWriter tar([&gzip](std::string_view bytes) { return gzip.write(bytes); }, unix_seconds(now));

  const std::string folder(kArchiveFolder);
  if (auto st = tar.append(folder + "info.json", contents.info); !st) return st;
  for (const fs::path& log : contents.logs) {
    // Reads at most the last kLogTail bytes into memory. The tar header needs the size ahead of
    // the data, so a log that grows meanwhile cannot upset the entry.
    auto tail = atomic_file::read_tail(log, kLogTail);
    if (!tail) return tail.error();
    if (auto st = tar.append(folder + "logs/" + as_text(log.filename().string()), *tail); !st) return st;
  }
  if (auto st = tar.finish(); !st) return st;
  // Must follow the tar end blocks, which still have to be compressed, and precede commit, or the
  // file would lack the last data and the gzip trailer.
  if (auto st = gzip.finish(); !st) return st;
  return file->commit();
}

std::vector<fs::path> recent_log_files(const fs::path& dir) {
  struct Found {
    fs::path path;
    std::timespec modified;
  };
  std::vector<Found> found;
  std::error_code ec;
  // Uses the error code instead of exceptions: a folder that is missing or unreadable gives an
  // empty list, and an error midway ends the walk with what was found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!as_text(path.filename().string()).starts_with(kLogPrefix)) continue;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is skipped even when it leads to a
    // regular file. An entry that vanished since it was listed is skipped too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({path, st.st_mtim});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Newest first, with nanoseconds deciding within the same second, so that the cut at kLogCount
    // below drops the oldest.
    return std::pair(a.modified.tv_sec, a.modified.tv_nsec) > std::pair(b.modified.tv_sec, b.modified.tv_nsec);
  });
  std::vector<fs::path> out;
  for (std::size_t i = 0; i < found.size() && i < kLogCount; ++i) out.push_back(std::move(found[i].path));
  return out;
}

Status open_log_dir(framework::App& app) {
  const fs::path dir = paths::log_dir();
  std::error_code ec;
  // Makes sure the folder is there before the file manager is asked to open it, for instance when
  // nothing has been logged yet.
  atomic_file::make_private_dir(dir, ec);
  if (ec) return os_error(ec.value());
  return app.state<platform::FileManager>().open_folder(dir);
}

Result<framework::Json> computer_info(framework::App& app) {
  using framework::Json;
  auto state = app.try_state<state::AppState>();
  auto system = app.try_state<platform::SystemInfo>();
  if (!state || !system) return Error("the computer's information needs the application state");
  std::optional<platform::Colour> accent;
  // The colour is read on the main thread. The lambda writes to a local by reference, which relies
  // on this call waiting until it has run.
  app.run_on_main_sync([&] { accent = system->accent_color(); });
  const std::string host = system->hostname();
  const auto installed = updater::read_installed(state->data_dir);

  Json out = Json::object();
  out["os"] = config::kPlatform;
  out["osName"] = as_text(system->os_name());
  out["osVersion"] = text_or_null<Json>(system->os_version());
  out["arch"] = config::kArch;
  // Unlike the other system texts, a host name that is not UTF-8 is given as null rather than
  // repaired, since a repaired name would be a different one.
  out["hostname"] = !host.empty() && text::is_utf8(host) ? Json(host) : Json(nullptr);
  out["locale"] = text_or_null<Json>(system->locale());
  out["appVersion"] = config::kVersionText;
  out["consoleVersion"] = installed ? Json(installed->version) : Json(nullptr);
  out["accentColor"] = text_or_null<Json>(accent ? colour_hex(*accent) : std::nullopt);
  out["logDir"] = as_text(paths::log_dir().string());
  return out;
}

std::optional<std::string> colour_hex(const platform::Colour& colour) {
  std::string out = "#";
  for (const double component : {colour.red, colour.green, colour.blue}) {
    // clamp lets NaN through, and converting NaN to an integer is undefined, so one such component
    // makes the whole colour unknown.
    if (std::isnan(component)) return std::nullopt;
    // Components outside 0 to 1 are pulled to the nearest end first. Red 0, green 0.5 and blue 1
    // give 0, 127.5 rounded to 128, and 255, so "#0080ff".
    const double scaled = std::round(std::clamp(component, 0.0, 1.0) * 255.0);
    out += fmt::format("{:02x}", static_cast<unsigned>(std::clamp(scaled, 0.0, 255.0)));
  }
  return out;
}

}  // namespace vantu::diagnostics
