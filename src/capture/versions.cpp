#include "src/capture/versions.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"

namespace vantu::versions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::versions";
constexpr std::string_view kIndexName = "versions.json";
constexpr std::string_view kIndexTemp = "versions.json.tmp";
// 200 entries are a few tens of kilobytes; this only keeps a wrong file from swelling the process.
constexpr std::size_t kIndexLimit = 16u * 1024 * 1024;

constexpr auto kVersionJson = json::record<Version>(
    "struct Version", json::required("id", &Version::id, json::text),
    json::required("folder", &Version::folder, json::text),
    json::required("folderName", &Version::folder_name, json::text),
    json::required("path", &Version::path, json::text),
    json::required("savedAt", &Version::saved_at, json::integer<std::uint64_t>),
    json::required("size", &Version::size, json::integer<std::uint64_t>),
    json::field("requester", &Version::requester, json::text));

constexpr auto kIndexJson = json::array_of(kVersionJson);

}  // namespace

json::Value to_json(const Version& version) { return kVersionJson.write(version); }

fs::path versions_dir(const fs::path& data_dir) { return data_dir / "local-access" / "versions"; }
fs::path index_path(const fs::path& data_dir) { return versions_dir(data_dir) / kIndexName; }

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

std::vector<Version> load_index(const fs::path& data_dir) {
  auto index = load_index_for_change(data_dir);
  return index ? std::move(*index) : std::vector<Version>{};
}

Result<std::vector<Version>> load_index_for_change(const fs::path& data_dir) {
  const auto unreadable = [](const Error& e) { return e.context("보관한 버전 목록을 읽을 수 없어요"); };
  auto bytes = atomic_file::read_stored(index_path(data_dir), kIndexLimit);
  if (!bytes) return unreadable(bytes.error());
  if (!*bytes) return std::vector<Version>{};
  auto index = parse_index(**bytes);
  if (!index) return unreadable(index.error());
  return index;
}

Status save_index(const fs::path& data_dir, const std::vector<Version>& versions) {
  std::error_code ec;
  fs::create_directories(versions_dir(data_dir), ec);
  if (ec) return atomic_file::os_error(ec.value());
  return atomic_file::write(index_path(data_dir), index_text(versions), {.temp_name = std::string(kIndexTemp)});
}

bool is_copy_name(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id == kIndexName || id == kIndexTemp) return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::optional<fs::path> copy_path(const fs::path& data_dir, std::string_view id) {
  if (!is_copy_name(id)) return std::nullopt;
  return versions_dir(data_dir) / std::string(id);
}

void forget_folder(const fs::path& data_dir, std::string_view folder_id) {
  std::lock_guard lock(index_lock());
  std::vector<Version> index = load_index(data_dir);
  std::vector<Version> dropped;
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

}  // namespace vantu::versions
