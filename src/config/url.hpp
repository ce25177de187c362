#pragma once
// The few parts of a page address that the capability check compares: scheme, host, port and path.
// Page addresses come from the web view already in canonical form; this reader is strict and small.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::config {

struct Url {
  std::string scheme;                 // lower case
  bool has_authority = false;         // "scheme://..."
  bool has_userinfo = false;          // "user@" before the host
  std::string host;                   // lower case; empty without an authority
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // "/" at least when there is an authority
};

Result<Url> parse_url(std::string_view text);

// Scheme, host and port alike (the web's notion of one origin).
bool same_origin(const Url& a, const Url& b);

}  // namespace vantu::config
