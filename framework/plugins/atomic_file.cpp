/*
 * Fills a freshly created sibling of the target, flushes it to disk and then renames it over the
 * target. The rename comes only after fsync and close succeed, and a failed write, flush or rename
 * unlinks the temporary, so the target keeps its old contents.
 */
#include "framework/plugins/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace vantu::framework::plugins {

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error("cannot create " + path.parent_path().string() + ": " + ec.message());
  // The pid separates processes and the counter separates calls within one: "a.json.tmp-812-0",
  // then "a.json.tmp-812-1". Staying in the target's directory keeps the rename within one
  // directory.
  const std::filesystem::path tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Error("cannot write " + tmp.string() + ": " + std::strerror(errno));
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // The message is built first because close and unlink may overwrite errno.
      Error e("cannot write " + tmp.string() + ": " + std::strerror(errno));
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    Error e("cannot write " + tmp.string() + ": " + std::strerror(errno));
    ::unlink(tmp.c_str());
    return e;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e("cannot replace " + path.string() + ": " + std::strerror(errno));
    ::unlink(tmp.c_str());
    return e;
  }
  return {};
}

}  // namespace vantu::framework::plugins
