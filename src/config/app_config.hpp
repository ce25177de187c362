#pragma once
// The application's compiled-in configuration: identity, security and page-script switches, build and
// packaging data, and the settings handed to the plugins. Built from constants; nothing is read at run time.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/config/url.hpp"

namespace vantu::config {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kProductName = "vantu";
inline constexpr std::string_view kIdentifier = "io.vantu.desktop";
inline constexpr std::string_view kVersionText = "0.1.0";
// The `platform` value of replies on this build; the set-up shell names it "Desktop".
inline constexpr std::string_view kPlatform = "linux";
// The processor architecture the program was built for.
#if defined(__x86_64__)
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArch = "aarch64";
#else
#error "no architecture name for this processor"
#endif

// The Ed25519 public key (its 32 bytes as base64) that application updates are signed with. It alone switches
// the self-update on; this build carries none, whatever update endpoint is configured.
#ifndef VANTU_UPDATE_PUBLIC_KEY
#define VANTU_UPDATE_PUBLIC_KEY ""
#endif
inline constexpr std::string_view kUpdatePublicKey = VANTU_UPDATE_PUBLIC_KEY;

struct AppSection {
  bool transparent_webviews = true;  // web views of transparent windows draw no background of their own
  bool global_api_in_pages = true;   // the page scripts are injected into every page
  bool gtk_application_id = false;
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool keep_configured_policy_unmodified = false;
  bool freeze_prototype = false;
  bool asset_scheme = false;
  std::vector<std::string> asset_scheme_allowed_paths;
  bool isolation_frame = false;  // pages call the bridge directly
};

struct BuildSection {
  Url dev_url;  // the shell's development server
  std::string frontend_dist = "../ui/dist";
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct DiskImageLayout {
  std::uint32_t window_width = 660, window_height = 400;
  std::int32_t app_x = 180, app_y = 170;
  std::int32_t applications_link_x = 480, applications_link_y = 170;
};

struct PackagingSection {
  bool active = true;
  std::vector<std::string> icons;
  std::string minimum_macos = "10.13";
  std::string minimum_ios = "14.0";
  DiskImageLayout disk_image;
};

struct AppConfig {
  std::string product_name;
  std::optional<std::string> version;  // absent: the package metadata's version holds
  std::string identifier;
  std::optional<std::string> main_binary_name;
  AppSection app;
  BuildSection build;
  PackagingSection packaging;
  std::map<std::string, Json, std::less<>> plugins;  // plugin name -> its settings
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // empty: none
  std::string build;  // empty: none
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);
std::string to_string(const SemVer& v);

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The default window icon: 32 x 32 straight RGBA, rows top to bottom, in static storage.
inline constexpr std::uint32_t kWindowIconSize = 32;
std::span<const std::uint8_t, kWindowIconSize * kWindowIconSize * 4> default_window_icon();

}  // namespace vantu::config
