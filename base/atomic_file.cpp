/*
 * Replaces, reads and sets aside whole files through POSIX calls, turning errno values into Error
 * results. A replacement creates a temporary file, sets its mode, writes, syncs and closes it,
 * renames it over the target and then syncs the folder. write_locked does this in one call, while
 * Replacement spreads it over begin, write and commit. The readers open first and then check the
 * descriptor with fstat, so the type and size they judge belong to the file they go on to read.
 */
#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vantu::atomic_file {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::files";

// For "failed to open", "/a" and ENOENT on Linux, text() gives "failed to open /a: No such file or
// directory (os error 2)": the action and path are the outer message, the system's words the
// cause.
Error failed(std::string what, const fs::path& path, int err) {
  return os_error(err).context(fmt::format("{} {}", what, path.string()));
}

// The counter separates names within a process. The pid is read on every call, so a forked child
// that inherited the seed and counter still gets names of its own.
std::string unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  return fmt::format("{:x}{:04x}", seed ^ static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1));
}

// Owns one descriptor. A negative value is accepted and never closed, so the result of open can be
// wrapped before it is checked.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the caller the result of close, which the destructor drops. fd_ becomes -1 even on
  // failure, so the destructor cannot close a number that another thread may have been handed
  // since.
  int release_and_close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// ".name.<unique>.tmp" beside the target.
fs::path unique_temp(const fs::path& target) {
  // The temporary file must share the target's folder because rename does not work across
  // filesystems.
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), unique_suffix());
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // means nothing was taken and the same range is tried again.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes the rename itself durable; a failure here does not undo the write, so it is not reported.
void sync_dir(const fs::path& dir) {
  // A bare file name such as "a.json" has an empty parent path, which stands for the current
  // directory.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Error os_error(int err) { return Error(fmt::format("{} (os error {})", std::strerror(err), err)); }

// The key is made absolute and normalised as text, so "x/./a" and "x/a" share a mutex; links are
// not resolved. Entries are never erased, which keeps the returned reference valid. The registry's
// own lock covers only the lookup, not the caller's wait for the mutex.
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

// The mutex is not recursive: a caller that already holds lock_for(target) must use write_locked,
// or it would block on itself.
Status write(const fs::path& target, std::string_view bytes, const Options& options) {
  std::lock_guard lock(lock_for(target));
  return write_locked(target, bytes, options);
}

Status write_locked(const fs::path& target, std::string_view bytes, const Options& options) {
  const fs::path dir = target.parent_path();
  const fs::path temp = options.temp_name.empty() ? unique_temp(target) : dir / options.temp_name;

  // A name chosen by the caller may be left over from an earlier run, so it is reused and emptied.
  // A generated name must be new: O_EXCL makes open fail if anything, even a link, is already
  // there.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (options.temp_name.empty()) flags |= O_EXCL;
  const auto mode = static_cast<mode_t>(options.mode);
  Fd fd(::open(temp.c_str(), flags, mode));
  if (fd.get() < 0) return failed("failed to create", temp, errno);

  // Anything that fails from here on removes the temporary file; the target has not been touched.
  auto fail = [&](std::string what, int err) -> Status {
    // The error number arrives by value, so unlink may change errno without altering what is
    // reported.
    Error e = failed(std::move(what), temp, err);
    ::unlink(temp.c_str());
    return e;
  };

  // The umask narrows the mode asked for and a reused temporary file keeps its old one: set it exactly.
  if (::fchmod(fd.get(), mode) != 0) return fail("failed to set permissions of", errno);

  if (int err = write_all(fd.get(), bytes); err != 0) return fail("failed to write", err);
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose contents were never stored.
  if (::fsync(fd.get()) != 0) return fail("failed to flush", errno);
  // close can report a write error that surfaced late, so it is checked while the old file is
  // still in place.
  if (fd.release_and_close() != 0) return fail("failed to close", errno);

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    int err = errno;
    ::unlink(temp.c_str());
    return os_error(err).context(fmt::format("failed to rename {} to {}", temp.string(), target.string()));
  }
  sync_dir(dir);
  return {};
}

namespace {

// 0, or the errno of the step that failed. Folders that exist are left as they are, but for `path` itself when
// `tighten`: a parent such as ~/.local/share is the user's, not vantu's.
int private_dir(const fs::path& path, bool tighten) {
  struct stat st {};
  bool created = false;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    // Recursion climbs to the nearest folder that exists, then creates downwards. For "/a/b/c"
    // with only "/a" present, b is made first and then c. The comparison with the parent stops at
    // the root, which is its own parent.
    if (path.has_parent_path() && path.parent_path() != path)
      if (int err = private_dir(path.parent_path(), false); err != 0) return err;
    // EEXIST means someone else made the entry after the stat above. The second stat then supplies
    // the type, mode and owner tested below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::stat(path.c_str(), &st) != 0) return errno;
    created = true;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // mkdir's mode passes through the umask, and an older folder of vantu's may be wider: set it exactly. Someone
  // else's folder is left as it is.
  if ((created || tighten) && (st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid() &&
      ::chmod(path.c_str(), 0700) != 0)
    return errno;
  return 0;
}

}  // namespace

Status make_private_dir(const fs::path& dir) {
  // An empty path, as the parent of a bare file name, means the current directory.
  const fs::path path = dir.empty() ? fs::path(".") : dir;
  if (int err = private_dir(path, true); err != 0) return failed("failed to create", path, err);
  return {};
}

void make_private_dir(const fs::path& dir, std::error_code& ec) {
  const int err = private_dir(dir.empty() ? fs::path(".") : dir, true);
  ec = err != 0 ? std::error_code(err, std::generic_category()) : std::error_code();
}

// The caller owns the returned descriptor and must close it. The mode given to open applies only
// to a new file, so an existing one is tightened through the descriptor; anything but a regular
// file, such as a device, keeps its mode.
Result<int> open_private_append(const fs::path& path, int extra_flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
  return fd;
}

// lstat looks at a link itself, so a link is refused instead of changing the file it leads to.
Status make_private(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  // Only the owner's execute bit survives: 0755 becomes 0700 and 0644 becomes 0600.
  const mode_t mode = 0600 | (st.st_mode & S_IXUSR);
  if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0) return os_error(errno);
  return {};
}

Result<Replacement> Replacement::begin(const fs::path& target) {
  fs::path temp = unique_temp(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  // From here the object owns both descriptor and temporary file, so a failing fchmod is cleaned
  // up by abandon.
  Replacement out(target, std::move(temp), fd);
  if (::fchmod(fd, 0600) != 0) return out.abandon(errno).error();
  return out;
}

// The source is left with -1, so its destructor does not delete the temporary file that now
// belongs to this object.
Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {}

Replacement::~Replacement() {
  if (fd_ >= 0) (void)abandon(0);
}

// Also called after commit has closed the descriptor, hence the test before close but not before
// unlink. With fd_ at -1, later write and commit calls answer EBADF.
Status Replacement::abandon(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  return os_error(err);
}

Status Replacement::write(std::string_view bytes) {
  if (fd_ < 0) return os_error(EBADF);
  if (int err = write_all(fd_, bytes); err != 0) return abandon(err);
  return {};
}

Status Replacement::commit() {
  if (fd_ < 0) return os_error(EBADF);
  if (::fsync(fd_) != 0) return abandon(errno);
  // From here on the file is closed: abandon() only removes it.
  if (::close(std::exchange(fd_, -1)) != 0) return abandon(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return abandon(errno);
  sync_dir(target_.parent_path());
  return {};
}

namespace {

template <class Buffer>
Result<std::optional<Buffer>> read_stored_as(const fs::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<Buffer>();
    return failed("failed to open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed("failed to open", path, errno);
  // Opening a folder read-only succeeds, so it has to be caught here.
  if (S_ISDIR(st.st_mode)) return failed("failed to open", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file").context(fmt::format("failed to open {}", path.string()));

  auto too_large = [&] {
    return Error(fmt::format("larger than {} bytes", max_bytes))
        .context(fmt::format("failed to read {}", path.string()));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
  // Read straight into the result, sized from the file up front. It never holds more than max_bytes + 1 bytes:
  // one byte past the limit tells a file that grew (or never said its size) from one that fits.
  const std::size_t cap = max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
  Buffer out;
  // The spare byte lets the read that finds the end fit without growing the buffer: a 100000-byte
  // file under a large limit gets 100001 bytes. With a limit of 10 the buffer is 11 bytes, and
  // filling it proves the file too large.
  out.resize(std::min(std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 65536), cap));
  std::size_t got = 0;
  for (;;) {
    // got is at most max_bytes here, so there is room to grow below cap. A read of length zero
    // would return 0 and pass for the end of the file.
    if (got == out.size()) out.resize(std::min(out.size() * 2, cap));
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("failed to read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > max_bytes) return too_large();
  }
  out.resize(got);
  return std::optional<Buffer>(std::move(out));
}

}  // namespace

Result<std::optional<std::string>> read_stored(const fs::path& path, std::size_t max_bytes) {
  return read_stored_as<std::string>(path, max_bytes);
}

Result<std::optional<std::vector<std::uint8_t>>> read_stored_bytes(const fs::path& path, std::size_t max_bytes) {
  return read_stored_as<std::vector<std::uint8_t>>(path, max_bytes);
}

Result<std::string> read_tail(const fs::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // The comparison keeps the unsigned subtraction from wrapping. With 1000 bytes and a limit of
  // 300, reading starts at 700; bytes appended after the fstat are not included.
  const std::uintmax_t from = size > max_bytes ? size - max_bytes : 0;
  std::string out(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;  // it shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero filling left when the file shrank during the read.
  out.resize(got);
  return out;
}

fs::path invalid_path(const fs::path& path) {
  // += extends the file name itself, where / would add a path component.
  fs::path aside = path;
  aside += ".invalid";
  return aside;
}

Result<fs::path> keep_aside(const fs::path& path, const Error& reason) {
  const fs::path aside = invalid_path(path);
  std::error_code ec;
  // For ordinary files this one step also replaces a copy kept earlier. The second attempt below
  // is for what rename refuses.
  fs::rename(path, aside, ec);
  // A file gone meanwhile (another reader kept it aside first) must not cost the copy kept.
  std::error_code probe;
  if (ec && ec != std::errc::no_such_file_or_directory && fs::exists(fs::symlink_status(aside, probe))) {
    // rename puts neither a folder over a file nor anything over a non-empty folder.
    fs::remove_all(aside, ec);
    // This overwrites ec, so the outcome of the last rename decides what is reported.
    fs::rename(path, aside, ec);
  }
  if (ec) {
    Error e = Error(ec.message()).context(fmt::format("cannot move the unreadable file {} aside", path.string()));
    log::warn(kTarget, e.text(), {{"reason", reason.text()}});
    return e;
  }
  log::warn(kTarget, "unreadable file kept aside",
            {{"path", path.string()}, {"aside", aside.string()}, {"reason", reason.text()}});
  return aside;
}

Result<std::string> read(const fs::path& path) {
  auto bytes = read_stored(path, kRecordLimit);
  if (!bytes) return bytes.error();
  // A missing file is a success holding none in read_stored; here it becomes an ENOENT error.
  if (!*bytes) return failed("failed to open", path, ENOENT);
  return std::move(**bytes);
}

}  // namespace vantu::atomic_file
