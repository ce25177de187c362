#pragma once
// Reading a gzip tar back as other programs see it: through LibArchive (entries with their headers' facts) and
// through the system's tar (its listing). Link LibArchive.

#include <archive.h>
#include <archive_entry.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vantu::testing {

struct ReadEntry {
  std::string name;
  std::string data;
  unsigned mode = 0;  // permission bits
  std::time_t mtime = 0;
  bool regular = false;
};

// Every entry in order; none when LibArchive cannot read the whole archive.
inline std::optional<std::vector<ReadEntry>> read_tar_gz(const std::filesystem::path& path) {
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  std::optional<std::vector<ReadEntry>> out;
  if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
    out.emplace();
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
      ReadEntry r;
      r.name = archive_entry_pathname(e);
      r.mode = static_cast<unsigned>(archive_entry_perm(e));
      r.mtime = archive_entry_mtime(e);
      r.regular = archive_entry_filetype(e) == AE_IFREG;
      char buf[65536];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) r.data.append(buf, static_cast<std::size_t>(n));
      if (n < 0) rc = ARCHIVE_FATAL;
      out->push_back(std::move(r));
      if (rc != ARCHIVE_OK) break;
    }
    if (rc != ARCHIVE_EOF) out.reset();
  }
  archive_read_free(a);
  return out;
}

// The names `tar -tzf` lists, one a line; none when tar fails.
inline std::optional<std::vector<std::string>> tar_listing(const std::filesystem::path& path) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string file = path.string();
  char tar[] = "tar", flags[] = "-tzf";
  char* argv[] = {tar, flags, file.data(), nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, "tar", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    names.push_back(text.substr(start, nl - start));
  return names;
}

}  // namespace vantu::testing
