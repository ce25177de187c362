/*
 * Keeps dropped files behind random tokens: register_paths and register_named take paths in, and
 * later calls give back the description, the path or the bytes for a token. Only regular files of
 * at most kMaxBytes get one; others are left out with no more than a log line. The entries are
 * guarded by mu, which register_dropped expects its caller to hold. Reading takes the entry out,
 * so a token gives its bytes at most once, while the lookups can be repeated.
 */
#include "src/capture/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/ids.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace vantu::files {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::files";

Error system_error(int code) { return Error(std::generic_category().message(code)); }

}  // namespace

std::optional<std::string> last_component(std::string_view path) {
  // Components as a path has them: empty ones and "." add nothing.
  std::string_view last;
  bool any = false;
  std::size_t start = 0;
  // The bound includes the size itself, so the empty part after a final slash is visited and
  // skipped: "a/b/" gives "b".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    start = end + 1;
  }
  if (!any || last == "..") return std::nullopt;
  return text::utf8_lossy(last);
}

// The same path registered twice gets two tokens.
std::optional<DroppedFile> register_dropped(DroppedFiles& files, const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted with its target's size.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // gone or out of reach
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxBytes) {
    log::warn(kTarget, "dropped file too large", {{"path", path}});
    return std::nullopt;
  }
  auto name = last_component(path);
  if (!name) return std::nullopt;
  DroppedFile file{random_hex(16), std::move(*name), size};
  files.entries.insert_or_assign(file.token, DroppedFiles::Entry{file, path});
  return file;
}

std::vector<DroppedFile> register_paths(DroppedFiles& files, const std::vector<std::string>& paths) {
  std::vector<DroppedFile> out;
  // One lock covers the whole batch. Rejected paths leave no gap, so positions in the result need
  // not match those in the input.
  std::lock_guard lock(files.mu);
  for (const auto& path : paths)
    if (auto file = register_dropped(files, path)) out.push_back(std::move(*file));
  return out;
}

std::optional<DroppedFile> register_named(DroppedFiles& files, const std::string& path, std::string name) {
  std::lock_guard lock(files.mu);
  auto file = register_dropped(files, path);
  if (!file) return std::nullopt;
  file->name = std::move(name);
  // The stored copy needs the new name too, since dropped_file answers from it. at() finds the
  // token because the lock has been held since it was inserted.
  files.entries.at(file->token).file.name = file->name;
  return file;
}

std::optional<DroppedFile> dropped_file(DroppedFiles& files, std::string_view token) {
  std::lock_guard lock(files.mu);
  auto it = files.entries.find(token);
  if (it == files.entries.end()) return std::nullopt;
  return it->second.file;
}

std::optional<std::string> resolve_dropped(DroppedFiles& files, std::string_view token) {
  std::lock_guard lock(files.mu);
  auto it = files.entries.find(token);
  if (it == files.entries.end()) return std::nullopt;
  return it->second.path;
}

Result<std::vector<std::uint8_t>> read_dropped_file(DroppedFiles& files, std::string_view token) {
  std::string path;
  {
    std::lock_guard lock(files.mu);
    auto it = files.entries.find(token);
    if (it == files.entries.end()) return Error("모르는 파일이에요");
    path = std::move(it->second.path);
    // The token is spent even if opening or reading fails afterwards. The lock ends with this
    // block, so slow reading does not hold up other calls.
    files.entries.erase(it);
  }
  // What is read is what this descriptor names now: a file replaced or grown since it was registered is checked
  // again, and never read past the limit.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return system_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return system_error(EINVAL);
  // Checked before reserve, so the allocation stays within the limit.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) return system_error(EFBIG);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    // The file can still grow after fstat, so the total is checked before each block is added.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxBytes) return system_error(EFBIG);
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace vantu::files
