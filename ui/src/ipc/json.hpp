#pragma once
// The JSON the shell receives from host commands. Object members keep their order and any repeated key, so
// the record decoders can name a key that was sent twice.

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vantu::shell::ipc {

struct JsonMember;

struct Json {
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  // The literal digits of a number, or the decoded text of a string.
  std::string text;
  std::vector<Json> items;
  std::vector<JsonMember> members;

  bool is_null() const { return kind == Kind::Null; }
};

struct JsonMember {
  std::string key;
  Json value;
};

Result<Json> parse_json(std::string_view text);

// What a value is, in the words of the decoder's "invalid type" errors: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

}  // namespace vantu::shell::ipc
