#pragma once
// Small text rules several layers share: UTF-8 validity and repair, Unicode trimming, percent-decoding, the
// form encoding of query values and decimal numbers as labels and query values write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::text {

bool is_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one for each maximal invalid part (the usual lossy decoding).
std::string utf8_lossy(std::string_view bytes);

// Without leading and trailing Unicode white space. The text must be valid UTF-8.
std::string_view trim(std::string_view text);

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is. The result may be any bytes.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded, byte by byte: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte "%XX" in upper-case hex. For query values and search terms.
std::string form_urlencode(std::string_view bytes);

// An unsigned 64-bit decimal number: ASCII digits, at most one leading "+", no overflow. Anything else
// (empty, a sign alone, "-", other characters) is none.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace vantu::text
