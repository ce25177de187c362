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

// An absolute URL as links are taken: a scheme (letter, then letters, digits, "+", "-", ".") and a colon, then
// at least one character, and no white space or control character anywhere.
bool is_absolute_url(std::string_view text);

// The path of a URL with its query and fragment ("vantu-app://localhost/assets/a.js?v=1" gives
// "/assets/a.js?v=1"); empty when there is none. Text without "://" is taken as a path already.
std::string_view url_path(std::string_view url);

// Checks an absolute URL as a base for resolve(): a scheme and valid URL syntax throughout; http, https, ws, wss
// and ftp need a host, and a port must be below 65536. Answers the text unchanged.
Result<std::string> parse_absolute(std::string_view text);

// The reference resolved against the base by the standard reference resolution (an absolute path replaces the
// base's path, "." and ".." segments are removed). Characters a URL cannot hold (white space, non-ASCII, a
// backslash, a stray "%", ...) are percent-encoded in the reference first, as the web does.
Result<std::string> resolve(std::string_view base, std::string_view reference);

}  // namespace vantu::config
