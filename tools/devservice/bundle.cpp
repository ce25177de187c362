/*
 * Fills a version into the embedded console files and delivers them either as a folder on disk or
 * as a gzip-compressed tar held in memory. Both ways take their files from the same function, so
 * for one version the folder and the archive hold the same names and bytes. Failures come back as
 * error values that name the path or the step.
 */
#include "tools/devservice/bundle.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <system_error>

#include "tools/devservice/codec.hpp"
#include "tools/devservice/embedded.hpp"

namespace vantu::devservice {
namespace {

constexpr std::string_view kConsolePrefix = "console/";
constexpr std::string_view kVersionMark = "@VERSION@";
// A fixed entry time keeps two packs of one version byte for byte equal.
constexpr time_t kEntryTime = 1700000000;

// Replaces each mark: "v@VERSION@!" with "1.2" gives "v1.2!". The search goes on behind the mark
// in the source text, so a version that itself contains the mark is not expanded again.
std::string with_version(std::string_view text, std::string_view version) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(kVersionMark); at != std::string_view::npos; at = text.find(kVersionMark, from)) {
    out.append(text.substr(from, at - from));
    out += version;
    from = at + kVersionMark.size();
  }
  out.append(text.substr(from));
  return out;
}

// Write callback for libarchive. Returning the full length reports the whole block as taken.
la_ssize_t append_to_string(archive*, void* data, const void* buffer, size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::vector<ConsoleFile> console_files(std::string_view version) {
  const std::string escaped = html_escape(version);
  std::vector<ConsoleFile> out;
  for (const auto& f : embedded_files()) {
    if (!f.name.starts_with(kConsolePrefix)) continue;
    std::string name(f.name.substr(kConsolePrefix.size()));
    // HTML files get the escaped version, so characters such as "<" in it cannot become markup;
    // other files get it unchanged.
    const bool html = name.ends_with(".html");
    out.push_back({name, with_version(f.bytes, html ? std::string_view(escaped) : version)});
  }
  return out;
}

Status write_console(const std::filesystem::path& dir, std::string_view version) {
  std::error_code ec;
  // A folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error("cannot create " + dir.string() + ": " + ec.message());
  for (const auto& f : console_files(version)) {
    std::ofstream out(dir / f.name, std::ios::binary | std::ios::trunc);
    out << f.bytes;
    // Close before testing the stream: buffered bytes may fail to reach the disk at this point,
    // and the one test then covers opening, writing and closing. Files written before a failure
    // stay.
    out.close();
    if (!out) return Error("cannot write " + (dir / f.name).string());
  }
  return {};
}

Result<std::string> pack_console(std::string_view version) {
  // Must be declared before the archive. On an early return the archive is freed first, and
  // freeing it can still append to this string.
  std::string bytes;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  auto failed = [&](const char* step) { return Error(std::string(step) + ": " + archive_error_string(a.get())); };
  if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK) return failed("gzip filter");
  if (archive_write_set_format_ustar(a.get()) != ARCHIVE_OK) return failed("tar format");
  if (archive_write_open(a.get(), &bytes, nullptr, append_to_string, nullptr) != ARCHIVE_OK) return failed("open");
  for (const auto& f : console_files(version)) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), f.name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // The size goes into the tar header, so it has to be set before the header is written.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(f.bytes.size()));
    archive_entry_set_mtime(e.get(), kEntryTime, 0);
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return failed("entry header");
    if (archive_write_data(a.get(), f.bytes.data(), f.bytes.size()) != static_cast<la_ssize_t>(f.bytes.size()))
      return failed("entry data");
  }
  // Closing writes the end of the tar and gzip streams into the string, so it must come before the
  // return; leaving it to the deleter would also lose its result.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return failed("close");
  return bytes;
}

}  // namespace vantu::devservice
