/*
 * Keeps the record of which folders and tools local access may use, in a JSON configuration file,
 * and logs changes to it in an append-only file with one JSON object per line. A change takes the
 * access lock, loads the configuration strictly, edits it in memory, saves it whole and only then
 * appends its audit line, so the log does not report a change that failed to save. Readers take no
 * lock and get an empty configuration when none can be loaded. Adding a tool also asks the user,
 * and does so before taking the lock.
 */
#include "src/capture/local.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/ids.hpp"
#include "base/json_record.hpp"
#include "base/local_time.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/capture/versions.hpp"

namespace vantu::local {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::local";
// Far above any real configuration (200 tools of 32 long arguments stay under 7 MiB).
constexpr std::size_t kConfigLimit = 64u * 1024 * 1024;
// Counts lines looked at, not entries returned: a line that does not parse uses up one of them.
constexpr std::size_t kRecentLines = 20;
constexpr std::size_t kMaxArgs = 32;
constexpr std::size_t kMaxArgBytes = 1024;
// Counted in Unicode scalars, unlike the argument limit above, which is in bytes.
constexpr std::size_t kMaxNameChars = 60;

constexpr std::array<std::pair<std::string_view, ToolKind>, 2> kToolKinds{{
    {"mcp", ToolKind::Mcp},
    {"script", ToolKind::Script},
}};

// Reading goes through read_tool_kind, which takes two spellings; writing yields just the plain
// name.
struct ToolKindCodec {
  Result<ToolKind> operator()(json::Node n) const { return read_tool_kind(n); }
  json::Value write(ToolKind kind, json::Form) const { return std::string(kind_name(kind)); }
};
constexpr ToolKindCodec kToolKind{};

constexpr auto kFolderJson = json::record<Folder>(
    "struct Folder", json::required("id", &Folder::id, json::text), json::required("path", &Folder::path, json::text),
    json::required("name", &Folder::name, json::text),
    json::required("addedAt", &Folder::added_at, json::integer<std::uint64_t>));

constexpr auto kAllowanceJson =
    json::record<Allowance>("struct Allowance", json::required("kind", &Allowance::kind, json::text),
                            json::required("folderId", &Allowance::folder_id, json::text),
                            json::required("addedAt", &Allowance::added_at, json::integer<std::uint64_t>));

constexpr auto kToolJson = json::record<LocalTool>(
    "struct LocalTool", json::required("id", &LocalTool::id, json::text),
    json::required("name", &LocalTool::name, json::text), json::required("kind", &LocalTool::kind, kToolKind),
    json::required("command", &LocalTool::command, json::text),
    json::field("args", &LocalTool::args, json::array_of(json::text)),
    json::required("folderId", &LocalTool::folder_id, json::text),
    json::required("addedAt", &LocalTool::added_at, json::integer<std::uint64_t>));

constexpr auto kConfigJson = json::record<LocalConfig>(
    "struct LocalConfig", json::field("folders", &LocalConfig::folders, json::array_of(kFolderJson)),
    json::field("allow", &LocalConfig::allow, json::array_of(kAllowanceJson)),
    json::field("tools", &LocalConfig::tools, json::array_of(kToolJson)));

constexpr std::array<std::pair<std::string_view, AuditDecision>, 4> kDecisions{{
    {"once", AuditDecision::Once},
    {"always", AuditDecision::Always},
    {"denied", AuditDecision::Denied},
    {"allowlisted", AuditDecision::Allowlisted},
}};

Error unreadable_config(const Error& reason) { return reason.context("로컬 접근 설정 파일을 읽을 수 없어요"); }

// Compares the text of the paths only: "/a/b/" equals "/a/b", but a link and its target differ
// unless the caller resolved them first.
bool same_path(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

// Counts the bytes that do not continue a UTF-8 sequence: "가a" is 4 bytes, 2 of them
// continuations, so 2. The text must be valid UTF-8 for the count to mean anything.
std::size_t scalar_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Error path_not_utf8() { return Error("path contains invalid UTF-8 characters"); }

// The result points into `config.folders` and is valid only until that vector changes; copy the
// folder before erasing or adding.
const Folder* find_folder(const LocalConfig& config, std::string_view id) {
  auto it = std::find_if(config.folders.begin(), config.folders.end(), [&](const Folder& f) { return f.id == id; });
  return it == config.folders.end() ? nullptr : &*it;
}

// Reads backwards from the end in growing blocks until the last `lines` lines are whole (or the file is read).
// Twenty audit lines take a few kilobytes, so the first block is small.
std::string read_tail(int fd, std::uint64_t size, std::size_t lines) {
  std::string buf;
  // Offset in the file of the first byte held in `buf`; everything from there to `size` has been
  // read.
  std::uint64_t start = size;
  std::size_t block = 8 * 1024;
  while (start > 0) {
    const std::uint64_t take = std::min<std::uint64_t>(block, start);
    start -= take;
    std::string grown(take + buf.size(), '\0');
    std::copy(buf.begin(), buf.end(), grown.begin() + static_cast<std::ptrdiff_t>(take));
    // pread may deliver less than asked, so it is repeated until the block is full. An error or an
    // early end, as when the file shrank meanwhile, gives up with an empty tail.
    for (std::size_t got = 0; got < take;) {
      const ssize_t n = ::pread(fd, grown.data() + got, take - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      got += static_cast<std::size_t>(n);
    }
    buf = std::move(grown);
    block *= 2;
    if (start == 0) break;
    // The part before the first line feed may be cut; the lines after it are whole.
    const auto first = buf.find('\n');
    // Not one line feed yet, so the last line is longer than what was read: go on with the doubled
    // block.
    if (first == std::string::npos) continue;
    // Each line feed after the first one ends a whole line, and an unfinished last line adds one
    // more. For "ut\nB\nC\n" and 2 lines: two feeds follow the first, so "B\nC\n" is returned.
    std::size_t whole =
        static_cast<std::size_t>(std::count(buf.begin() + static_cast<std::ptrdiff_t>(first) + 1, buf.end(), '\n'));
    if (buf.back() != '\n') ++whole;
    if (whole >= lines) return buf.substr(first + 1);
  }
  // The whole file was read, so its first line is complete too and nothing is cut off.
  return buf;
}

}  // namespace

// "/a/./b/" gives "/", "a", "b". The root stays as a component, which keeps "/a" and "a" apart;
// ".." is kept as it is and not resolved.
std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Records

std::string_view kind_name(ToolKind kind) { return json::enum_name(kToolKinds, kind); }

// Accepts "mcp" as well as {"mcp": null}. An object with a value other than null is an error, and
// one with more or fewer members falls through to the plain reading.
Result<ToolKind> read_tool_kind(json::Node node) {
  const json::Value& v = node.value();
  if (v.is_object() && v.size() == 1) {
    const auto member = v.begin();
    if (!member->is_null()) return json::invalid_type(*member, "unit variant");
    return json::as_enum(kToolKinds)(node.child(json::Value(member.key())));
  }
  return json::as_enum(kToolKinds)(node);
}

json::Value to_json(const Folder& folder) { return kFolderJson.write(folder); }
json::Value to_json(const Allowance& allowance) { return kAllowanceJson.write(allowance); }
json::Value to_json(const LocalTool& tool) { return kToolJson.write(tool); }

// ---------------------------------------------------------------------------------------------------------------
// config.json

fs::path config_path(const fs::path& data_dir) { return data_dir / "local-access" / "config.json"; }

Result<LocalConfig> parse_config(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  return kConfigJson(json::Node(*doc));
}

std::string config_text(const LocalConfig& config) {
  return json::dump_pretty(kConfigJson.write(config, json::Form::File));
}

// For readers: any failure counts as nothing connected and nothing allowed. Changes must use the
// strict form below, or saving would replace an unreadable configuration with a nearly empty one.
LocalConfig load_config(const fs::path& data_dir) {
  auto config = load_config_for_change(data_dir);
  return config ? std::move(*config) : LocalConfig{};
}

Result<LocalConfig> load_config_for_change(const fs::path& data_dir) {
  const fs::path path = config_path(data_dir);
  // Three outcomes: an error, no stored file, or its bytes. No file is the normal first start and
  // gives an empty configuration.
  auto bytes = atomic_file::read_stored(path, kConfigLimit);
  if (bytes && !*bytes) return LocalConfig{};
  // A failed read and a failed parse end up in the same error, so both go through the set-aside
  // step.
  auto config = bytes ? parse_config(**bytes) : Result<LocalConfig>(bytes.error());
  if (config) return config;
  // A damaged file would otherwise refuse every change for good: it is kept aside and access starts empty. The
  // audit line says so once, in the list the console shows.
  auto aside = atomic_file::keep_aside(path, config.error());
  if (!aside) {
    std::error_code ec;
    // The path itself is checked without following links, so a link whose target is gone still
    // counts as present and leads to the error.
    if (!fs::exists(fs::symlink_status(path, ec))) return LocalConfig{};  // another reader kept it aside first
    return unreadable_config(config.error());
  }
  AuditEntry e;
  e.at = now_secs(system_clock());
  e.event = "config-set-aside";
  e.path = aside->string();
  e.outcome = "설정 파일을 읽을 수 없어 따로 보관하고 빈 설정으로 시작했어요";
  append_audit(data_dir, e);
  return LocalConfig{};
}

// Replaces the whole configuration with the one given. A caller that changes something must hold
// the access lock from its load to this save, or it would drop what another one saved in between.
Status save_config(const fs::path& data_dir, const LocalConfig& config) {
  const fs::path path = config_path(data_dir);
  std::error_code ec;
  atomic_file::make_private_dir(path.parent_path(), ec);
  if (ec) return atomic_file::os_error(ec.value());
  return atomic_file::write(path, config_text(config), {.temp_name = "config.json.tmp"});
}

std::string new_id() { return random_hex(8); }

std::uint64_t now_secs(const Clock& clock) { return unix_seconds(clock.wall()); }

std::uint64_t now_secs(const framework::App& app) { return now_secs(app.clock()); }

// ---------------------------------------------------------------------------------------------------------------
// audit.jsonl

fs::path audit_path(const fs::path& data_dir) { return data_dir / "local-access" / "audit.jsonl"; }

// "at" and "event" are in each line; an optional member without a value is left out, not written
// as null.
std::string audit_line(const AuditEntry& e) {
  json::Value o = json::Value::object();
  o["at"] = e.at;
  o["event"] = e.event;
  const auto put = [&o](const char* key, const auto& value) {
    if (value) o[key] = *value;
  };
  put("requester", e.requester);
  put("op", e.op);
  put("kind", e.kind);
  put("folder", e.folder);
  put("path", e.path);
  put("tool", e.tool);
  put("exit", e.exit);
  put("millis", e.millis);
  if (e.decision) o["decision"] = std::string(json::enum_name(kDecisions, *e.decision));
  put("outcome", e.outcome);
  return json::dump_compact(o);
}

// Failures end in a warning and are not returned: by the time the change functions call this,
// their change is already saved and stands without its line.
void append_audit(const fs::path& data_dir, const AuditEntry& entry) {
  const std::string line = audit_line(entry) + "\n";
  const fs::path path = audit_path(data_dir);
  const auto failed = [](int err) { log::warn(kTarget, "audit write: " + atomic_file::os_error(err).text()); };
  std::error_code ec;
  atomic_file::make_private_dir(path.parent_path(), ec);
  if (ec) return failed(ec.value());
  // O_NONBLOCK keeps the open from waiting for a reader should a FIFO sit at this path.
  auto opened = atomic_file::open_private_append(path, O_NONBLOCK);
  if (!opened) return log::warn(kTarget, "audit write: " + opened.error().text());
  const int fd = *opened;
  // One write: O_APPEND places the whole line at the end in one step, whoever else appends meanwhile.
  ssize_t n;
  // An interrupted write that returns -1 has written nothing, so repeating it cannot double the
  // line.
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  if (n < 0) return failed(err);
  // The rest is not written afterwards: a second write could land behind a line that someone else
  // appended in the meantime.
  if (static_cast<std::size_t>(n) != line.size()) log::warn(kTarget, "audit write: short write");
}

// The time is passed in so that a new folder's audit line carries the same second as its addedAt.
AuditEntry folder_audit_entry(std::string event, const Folder& folder, std::uint64_t at) {
  AuditEntry e;
  e.at = at;
  e.event = std::move(event);
  e.folder = folder.id;
  e.path = folder.path;
  return e;
}

void audit(framework::App& app, std::string event, std::optional<std::string> requester, std::string path,
           std::optional<std::string> outcome) {
  AuditEntry e;
  e.at = now_secs(app.clock());
  e.event = std::move(event);
  e.requester = std::move(requester);
  // Set even when empty, so the line then has "path" with an empty text, while a missing requester
  // or outcome leaves its key out.
  e.path = std::move(path);
  e.outcome = std::move(outcome);
  append_audit(app.state<state::AppState>().data_dir, e);
}

// Answers the newest entry first; a log that is missing or cannot be opened gives an empty list.
std::vector<json::Value> recent_audit(const fs::path& data_dir) {
  const int fd = ::open(audit_path(data_dir).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string tail;
  // The size bounds what is read: lines appended after this point wait for the next call.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    tail = read_tail(fd, static_cast<std::uint64_t>(st.st_size), kRecentLines);
  ::close(fd);

  std::vector<json::Value> out;
  std::string_view rest = tail;
  // Without this the text after the last feed would be taken as an empty newest line and cost one
  // of the turns.
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  // Cuts lines off the end: "A\nB\nC" gives C, then B, then A, where no feed is left and the loop
  // stops.
  for (std::size_t taken = 0; taken < kRecentLines && !rest.empty(); ++taken) {
    const auto nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto v = json::parse(line)) out.push_back(std::move(*v));
    if (nl == std::string_view::npos) break;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Changes

Place place_of(framework::App& app) {
  return Place{app.state<LocalAccess>(), app.state<state::AppState>().data_dir, app.clock()};
}

std::vector<Folder> connected_folders(const fs::path& data_dir) { return load_config(data_dir).folders; }

Result<Folder> connect_folder(const Place& place, const fs::path& picked) {
  // Held from the load to the audit line, so two changes cannot both start from the same
  // configuration and the later save undo the earlier one.
  std::lock_guard lock(place.access.lock);
  std::error_code ec;
  // Links are resolved before anything is compared or stored, so a folder picked through a link is
  // recognised as the one already connected.
  const fs::path canonical = fs::canonical(picked, ec);
  if (ec) return atomic_file::os_error(ec.value()).context("폴더를 찾을 수 없어요");
  if (!fs::is_directory(canonical, ec)) return Error("폴더가 아니에요");

  auto config = load_config_for_change(place.data_dir);
  if (!config) return config.error();
  // Connecting a folder twice answers the existing record with its old id and writes neither the
  // configuration nor an audit line.
  for (const Folder& f : config->folders)
    if (same_path(f.path, canonical)) return f;

  // The path is stored as JSON text, which must be UTF-8; replacing the bad bytes would make it
  // name another folder.
  if (!text::is_utf8(canonical.native())) return path_not_utf8();
  Folder folder;
  folder.id = new_id();
  folder.path = canonical.string();
  const std::string last = canonical.filename().string();
  // The root has no file name, so "/" is shown by its path.
  folder.name = last.empty() ? folder.path : text::utf8_lossy(last);
  folder.added_at = now_secs(place.clock);
  config->folders.push_back(folder);
  if (auto saved = save_config(place.data_dir, *config); !saved) return saved.error();
  append_audit(place.data_dir, folder_audit_entry("folder-connected", folder, folder.added_at));
  return folder;
}

Status remove_folder(const Place& place, std::string_view id) {
  std::lock_guard lock(place.access.lock);
  auto config = load_config_for_change(place.data_dir);
  if (!config) return config.error();
  const Folder* found = find_folder(*config, id);
  if (found == nullptr) return Error("연결된 폴더가 아니에요");
  // A copy, because the erase below would leave `found` pointing at a moved or destroyed element;
  // the audit line still needs the id and path.
  const Folder removed = *found;

  std::erase_if(config->folders, [&](const Folder& f) { return f.id == id; });
  // An allowance's folder_id holds either a folder's id or, for a tool, the tool's id. This takes
  // the first sort; the tools' own follow below.
  std::erase_if(config->allow, [&](const Allowance& a) { return a.folder_id == id; });
  // Collected before the tools are erased, as afterwards nothing would link their allowances to
  // this folder. With tool t1 in folder f1, removing f1 also drops the allowance whose folder_id
  // is t1.
  std::vector<std::string> tool_ids;
  for (const LocalTool& t : config->tools)
    if (t.folder_id == id) tool_ids.push_back(t.id);
  std::erase_if(config->tools, [&](const LocalTool& t) { return t.folder_id == id; });
  std::erase_if(config->allow, [&](const Allowance& a) {
    return std::find(tool_ids.begin(), tool_ids.end(), a.folder_id) != tool_ids.end();
  });
  if (auto saved = save_config(place.data_dir, *config); !saved) return saved.error();

  // Only after the save: if that fails, the folder is still connected and this step has not been
  // taken.
  versions::forget_folder(place.data_dir, id);
  append_audit(place.data_dir, folder_audit_entry("folder-disconnected", removed, now_secs(place.clock)));
  return {};
}

Status remove_tool(const Place& place, std::string_view id) {
  std::lock_guard lock(place.access.lock);
  auto config = load_config_for_change(place.data_dir);
  if (!config) return config.error();
  // An unknown id is an error before anything is written, so a repeated removal leaves no second
  // audit line.
  if (std::none_of(config->tools.begin(), config->tools.end(), [&](const LocalTool& t) { return t.id == id; }))
    return Error("등록된 도구가 아니에요");
  std::erase_if(config->tools, [&](const LocalTool& t) { return t.id == id; });
  // The kind is tested as well, since the same field holds folder ids in other allowances.
  std::erase_if(config->allow, [&](const Allowance& a) { return a.kind == "tool" && a.folder_id == id; });
  if (auto saved = save_config(place.data_dir, *config); !saved) return saved.error();

  AuditEntry e;
  e.at = now_secs(place.clock);
  e.event = "tool-removed";
  e.tool = std::string(id);
  append_audit(place.data_dir, e);
  return {};
}

// An allowance that does not exist is no error: the configuration is saved unchanged and the audit
// line is written all the same.
Status revoke_allowance(const Place& place, std::string_view kind, std::string_view folder_id) {
  std::lock_guard lock(place.access.lock);
  auto config = load_config_for_change(place.data_dir);
  if (!config) return config.error();
  std::erase_if(config->allow, [&](const Allowance& a) { return a.kind == kind && a.folder_id == folder_id; });
  if (auto saved = save_config(place.data_dir, *config); !saved) return saved.error();

  AuditEntry e;
  e.at = now_secs(place.clock);
  e.event = "allow-revoked";
  e.kind = std::string(kind);
  e.folder = std::string(folder_id);
  append_audit(place.data_dir, e);
  return {};
}

json::Value status(const fs::path& data_dir) {
  // One read: the three lists come from the same moment.
  const LocalConfig config = load_config(data_dir);
  json::Value out = json::Value::object();
  // One lambda for three element types: the to_json overload is picked by the item.
  const auto list = [](const auto& items) {
    json::Value a = json::Value::array();
    for (const auto& item : items) a.push_back(to_json(item));
    return a;
  };
  out["folders"] = list(config.folders);
  out["allow"] = list(config.allow);
  out["tools"] = list(config.tools);
  // Read separately from the configuration, so a change made in between may already show here and
  // not yet in the lists.
  json::Value recent = json::Value::array();
  for (auto& line : recent_audit(data_dir)) recent.push_back(std::move(line));
  out["recent"] = std::move(recent);
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Registering a tool

std::string_view tool_picker_title(ToolKind kind) {
  return kind == ToolKind::Mcp ? "MCP 서버 실행 파일 고르기" : "스크립트 고르기";
}

// Joins command and arguments into one line for people to read. The tool itself keeps its
// arguments as separate strings, so this quoting has no influence on them.
std::string command_line(std::string_view command, const std::vector<std::string>& args) {
  const auto element = [](std::string_view e) {
    // Quotes are added only for an empty element or one with a space, tab or quote: arguments "a
    // b", "" and "c" appear as "a b" "" c. A backslash is doubled only inside quotes.
    if (!e.empty() && e.find_first_of(" \t\"") == std::string_view::npos) return std::string(e);
    std::string quoted = "\"";
    for (char c : e) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  };
  std::string out = element(command);
  for (const auto& a : args) out += " " + element(a);
  return out;
}

// Inserts name, command line and folder as they are. The caller must have ruled out control
// characters, because a line feed in one of them would look like a line of the question.
Confirmation tool_confirmation(ToolKind kind, std::string_view name, std::string_view line, const Folder& folder) {
  Confirmation c;
  c.title = "vantu — 로컬 도구 등록";
  c.accept = "등록";
  c.cancel = "취소";
  c.message = "이 " + std::string(kind == ToolKind::Mcp ? "MCP 서버" : "스크립트 명령") +
              "를 등록할까요?\n\n이름: " + std::string(name) + "\n명령: " + std::string(line) +
              "\n작업 폴더: " + folder.name + " (" + folder.path + ")\n\n등록해도 실행할 때마다 다시 묻습니다.";
  return c;
}

Result<std::optional<LocalTool>> add_tool(const Place& place, const ToolRequest& request, const Confirm& confirm) {
  const std::string& picked = request.picked.native();
  // A relative path would be resolved against the process's working directory, which the user
  // cannot see.
  if (picked.empty() || picked.front() != '/') return Error("실행 파일은 절대 경로여야 해요");
  std::error_code ec;
  // The question and the stored command both use the resolved path, so the user agrees to the file
  // itself and not to a link to it.
  const fs::path canonical = fs::canonical(request.picked, ec);
  if (ec) return atomic_file::os_error(ec.value()).context("실행 파일을 찾을 수 없어요");
  if (!fs::is_regular_file(canonical, ec)) return Error("파일이 아니에요");
  const fs::file_status st = fs::status(canonical, ec);
  if (ec) return atomic_file::os_error(ec.value());
  // One execute bit of the three is enough; whether this user may run the file is not tested.
  if ((st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none)
    return Error("실행 권한이 없어요 (chmod +x)");
  if (request.args.size() > kMaxArgs) return Error("인자가 너무 많아요");
  for (const auto& a : request.args) {
    if (a.size() > kMaxArgBytes) return Error("인자가 너무 길어요");
    // The length is given so that the zero byte belongs to the set; a plain literal would end
    // before it.
    if (a.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
      return Error("인자에 줄 바꿈은 쓸 수 없어요");
    // The confirmation shows every argument: nothing in one may fake a line of it.
    if (text::has_control(a)) return Error("인자에 제어 문자는 쓸 수 없어요");
  }
  // A name that is not valid UTF-8 becomes empty and is refused by the length test. It also makes
  // the count below reliable: 60 Korean syllables are 180 bytes and still pass.
  const std::string name(text::is_utf8(request.name) ? text::trim(request.name) : std::string_view());
  const std::size_t chars = scalar_count(name);
  if (chars == 0 || chars > kMaxNameChars) return Error("이름은 1–60자로 써 주세요");
  // The name comes from the page: a line feed in it could add a "명령:" line above the real one.
  if (text::has_control(name)) return Error("이름에 줄 바꿈이나 제어 문자는 쓸 수 없어요");
  if (text::has_control(canonical.native())) return Error("실행 파일 경로에 제어 문자는 쓸 수 없어요");
  // Read without the lock (no dialog may open while it is held); strict, so a damaged file is named as such.
  auto before = load_config_for_change(place.data_dir);
  if (!before) return before.error();
  const Folder* found = find_folder(*before, request.folder_id);
  if (found == nullptr) return Error("연결되지 않은 폴더예요");
  const Folder folder = *found;
  if (text::has_control(folder.path)) return Error("폴더 경로에 제어 문자가 있어 보여 줄 수 없어요");
  if (!text::is_utf8(canonical.native())) return path_not_utf8();

  // Complete before the question is asked, so what the user sees is exactly what is stored. Its
  // addedAt is therefore the time of asking, while the audit line gets the time after the answer.
  LocalTool tool;
  tool.id = new_id();
  tool.name = name;
  tool.kind = request.kind;
  tool.command = canonical.string();
  tool.args = request.args;
  tool.folder_id = folder.id;
  tool.added_at = now_secs(place.clock);
  // Declining is not an error: the result holds no tool, and nothing is saved or logged.
  if (!confirm(tool_confirmation(request.kind, name, command_line(tool.command, tool.args), folder)))
    return std::optional<LocalTool>();

  std::lock_guard lock(place.access.lock);
  // Loaded again, because other changes may have been saved while the question was open; adding to
  // `before` would undo them.
  auto config = load_config_for_change(place.data_dir);
  if (!config) return config.error();
  // The folder may have been disconnected while the question was open.
  if (find_folder(*config, folder.id) == nullptr) return Error("연결되지 않은 폴더예요");
  config->tools.push_back(tool);
  if (auto saved = save_config(place.data_dir, *config); !saved) return saved.error();

  AuditEntry e;
  e.at = now_secs(place.clock);
  e.event = "tool-added";
  e.kind = std::string(kind_name(tool.kind));
  e.folder = tool.folder_id;
  e.path = tool.command;
  e.tool = tool.id;
  append_audit(place.data_dir, e);
  return std::optional<LocalTool>(std::move(tool));
}

}  // namespace vantu::local
