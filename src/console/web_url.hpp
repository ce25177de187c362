#pragma once
// Addresses the way the web reads them, for the console windows' link rules: a scheme, an optional host and port,
// a path, a query and a fragment. The web's special schemes (http, https, ws, wss, ftp, file) get its
// normalisation: the host in lower case, a default port dropped, an empty path written "/", "." and ".." segments
// resolved, a backslash read as "/". Any other scheme ("vantu", "mailto", "about") keeps its host as written.
// Host names are not converted to their ASCII form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::weburl {

struct Url {
  std::string scheme;                 // lower case
  bool has_host = false;              // "scheme://…": an authority, possibly with an empty host
  std::string userinfo;               // "user:password" as written, without the "@"
  std::string host;                   // special schemes: ASCII letters in lower case
  std::optional<std::uint16_t> port;  // none when absent, or the special scheme's default
  std::string path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  bool special() const;
  // The port, or the scheme's default one (80 http and ws, 443 https and wss, 21 ftp); none for other schemes.
  std::optional<std::uint16_t> effective_port() const;
  // The whole address in its normalised form.
  std::string href() const;
};

// Fails with the reason the web gives: "relative URL without a base", "empty host", "invalid port number",
// "invalid domain character", "invalid IPv6 address".
Result<Url> parse(std::string_view text);

// Same scheme, same host (two addresses without one count as equal) and same effective port; user, path, query
// and fragment do not count.
bool same_origin(const Url& a, const Url& b);

}  // namespace vantu::weburl
