/*
 * Keeps earlier contents of files in connected folders and puts one back on request. An index in
 * JSON lists the versions, and each saved copy lies beside it under its version's id. A restore
 * finds the entry, works out where the file really is, reads the copy, backs up the present
 * content as a new version and then swaps the file by rename. Changes to the index load, edit and
 * save it under one process-wide lock, which the load and save functions leave to their callers.
 */
#include "src/capture/versions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/ids.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"
#include "src/capture/local.hpp"

namespace vantu::versions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::versions";
constexpr std::string_view kIndexName = "versions.json";
constexpr std::string_view kIndexTemp = "versions.json.tmp";
// 200 entries are a few tens of kilobytes; this only keeps a wrong file from swelling the process.
constexpr std::size_t kIndexLimit = 16u * 1024 * 1024;

// The keys here are the stored format of the index as well as the reply of to_json, so renaming
// one affects both.
constexpr auto kVersionJson = json::record<Version>(
    "struct Version", json::required("id", &Version::id, json::text),
    json::required("folder", &Version::folder, json::text),
    json::required("folderName", &Version::folder_name, json::text), json::required("path", &Version::path, json::text),
    json::required("savedAt", &Version::saved_at, json::integer<std::uint64_t>),
    json::required("size", &Version::size, json::integer<std::uint64_t>),
    json::field("requester", &Version::requester, json::text));

constexpr auto kIndexJson = json::array_of(kVersionJson);

// A saved copy is read whole into memory; nothing the runtime keeps comes near this.
constexpr std::size_t kCopyLimit = 1024u * 1024 * 1024;

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice, perhaps after it was given to another file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes early so that the caller sees the result. The field becomes -1 first, which keeps the
  // destructor from closing again even when this close fails.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Call it straight after the failing call, before anything else can change errno. In a return
// statement the error is built before local descriptors are closed.
Error errno_error() { return atomic_file::os_error(errno); }
Error os_error(const std::error_code& ec) { return atomic_file::os_error(ec.value()); }

// One write may take fewer bytes than asked, so the loop advances by what was taken: 10 bytes with
// 6 written leaves 4 for the next round. An interrupted call is repeated.
Status write_all(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Component-wise: "/a/bc" is not inside "/a/b".
bool inside(const fs::path& folder, const fs::path& target) {
  const auto f = local::path_components(folder), t = local::path_components(target);
  // The size test comes first because the comparison walks the whole folder list and would run
  // past a shorter target. The folder itself counts as inside.
  return t.size() >= f.size() && std::equal(f.begin(), f.end(), t.begin());
}

// A version's path may hold plain names and "." only.
bool plain_relative(const fs::path& rel) {
  for (const auto& part : rel) {
    const std::string s = part.string();
    if (s == ".." || s.find('\0') != std::string::npos) return false;
  }
  // An absolute path is refused because joining it to the folder would discard the folder. An
  // empty path passes here; restore then ends at the folder itself and stops at its directory
  // test.
  return !rel.has_root_path();
}

// What a link stands for, followed through further links even when it leads nowhere.
Result<fs::path> resolve_link(fs::path path) {
  // Reads one link per round, taking a relative target from the link's own directory. With a -> b
  // and b -> missing, the first round gives b, still a link, and the second gives the path of
  // missing. Links that circle end with ELOOP after 40 rounds.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return os_error(ec);
    path = fs::weakly_canonical(to.is_absolute() ? to : path.parent_path() / to, ec);
    if (ec) return os_error(ec);
    if (fs::symlink_status(path, ec).type() != fs::file_type::symlink) return path;
  }
  return atomic_file::os_error(ELOOP);
}

// "v" and the time in nanoseconds as 32 hex digits, moved on while the index or the folder already has it.
std::string new_version_id(const fs::path& dir, const std::vector<Version>& index, const Clock& clock) {
  // A time before 1970 counts as 0.
  auto nanos = static_cast<unsigned __int128>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wall().time_since_epoch()).count()));
  for (;; ++nanos) {
    // Both halves are padded to 16 digits, so 255 becomes "v", thirty zeros and "ff". The fixed
    // width makes byte order the same as time order, which sort_newest_first uses to break ties.
    std::string id =
        fmt::format("v{:016x}{:016x}", static_cast<std::uint64_t>(nanos >> 64), static_cast<std::uint64_t>(nanos));
    std::error_code ec;
    const bool listed = std::any_of(index.begin(), index.end(), [&](const Version& v) { return v.id == id; });
    // The status is taken without following links, so even a dangling link makes a name count as
    // taken.
    if (!listed && !fs::exists(fs::symlink_status(dir / id, ec))) return id;
  }
}

// Copies the open file into a new file at `to`; answers the bytes copied.
Result<std::uint64_t> copy_out(int from, const fs::path& to) {
  // Owner-only whatever the original's mode: a copy never widens who may read it.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return errno_error();
  // The mode given to open is narrowed by the umask; this sets exactly 0600.
  if (::fchmod(out.get(), 0600) != 0) return errno_error();
  std::vector<char> buf(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    // Reads at an explicit offset, so the copy starts at the first byte whatever the descriptor's
    // own position is, and leaves that position alone.
    const ssize_t n = ::pread(from, buf.data(), buf.size(), static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    if (n == 0) break;
    if (auto w = write_all(out.get(), buf.data(), static_cast<std::size_t>(n)); !w) return w.error();
    total += static_cast<std::uint64_t>(n);
  }
  // The data is flushed before back_up lists the copy in the index. Close is checked too, since a
  // write error can surface only there.
  if (::fsync(out.get()) != 0 || out.close() != 0) return errno_error();
  return total;
}

// Keeps the target's current content as a version, under the versions lock: the copy, then the index (read
// strictly, pruned, saved through its temporary file), then the pruned copies. A failed save takes the new copy
// away again.
Status back_up(const fs::path& data_dir, const Clock& clock, const local::Folder& folder, const std::string& rel,
               int target) {
  // Held from loading the index to deleting the pruned copies, so a concurrent forget_folder
  // cannot save over this change. The mutex is not recursive: a caller must not hold it already.
  std::lock_guard lock(index_lock());
  const fs::path dir = versions_dir(data_dir);
  std::error_code ec;
  atomic_file::make_private_dir(dir, ec);
  if (ec) return os_error(ec);
  // A damaged index ends the backup here. Going on with an empty list would overwrite the damaged
  // file and lose its entries.
  auto index = load_index_for_change(data_dir);
  if (!index) return index.error();

  Version v;
  v.id = new_version_id(dir, *index, clock);
  auto size = copy_out(target, dir / v.id);
  if (!size) {
    // A failed copy may have left part of a file, which no index entry would ever name.
    fs::remove(dir / v.id, ec);
    return size.error();
  }
  v.folder = folder.id;
  v.folder_name = folder.name;
  v.path = rel;
  v.saved_at = local::now_secs(clock);
  v.size = *size;
  v.requester = "되돌리기";
  index->push_back(v);
  // prune keeps entries from the front, so the list has to be newest first before the call.
  sort_newest_first(*index);
  const std::vector<Version> dropped = prune(*index);
  if (auto saved = save_index(data_dir, *index); !saved) {
    fs::remove(dir / v.id, ec);
    return saved.error();
  }
  // Runs only after the shorter index is saved. Failed removals are ignored: they leave a file
  // that is no longer listed, not an entry without its copy.
  for (const Version& d : dropped)
    if (auto copy = copy_path(data_dir, d.id)) fs::remove(*copy, ec);
  return {};
}

// Replaces `name` in the open folder with `bytes` through a temporary file beside it and one rename.
Status replace(int dir, const std::string& name, const std::string& bytes, std::optional<mode_t> mode) {
  // The temporary file lies in the target's directory because a rename cannot cross file systems.
  // The random part keeps it from meeting another restore's file.
  const std::string temp = "." + name + "." + random_hex(6) + ".restore";
  Fd out(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.ok()) return errno_error();
  // The error is passed in already built, so the unlink cannot disturb the errno it came from.
  const auto fail = [&](Error e) -> Status {
    ::unlinkat(dir, temp.c_str(), 0);
    return e;
  };
  // A replaced file passes on its permission bits. With no earlier file there is no mode, and the
  // new one keeps 0666 less the umask.
  if (mode && ::fchmod(out.get(), *mode) != 0) return fail(errno_error());
  if (auto w = write_all(out.get(), bytes.data(), bytes.size()); !w) return fail(w.error());
  if (::fsync(out.get()) != 0 || out.close() != 0) return fail(errno_error());
  // The rename swaps the name in one step, so a reader opening it finds the old content or the
  // new, never a part. The directory sync after it is best effort, as the content is in place by
  // then.
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return fail(errno_error());
  ::fsync(dir);
  return {};
}

}  // namespace

json::Value to_json(const Version& version) { return kVersionJson.write(version); }

fs::path versions_dir(const fs::path& data_dir) { return data_dir / "local-access" / "versions"; }
fs::path index_path(const fs::path& data_dir) { return versions_dir(data_dir) / kIndexName; }

// One mutex for the process, made on first use. It guards a whole load, edit and save; taking it
// around the save alone would still lose another thread's change.
std::mutex& index_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::vector<Version>> parse_index(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  return kIndexJson(json::Node(*doc));
}

std::string index_text(const std::vector<Version>& versions) {
  return json::dump_pretty(kIndexJson.write(versions, json::Form::File));
}

// The lenient reading, for listing and forgetting: an index that cannot be read looks empty. Code
// that would save the result after adding to it needs load_index_for_change.
std::vector<Version> load_index(const fs::path& data_dir) {
  auto index = load_index_for_change(data_dir);
  return index ? std::move(*index) : std::vector<Version>{};
}

Result<std::vector<Version>> load_index_for_change(const fs::path& data_dir) {
  const auto unreadable = [](const Error& e) { return e.context("보관한 버전 목록을 읽을 수 없어요"); };
  auto bytes = atomic_file::read_stored(index_path(data_dir), kIndexLimit);
  if (!bytes) return unreadable(bytes.error());
  // No stored index is the normal state before the first backup and gives an empty list, not an
  // error.
  if (!*bytes) return std::vector<Version>{};
  auto index = parse_index(**bytes);
  if (!index) return unreadable(index.error());
  return index;
}

Status save_index(const fs::path& data_dir, const std::vector<Version>& versions) {
  std::error_code ec;
  atomic_file::make_private_dir(versions_dir(data_dir), ec);
  if (ec) return atomic_file::os_error(ec.value());
  // The temporary name is fixed, so two saves at once would write to the same file; callers that
  // change the index hold index_lock.
  return atomic_file::write(index_path(data_dir), index_text(versions), {.temp_name = std::string(kIndexTemp)});
}

// Ids come from a file on disk and become file names, so each must name a single entry of the
// versions directory. The index and its temporary file live there too and are excluded, or an
// entry with such an id could have them deleted as a copy.
bool is_copy_name(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id == kIndexName || id == kIndexTemp) return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::optional<fs::path> copy_path(const fs::path& data_dir, std::string_view id) {
  if (!is_copy_name(id)) return std::nullopt;
  return versions_dir(data_dir) / std::string(id);
}

// Drops a folder's versions from the index, then deletes their copies. An unreadable index loads
// as empty, so nothing is dropped and the file is left as it is.
void forget_folder(const fs::path& data_dir, std::string_view folder_id) {
  std::lock_guard lock(index_lock());
  std::vector<Version> index = load_index(data_dir);
  std::vector<Version> dropped;
  // The predicate also collects what it removes, because the ids are needed for deleting the
  // copies later.
  std::erase_if(index, [&](const Version& v) {
    if (v.folder != folder_id) return false;
    dropped.push_back(v);
    return true;
  });
  if (dropped.empty()) return;
  // The index first: a failed save must not leave listed versions without their copies.
  if (auto saved = save_index(data_dir, index); !saved) {
    log::warn(kTarget, "versions index not saved: " + saved.error().text());
    return;
  }
  for (const Version& v : dropped) {
    std::error_code ec;
    if (auto copy = copy_path(data_dir, v.id)) fs::remove(*copy, ec);
  }
}

// Times are whole seconds, so two versions can tie; the larger id, made from nanoseconds, then
// counts as the newer.
void sort_newest_first(std::vector<Version>& versions) {
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) {
    if (a.saved_at != b.saved_at) return a.saved_at > b.saved_at;
    return a.id > b.id;  // char_traits compares bytes as unsigned
  });
}

// Walks the list once, keeping an entry only if its file's count, the total count and the total
// size all allow it. The input must be newest first, or recent versions go before old ones. An
// entry too large for the remaining room does not end the walk: with 10 bytes left, one of 12 is
// dropped and a later one of 8 is still kept.
std::vector<Version> prune(std::vector<Version>& versions) {
  std::map<std::pair<std::string, std::string>, std::size_t> per_file;
  std::vector<Version> kept, dropped;
  std::uint64_t bytes = 0;
  for (Version& v : versions) {
    // Counts dropped entries as well, so one refused for its size still uses up a place of its
    // file.
    const std::size_t count = ++per_file[{v.folder, v.path}];
    // The subtraction cannot wrap, since bytes grows only by sizes that fit in the remaining room.
    if (count <= kMaxPerFile && kept.size() < kMaxVersions && v.size <= kMaxBytes - bytes) {
      bytes += v.size;
      kept.push_back(std::move(v));
    } else {
      dropped.push_back(std::move(v));
    }
  }
  versions = std::move(kept);
  return dropped;
}

std::vector<Version> list_versions(const fs::path& data_dir, const std::optional<std::string>& folder,
                                   const std::optional<std::string>& path) {
  std::vector<Version> out = load_index(data_dir);
  std::optional<std::string_view> wanted_path;
  // Leading slashes are ignored, so "/a/b.txt" finds "a/b.txt". For a path of slashes alone the
  // search gives npos, and the minimum turns that into an empty view instead of an out-of-range
  // substr.
  if (path) wanted_path = std::string_view(*path).substr(std::min(path->find_first_not_of('/'), path->size()));
  // A filter that was not given lets every entry through; given both, an entry must match both.
  std::erase_if(out, [&](const Version& v) {
    return (folder && v.folder != *folder) || (wanted_path && v.path != *wanted_path);
  });
  sort_newest_first(out);
  return out;
}

// Every check and the reading of the saved copy come before the first write, so a refusal leaves
// the file and the index untouched. The write steps are ordered too: backup, replacement, audit
// line.
Result<Version> restore(const fs::path& data_dir, const Clock& clock, std::string_view id) {
  // 1-2: the version and its connected folder. The index is read strictly: a damaged one is named as such and is
  // never replaced by the backup's index of one.
  auto index = load_index_for_change(data_dir);
  if (!index) return index.error();
  auto found = std::find_if(index->begin(), index->end(), [&](const Version& v) { return v.id == id; });
  if (found == index->end()) return Error("없는 버전이에요");
  const Version version = *found;
  const auto folders = local::connected_folders(data_dir);
  auto folder_it =
      std::find_if(folders.begin(), folders.end(), [&](const local::Folder& f) { return f.id == version.folder; });
  if (folder_it == folders.end()) return Error(version.folder_name + " 폴더 연결이 끊겨 되돌릴 수 없어요");
  const local::Folder& folder = *folder_it;

  // 3-7: a target inside the folder, links resolved (a dangling one too), no folder at its place.
  std::string rel = version.path.substr(std::min(version.path.find_first_not_of('/'), version.path.size()));
  if (!plain_relative(rel)) return Error("폴더 밖 경로는 쓸 수 없어요: " + version.path);
  // A trailing separator names no other file: "a.txt/" is a.txt.
  while (rel.ends_with('/')) rel.pop_back();
  std::error_code ec;
  // The root is resolved so that inside compares two real paths; a connected folder reached
  // through a link would otherwise never match its resolved targets.
  const fs::path root = fs::canonical(folder.path, ec);
  if (ec) return os_error(ec).context("연결한 폴더를 찾을 수 없어요");
  const fs::path joined = root / rel;
  // Looks at the name itself without following it, which is what lets the link case below be told
  // apart.
  const fs::file_status st = fs::symlink_status(joined, ec);
  fs::path target;
  // Tested before ec, because a missing file may set ec as well and is an allowed case: a deleted
  // file can be restored.
  if (st.type() == fs::file_type::not_found) {
    const fs::path parent = joined.parent_path();
    if (parent.empty()) return Error("경로가 올바르지 않아요");
    // The parent must still exist; missing directories are not created. For "notes/a.txt" a
    // deleted a.txt comes back, but a deleted notes is an error.
    const fs::path real_parent = fs::canonical(parent, ec);
    if (ec) return os_error(ec).context("상위 폴더가 없어요");
    if (joined.filename().empty()) return Error("파일 이름이 없어요");
    target = real_parent / joined.filename();
  } else if (ec) {
    return os_error(ec);
  } else if (st.type() == fs::file_type::symlink) {
    auto resolved = resolve_link(joined);
    if (!resolved) return resolved.error();
    // From here on the file the link leads to is the target, so the link itself survives the
    // restore.
    target = *resolved;
  } else {
    target = fs::canonical(joined, ec);
    if (ec) return os_error(ec);
  }
  // Has to follow the resolving: a link within the folder has an innocent-looking path and may
  // still lead out of it.
  if (!inside(root, target)) return Error("폴더 밖을 가리켜요: " + version.path);
  if (fs::is_directory(target, ec)) return Error("그 자리에 폴더가 있어요");

  // 8: the saved content, before anything changes.
  const auto copy = copy_path(data_dir, version.id);
  if (!copy) return Error("보관한 내용이 없어요");
  // Read before back_up runs, because its pruning may delete this very copy to make room.
  auto content = atomic_file::read_stored(*copy, kCopyLimit);
  if (!content || !*content) return Error("보관한 내용이 없어요");

  // 9: the current content kept first. The target is opened without following a link at its name.
  const std::string name = target.filename().string();
  // The open directory is used for both the opening and the rename, so both act on the same
  // directory even if its path is changed in between.
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return errno_error();
  // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO.
  Fd current(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // ENOENT means there is nothing to keep and the restore goes on. Other failures stop it, among
  // them ELOOP when a link has appeared at the name.
  if (!current.ok() && errno != ENOENT) return errno_error();
  std::optional<mode_t> mode;
  if (current.ok()) {
    struct stat cur {};
    if (::fstat(current.get(), &cur) != 0) return errno_error();
    if (S_ISDIR(cur.st_mode)) return Error("그 자리에 폴더가 있어요");
    // Keeps the permission bits and drops the file type: 0100644 becomes 0644.
    mode = cur.st_mode & 07777;
    // Only a regular file of at most kMaxBackup bytes is kept as a version. When that backup
    // fails, the restore stops with the current file still in place.
    if (S_ISREG(cur.st_mode) && static_cast<std::uint64_t>(cur.st_size) <= kMaxBackup) {
      if (auto kept = back_up(data_dir, clock, folder, rel, current.get()); !kept) return kept.error();
    }
  }

  // 10-12: the content in place, the audit line, the log line.
  if (auto written = replace(dir.get(), name, **content, mode); !written) return written.error();
  // Written after the replacement succeeded, so the audit records completed restores and not
  // attempts.
  local::AuditEntry e;
  e.at = local::now_secs(clock);
  e.event = "version-restored";
  e.requester = "사용자";
  e.path = folder.name + "/" + version.path;
  e.outcome = "ok";
  local::append_audit(data_dir, e);
  log::info(kTarget, "local file restored", {{"path", version.path}});
  return version;
}

Result<Version> restore(framework::App& app, std::string_view id) {
  return restore(app.state<state::AppState>().data_dir, app.clock(), id);
}

// Asks for confirmation, restores on acceptance and reports the result in a second dialog. It
// returns at once; the waiting happens on a blocking worker, which uses app by reference, so app
// must outlive the task.
void restore_last_dialog(framework::App& app, framework::MessageDialog confirmation, std::string id,
                         std::string accept_label) {
  app.spawn_blocking(
      [&app, confirmation = std::move(confirmation), id = std::move(id), accept_label = std::move(accept_label)] {
        auto* plugin = app.plugin<framework::plugins::DialogPlugin>();
        if (plugin == nullptr) return;
        framework::plugins::DialogShower& shower = plugin->dialogs().shower();
        // Shared because a promise cannot be copied while the callback may be, and the callback
        // may outlive this scope. It must be called only once: a second set_value throws.
        auto answer = std::make_shared<std::promise<bool>>();
        auto answered = answer->get_future();
        shower.show_message(confirmation, [answer](bool accepted) { answer->set_value(accepted); });
        // A custom accepting button counts only when it is the one named; a plain OK always does.
        const bool accepted = answered.get() && (confirmation.buttons != framework::MessageButtons::OkCancelCustom ||
                                                 confirmation.ok_label == accept_label);
        if (!accepted) return;

        framework::MessageDialog report;
        report.title = "vantu";
        if (auto restored = restore(app, id)) {
          report.kind = framework::MessageKind::Info;
          report.message = "되돌렸어요.\n" + restored->folder_name + "/" + restored->path;
        } else {
          report.kind = framework::MessageKind::Error;
          report.message = "되돌리지 못했어요.\n" + restored.error().text();
        }
        // Nobody waits for this answer, so the worker is free as soon as the report is handed
        // over.
        shower.show_message(report, [](bool) {});
      });
}

}  // namespace vantu::versions
