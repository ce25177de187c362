#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace vantu::atomic_file {

namespace fs = std::filesystem;

namespace {

// The system's description of errno, as "Is a directory (os error 21)".
Error os_error(int err) { return Error(fmt::format("{} (os error {})", std::strerror(err), err)); }

Error failed(std::string what, const fs::path& path, int err) {
  return os_error(err).context(fmt::format("{} {}", what, path.string()));
}

std::string unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  return fmt::format("{:x}{:04x}", seed ^ static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release_and_close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Makes the rename itself durable; a failure here does not undo the write, so it is not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::mutex& lock_for(const fs::path& target) {
  static std::mutex registry_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  fs::path key = fs::absolute(target, ec);
  if (ec) key = target;
  std::lock_guard lock(registry_mu);
  auto& slot = registry[key.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Status write(const fs::path& target, std::string_view bytes, const Options& options) {
  std::lock_guard lock(lock_for(target));
  return write_locked(target, bytes, options);
}

Status write_locked(const fs::path& target, std::string_view bytes, const Options& options) {
  const fs::path dir = target.parent_path();
  const std::string name = options.temp_name.empty()
                               ? fmt::format(".{}.{}.tmp", target.filename().string(), unique_suffix())
                               : options.temp_name;
  const fs::path temp = dir / name;

  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (options.temp_name.empty()) flags |= O_EXCL;
  const mode_t create_mode = options.mode ? static_cast<mode_t>(*options.mode) : 0666;
  Fd fd(::open(temp.c_str(), flags, create_mode));
  if (fd.get() < 0) return failed("failed to create", temp, errno);

  // Anything that fails from here on removes the temporary file; the target has not been touched.
  auto fail = [&](std::string what, int err) -> Status {
    Error e = failed(std::move(what), temp, err);
    ::unlink(temp.c_str());
    return e;
  };

  // A reused temporary file keeps its old permissions unless told otherwise.
  if (options.mode && ::fchmod(fd.get(), static_cast<mode_t>(*options.mode)) != 0) return fail("failed to set permissions of", errno);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("failed to write", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("failed to flush", errno);
  if (fd.release_and_close() != 0) return fail("failed to close", errno);

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return os_error(err).context(fmt::format("failed to rename {} to {}", temp.string(), target.string()));
  }
  sync_dir(dir);
  return {};
}

namespace {

// Reads what is left of an open file straight into the buffer; more than `limit` bytes is an error. `expected`
// sizes the buffer up front, so that a file of known size is read in one pass.
template <class Buffer>
Result<Buffer> read_rest(int fd, const fs::path& path, std::size_t limit, std::size_t expected) {
  Buffer out;
  out.resize(expected > 0 ? std::min(expected, limit) + 1 : std::min<std::size_t>(65536, limit + 1));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(std::min(out.size() * 2, limit + 1));
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("failed to read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > limit)
      return Error(fmt::format("larger than {} bytes", limit)).context("failed to read " + path.string());
  }
  out.resize(got);
  return out;
}

// An open regular file of at most `limit` bytes; opened without blocking, so that a pipe or a device put in the
// file's place cannot hold the reader.
template <class Buffer>
Result<Buffer> read_regular_as(const fs::path& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return failed("failed to open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed("failed to read", path, errno);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file").context("failed to read " + path.string());
  if (static_cast<std::uintmax_t>(st.st_size) > limit)
    return Error(fmt::format("larger than {} bytes", limit)).context("failed to read " + path.string());
  return read_rest<Buffer>(fd.get(), path, limit, static_cast<std::size_t>(st.st_size));
}

}  // namespace

Result<std::string> read(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failed("failed to open", path, errno);
  return read_rest<std::string>(fd.get(), path, std::string().max_size() - 1, 0);
}

Result<std::string> read_regular(const fs::path& path, std::size_t limit) {
  return read_regular_as<std::string>(path, limit);
}

Result<std::vector<std::uint8_t>> read_regular_bytes(const fs::path& path, std::size_t limit) {
  return read_regular_as<std::vector<std::uint8_t>>(path, limit);
}

}  // namespace vantu::atomic_file
