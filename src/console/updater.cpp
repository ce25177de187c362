#include "src/console/updater.hpp"

#include <system_error>

#include "base/atomic_file.hpp"

namespace vantu::updater {
namespace {

bool plain_folder_name(const std::string& dir) {
  return !dir.empty() && dir != "." && dir != ".." &&
         dir.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

Result<Installed> installed_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Installed");
  Installed out{};
  r.required("version", out.version, json::as_string);
  r.required("dir", out.dir, json::as_string);
  r.required("installedAt", out.installed_at, json::as_int<std::uint64_t>);
  r.required("source", out.source, json::as_string);
  return r.finish(std::move(out));
}

}  // namespace

json::Value to_json(const Installed& installed) {
  json::Value out = json::Value::object();
  out["version"] = installed.version;
  out["dir"] = installed.dir;
  out["installedAt"] = installed.installed_at;
  out["source"] = installed.source;
  return out;
}

std::filesystem::path versions_dir(const std::filesystem::path& data_dir) { return data_dir / "console" / "versions"; }

std::optional<Installed> read_installed(const std::filesystem::path& data_dir) {
  auto bytes = atomic_file::read_stored(data_dir / "console" / "current.json", atomic_file::kRecordLimit);
  if (!bytes || !*bytes) return std::nullopt;
  auto doc = json::parse_document(**bytes);
  if (!doc) return std::nullopt;
  auto installed = installed_from_json(json::Node(*doc));
  if (!installed || !plain_folder_name(installed->dir)) return std::nullopt;
  return std::move(*installed);
}

std::optional<std::filesystem::path> installed_bundle_dir(const std::filesystem::path& data_dir) {
  auto installed = read_installed(data_dir);
  if (!installed) return std::nullopt;
  auto dir = versions_dir(data_dir) / installed->dir;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace vantu::updater
