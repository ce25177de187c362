#pragma once
// The few encodings, digests and random values the dev service needs, written here rather than taken from the
// application so that a fault in the application's own helpers cannot hide on both ends of the wire.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantu::devservice {

// base64url without padding.
std::string base64url(std::string_view bytes);
// Lower-case hexadecimal.
std::string hex(std::string_view bytes);
// A URL's unreserved characters: letters, digits, "-", ".", "_", "~".
bool unreserved(char c);
// Every byte but the unreserved characters as %XX.
std::string percent_encode(std::string_view s);
// &, <, > and " as entities.
std::string html_escape(std::string_view s);
// Raw 32-byte digests.
std::string sha256(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view bytes);
// n bytes from the system's secure generator; aborts the process when it has none (nothing safe to do then).
std::string random_bytes(std::size_t n);
// A fresh unguessable value: n random bytes as base64url.
std::string random_token(std::size_t n = 32);

}  // namespace vantu::devservice
