/*
 * Turns a path into a file URI and shows it to the user. Revealing asks the desktop's file manager
 * over the session bus first, and on failure hands the parent folder to the opener, which also
 * serves plain folder requests.
 */
#include "platform/linux/file_manager.hpp"

#include <gio/gio.h>

#include <system_error>

#include "platform/linux/session_call.hpp"

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kShowTimeoutMs = 2000;

// An absolute path without a trailing separator: "/a/b/" names "/a/b".
fs::path item_path(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // Without a working directory the path stays as given; a relative one then fails in file_uri,
  // because GLib builds file URIs from absolute paths only.
  if (ec) p = path;
  p = p.lexically_normal();
  // "/a/b/" ends in an empty filename, so its parent is "/a/b"; the root has no relative part and
  // stays "/".
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

Result<std::string> file_uri(const fs::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    Error e(error != nullptr ? error->message : "not a file path");
    if (error != nullptr) g_error_free(error);
    return e;
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace

Status DesktopFileManager::show_items(const std::string& uri) const {
  // The array format reads up to the closing null.
  const gchar* uris[] = {uri.c_str(), nullptr};
  return call_session_bus(bus_address_, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                          kShowTimeoutMs);
}

Status DesktopFileManager::reveal(const fs::path& path) {
  const fs::path item = item_path(path);
  auto uri = file_uri(item);
  if (!uri) return uri.error();
  // Any failed call falls through to the folder, not just a time-out.
  if (show_items(*uri)) return {};
  return open_folder(item.parent_path());
}

Status DesktopFileManager::open_folder(const fs::path& folder) {
  auto uri = file_uri(item_path(folder));
  if (!uri) return uri.error();
  return opener_->open(*uri);
}

}  // namespace vantu::platform
