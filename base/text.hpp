#pragma once
// Small text rules several layers share: UTF-8 validity and repair, Unicode trimming and white-space removal,
// percent-decoding, the form encoding of query values and decimal numbers as labels and query values write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::text {

bool is_utf8(std::string_view bytes);

// Whether the text holds a control character (U+0000–U+001F, U+007F–U+009F) or a line or paragraph separator
// (U+2028, U+2029): what could break a line, or hide what follows, where the text is shown to be approved.
bool has_control(std::string_view text);

// Invalid sequences become U+FFFD, one for each maximal invalid part (the usual lossy decoding).
std::string utf8_lossy(std::string_view bytes);

// Without leading and trailing Unicode white space. The text must be valid UTF-8.
std::string_view trim(std::string_view text);
// Without trailing Unicode white space only.
std::string_view trim_end(std::string_view text);

// The text without any white-space character.
std::string remove_white_space(std::string_view text);

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is. The result may be any bytes.
std::string percent_decode(std::string_view text);

// A query in application/x-www-form-urlencoded form: pairs split at "&" and the first "=", "+" read as a blank,
// then percent-decoded with invalid UTF-8 repaired; empty pieces are skipped. Pairs stay in order.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

// application/x-www-form-urlencoded, byte by byte: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte "%XX" in upper-case hex. For query values and search terms.
std::string form_urlencode(std::string_view bytes);

// Percent-encoding of a URL component: ASCII letters, digits and "-._~" stay, every other byte "%XX" in upper-case
// hex (a blank too). For a query value that must read back the same whatever the decoder.
std::string percent_encode(std::string_view bytes);

// One path segment: percent_encode, and a segment of dots alone ("." or "..") with its dots encoded, so that no
// value can climb or leave its segment.
std::string path_segment(std::string_view bytes);

// An unsigned 64-bit decimal number: ASCII digits, at most one leading "+", no overflow. Anything else
// (empty, a sign alone, "-", other characters) is none.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace vantu::text
