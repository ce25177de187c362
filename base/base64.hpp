#pragma once
// Base64 in its two alphabets: the standard one with padding (data URLs) and the URL-safe one without padding
// (PKCE values, the payload of a token).

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::base64 {

// Standard alphabet, padded with "=".
std::string encode(std::string_view bytes);

// URL-safe alphabet ("-" and "_"), no padding.
std::string url_encode(std::string_view bytes);
// The inverse of url_encode: only the URL-safe alphabet, no "=", and no length that cannot come from it.
Result<std::string> url_decode(std::string_view text);

}  // namespace vantu::base64
