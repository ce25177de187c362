#include "base/tar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/atomic_file.hpp"

namespace vantu::tar {

namespace fs = std::filesystem;

namespace {

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The entry's path below the folder; none for an entry that must not be written.
std::optional<fs::path> entry_path(std::string_view name) {
  fs::path out;
  std::size_t at = 0;
  while (at <= name.size()) {
    const auto slash = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Error archive_failure(archive* a) {
  const char* why = archive_error_string(a);
  return Error(why != nullptr ? why : "the archive cannot be read");
}

struct timespec mtime_of(archive_entry* entry) {
  return {static_cast<time_t>(archive_entry_mtime(entry)), static_cast<long>(archive_entry_mtime_nsec(entry))};
}

Status write_file(archive* a, archive_entry* entry, const fs::path& path, mode_t mask) {
  const mode_t mode = static_cast<mode_t>(archive_entry_perm(entry)) & mask;
  // No link is ever made beneath the folder; O_NOFOLLOW keeps it so for the last name too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Error(path.string() + ": " + system_error_text(errno));
  Status st;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (st) {
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      st = archive_failure(a);
      break;
    }
    const char* p = static_cast<const char*>(block);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        st = Error(path.string() + ": " + system_error_text(errno));
        break;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
      offset += n;
    }
  }
  // A sparse file may end in a hole that no block writes.
  if (st && archive_entry_size_is_set(entry) != 0 && ::ftruncate(fd, archive_entry_size(entry)) != 0)
    st = Error(path.string() + ": " + system_error_text(errno));
  if (st) {
    const struct timespec times[2] = {mtime_of(entry), mtime_of(entry)};
    (void)::futimens(fd, times);
    // The mode asked for at creation passes through the umask, and a file that existed keeps its old one.
    (void)::fchmod(fd, mode);
  }
  ::close(fd);
  return st;
}

}  // namespace

Status unpack_gz(std::string_view bytes, const fs::path& dir, bool owner_only) {
  const mode_t mask = owner_only ? 0700 : 0777;
  const auto make_dir = [owner_only](const fs::path& path, std::error_code& ec) {
    if (owner_only) atomic_file::make_private_dir(path, ec);
    else fs::create_directories(path, ec);
  };
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
  if (!a) return Error("no archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return archive_failure(a.get());

  std::error_code ec;
  make_dir(dir, ec);
  if (ec) return Error(dir.string() + ": " + ec.message());
  // Folders get their times last: writing into them moves their own.
  std::vector<std::pair<fs::path, struct timespec>> folders;
  while (true) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return archive_failure(a.get());
    const char* name = archive_entry_pathname(entry);
    auto rel = name != nullptr ? entry_path(name) : std::nullopt;
    const auto type = archive_entry_filetype(entry);
    // A link of either kind could lead a later entry, or whoever serves the files, out of the folder.
    if (!rel || archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) continue;
    const fs::path path = dir / *rel;
    if (type == AE_IFDIR) {
      make_dir(path, ec);
      if (ec) return Error(path.string() + ": " + ec.message());
      folders.emplace_back(path, mtime_of(entry));
      continue;
    }
    make_dir(path.parent_path(), ec);
    if (ec) return Error(path.parent_path().string() + ": " + ec.message());
    if (auto st = write_file(a.get(), entry, path, mask); !st) return st;
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const struct timespec times[2] = {it->second, it->second};
    (void)::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return {};
}

}  // namespace vantu::tar
