#pragma once
// Local access: the folders agents may work in, the local tools they may run, the standing allowances and the
// audit log of every change, all under the data folder's "local-access". This program connects and disconnects
// folders, registers and removes tools and revokes allowances; granting, running tools and touching files belong
// to the outside agent runtime, which writes the same files by the same rules: config.json changes under the
// LocalAccess lock, one write(2) per audit line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::local {

// Serialises every read-modify-write of config.json; holds no data. Taken before the versions lock, never while a
// picker or dialog is open.
struct LocalAccess {
  std::mutex lock;
};

enum class ToolKind : std::uint8_t { Mcp, Script };

// A connected folder: `path` canonical; `name` its last component, or the whole path for "/".
struct Folder {
  std::string id;
  std::string path;
  std::string name;
  std::uint64_t added_at = 0;
  friend bool operator==(const Folder&, const Folder&) = default;
};

// A standing permission written by the runtime. For kind "tool", `folder_id` holds a tool's id.
struct Allowance {
  std::string kind;
  std::string folder_id;
  std::uint64_t added_at = 0;
  friend bool operator==(const Allowance&, const Allowance&) = default;
};

struct LocalTool {
  std::string id;
  std::string name;
  ToolKind kind = ToolKind::Mcp;
  std::string command;  // canonical path of the executable
  std::vector<std::string> args;
  std::string folder_id;  // its working folder
  std::uint64_t added_at = 0;
  friend bool operator==(const LocalTool&, const LocalTool&) = default;
};

struct LocalConfig {
  std::vector<Folder> folders;
  std::vector<Allowance> allow;
  std::vector<LocalTool> tools;
  friend bool operator==(const LocalConfig&, const LocalConfig&) = default;
};

std::string_view kind_name(ToolKind kind);
// "mcp" or "script", or a map whose only key is one of them with null.
Result<ToolKind> read_tool_kind(json::Node node);

// Keys in the file's order: {"id", "path", "name", "addedAt"}, {"kind", "folderId", "addedAt"},
// {"id", "name", "kind", "command", "args", "folderId", "addedAt"}.
json::Value to_json(const Folder& folder);
json::Value to_json(const Allowance& allowance);
json::Value to_json(const LocalTool& tool);

// ---------------------------------------------------------------------------------------------------------------
// config.json

std::filesystem::path config_path(const std::filesystem::path& data_dir);
// The record of the text: a repeated key, a missing key (a tool's "args" aside) or a wrong type is an error;
// unknown keys are skipped.
Result<LocalConfig> parse_config(std::string_view bytes);
// Pretty, keys in order, no final line feed.
std::string config_text(const LocalConfig& config);
// For readers: a missing, unreadable or invalid file is the empty configuration.
LocalConfig load_config(const std::filesystem::path& data_dir);
// For changes: a missing file is the empty configuration; one that exists but does not read is an error
// ("로컬 접근 설정 파일을 읽을 수 없어요: <reason>"), so a change never replaces it with its own entries alone.
Result<LocalConfig> load_config_for_change(const std::filesystem::path& data_dir);
// Writes config.json through config.json.tmp and one rename; the error carries the system's reason.
Status save_config(const std::filesystem::path& data_dir, const LocalConfig& config);

// 16 lower-case hex digits from 8 CSPRNG bytes.
std::string new_id();
// Whole seconds since the epoch; 0 before it.
std::uint64_t now_secs(const Clock& clock = system_clock());
std::uint64_t now_secs(const framework::App& app);

// ---------------------------------------------------------------------------------------------------------------
// audit.jsonl

enum class AuditDecision : std::uint8_t { Once, Always, Denied, Allowlisted };

struct AuditEntry {
  std::uint64_t at = 0;
  std::string event;
  std::optional<std::string> requester;
  std::optional<std::string> op;
  std::optional<std::string> kind;
  std::optional<std::string> folder;
  std::optional<std::string> path;
  std::optional<std::string> tool;
  std::optional<std::int32_t> exit;
  std::optional<std::uint64_t> millis;
  std::optional<AuditDecision> decision;
  std::optional<std::string> outcome;
};

std::filesystem::path audit_path(const std::filesystem::path& data_dir);
// One compact JSON object, keys in field order, absent ones left out; no line feed.
std::string audit_line(const AuditEntry& entry);
// Appends the line with one write on an O_APPEND descriptor, so concurrent appenders never interleave. A failure is
// only logged ("audit write: <reason>").
void append_audit(const std::filesystem::path& data_dir, const AuditEntry& entry);
// `folder` = its id, `path` = its path.
AuditEntry folder_audit_entry(std::string event, const Folder& folder, std::uint64_t at);
// Appends {at: now, event, requester, path, outcome} to the application's log.
void audit(framework::App& app, std::string event, std::optional<std::string> requester, std::string path,
           std::optional<std::string> outcome);
// The newest 20 lines, newest first, each as parsed (a line that does not parse is skipped but counts). Reads
// only the file's tail, however long the log has grown.
std::vector<json::Value> recent_audit(const std::filesystem::path& data_dir);

// ---------------------------------------------------------------------------------------------------------------
// Changes, as the commands make them

// What a change works on: the lock, the data folder and the clock that stamps it.
struct Place {
  LocalAccess& access;
  std::filesystem::path data_dir;
  const Clock& clock;
};
Place place_of(framework::App& app);

// The folders of load_config.
std::vector<Folder> connected_folders(const std::filesystem::path& data_dir);
// A path's components without empty ones and "." (repeated and trailing separators do not count); paths compare
// by them.
std::vector<std::string> path_components(const std::filesystem::path& p);

// Connects the picked folder; a folder already connected (the same canonical path) is answered as it is, with
// nothing written.
Result<Folder> connect_folder(const Place& place, const std::filesystem::path& picked);
// Removes the folder with its allowances, its tools, the allowances of those tools and its saved versions.
Status remove_folder(const Place& place, std::string_view id);
// Removes the tool and the "tool" allowances that name it.
Status remove_tool(const Place& place, std::string_view id);
// Removes every allowance of that kind and folder id; none matching still writes and audits.
Status revoke_allowance(const Place& place, std::string_view kind, std::string_view folder_id);
// {"folders", "allow", "tools", "recent"}; never fails.
json::Value status(const std::filesystem::path& data_dir);

struct ToolRequest {
  ToolKind kind = ToolKind::Mcp;
  std::filesystem::path picked;
  std::string name;
  std::vector<std::string> args;
  std::string folder_id;
};

// The question shown before a tool is registered.
struct Confirmation {
  std::string title;
  std::string message;
  std::string accept;
  std::string cancel;
};
// Shows the question and waits: true when the user accepted.
using Confirm = std::function<bool(const Confirmation&)>;

// The file picker's title for a kind.
std::string_view tool_picker_title(ToolKind kind);
// The executable and its arguments as the confirmation shows them: an element that is empty or holds a space, a
// tab or a quotation mark is quoted, with `"` and `\` escaped inside, so two different lists never look alike.
std::string command_line(std::string_view command, const std::vector<std::string>& args);
Confirmation tool_confirmation(ToolKind kind, std::string_view name, std::string_view line, const Folder& folder);
// Checks the picked executable and the request in order, asks `confirm`, and on acceptance appends the tool
// (the folder checked again under the lock). None when the user declined.
Result<std::optional<LocalTool>> add_tool(const Place& place, const ToolRequest& request, const Confirm& confirm);

}  // namespace vantu::local
