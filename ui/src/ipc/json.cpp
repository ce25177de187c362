/*
 * Turns JSON text into a Json tree and words values for error messages. parse_json hands the text
 * to nlohmann's SAX parser, which calls Builder as it meets values, keys and brackets; slot puts
 * each value straight into its final place in the tree, and stack_ tracks the containers still
 * open. Working from SAX events instead of the library's own tree is what keeps repeated object
 * keys and the spelling of floats.
 */
#include "ui/src/ipc/json.hpp"

#include <nlohmann/json.hpp>

namespace vantu::shell::ipc {
namespace {

// Builds a Json tree through the SAX interface, keeping every member as sent.
class Builder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return put(Json{}); }
  bool boolean(bool b) {
    Json v;
    v.kind = Json::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  // Numbers are kept as text. Integers are printed back from the parsed value, while floats keep
  // their spelling, so 1.50 stays "1.50". An integer too large for 64 bits arrives through
  // number_float, so 18446744073709551616 becomes a Float with those digits.
  bool number_integer(number_integer_t n) { return put(number(Json::Kind::Integer, std::to_string(n))); }
  bool number_unsigned(number_unsigned_t n) { return put(number(Json::Kind::Integer, std::to_string(n))); }
  bool number_float(number_float_t, const string_t& literal) { return put(number(Json::Kind::Float, literal)); }
  bool string(string_t& s) {
    Json v;
    v.kind = Json::Kind::String;
    v.text = std::move(s);
    return put(std::move(v));
  }
  // JSON text has no binary values; a refusal here would stop the parse with error_ still empty,
  // which parse_json answers with its fallback text.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::Kind::Object); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static Json number(Json::Kind kind, std::string literal) {
    Json v;
    v.kind = kind;
    v.text = std::move(literal);
    return v;
  }

  // Where the next value goes: the root, the open array, or the open object under the pending key.
  Json* slot(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.kind == Json::Kind::Array) {
      top.items.push_back(std::move(v));
      return &top.items.back();
    }
    // The key can be moved out of pending_key_ because the parser reports a key before each
    // member's value.
    top.members.push_back(JsonMember{std::move(pending_key_), std::move(v)});
    return &top.members.back().value;
  }
  bool put(Json v) {
    slot(std::move(v));
    return true;
  }
  bool open(Json::Kind kind) {
    Json v;
    v.kind = kind;
    stack_.push_back(slot(std::move(v)));
    return true;
  }
  bool close() {
    // The finished container already sits in its parent, since open placed it there while empty,
    // so closing just forgets the pointer.
    stack_.pop_back();
    return true;
  }

  Json root_;
  // Pointers stay valid: a container only grows while it is the innermost open one.
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  Builder builder;
  // Strict mode makes anything but whitespace after the first value an error, so `{} x` fails.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return Error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take();
}

std::string describe(const Json& value) {
  switch (value.kind) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Json::Kind::Integer: return "integer `" + value.text + "`";
    case Json::Kind::Float: return "floating point `" + value.text + "`";
    case Json::Kind::String: return "string \"" + value.text + "\"";
    case Json::Kind::Array: return "sequence";
    case Json::Kind::Object: return "map";
  }
  return "value";
}

}  // namespace vantu::shell::ipc
