#include "base/json.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantu::json {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Removes nlohmann's "[json.exception.parse_error.101] " prefix.
std::string without_exception_prefix(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Rust-style debug quoting, as the conventional "invalid type: string ..." text shows a string.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Builds the value from the parser's events, noting (or refusing) keys given twice in one object.
//
// An open object gathers its members in a vector of its own with a hash index of its keys, so a key costs the
// same however many came before it. The object is made when it closes, with room for every member: from then
// on it only moves (arrays and member vectors move their elements), so its storage, which the table of repeats
// is keyed by, stays where it is.
class DocumentBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  DocumentBuilder(Document& doc, bool refuse_repeats) : doc_(doc), refuse_repeats_(refuse_repeats) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)); }
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t& v) { return put(Value::binary(std::move(v))); }

  bool start_object(std::size_t) {
    stack_.push_back({.is_object = true});
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back({.is_object = false, .array = Value::array()});
    return true;
  }

  bool end_object() {
    Open top = std::move(stack_.back());
    stack_.pop_back();
    Value object = Value::object();
    auto& members = object.get_ref<Value::object_t&>();
    members.reserve(top.members.size());
    for (auto& [k, v] : top.members) members.emplace_back(std::move(k), std::move(v));
    if (!top.repeated.empty()) doc_.repeated_.emplace(&members, std::move(top.repeated));
    return put(std::move(object));
  }
  bool end_array() {
    Value array = std::move(stack_.back().array);
    stack_.pop_back();
    return put(std::move(array));
  }

  bool key(string_t& k) {
    Open& top = stack_.back();
    auto [it, fresh] = top.index.try_emplace(k, Member{top.members.size(), false});
    if (fresh) {
      top.slot = top.members.size();
      top.members.emplace_back(std::move(k), Value());
      return true;
    }
    if (refuse_repeats_) {
      error_ = duplicate_field(k);
      return false;
    }
    if (!it->second.repeated) {
      it->second.repeated = true;
      top.repeated.push_back(k);
    }
    if (!doc_.first_repeated_) doc_.first_repeated_ = std::move(k);
    top.slot = it->second.index;
    // The later value takes the earlier one's place; repeats noted inside the earlier one go with it, before its
    // storage can be handed to a new object.
    Value& earlier = top.members[top.slot].second;
    forget_repeats_in(earlier);
    earlier = Value();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = Error(without_exception_prefix(ex.what()));
    return false;
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  struct Member {
    std::size_t index;  // in Open::members
    bool repeated;
  };
  struct Open {
    bool is_object;
    Value array = {};                                      // an array, built in place
    std::vector<std::pair<std::string, Value>> members{};  // an object's members in text order
    std::unordered_map<std::string, Member> index{};
    std::vector<std::string> repeated{};  // keys given more than once, in the order they were first repeated
    std::size_t slot = 0;                 // the member the next value goes to
  };
  // Copying a value would give the objects inside it new storage, which the table of repeats cannot follow.
  static_assert(std::is_nothrow_move_constructible_v<Open>);
  static_assert(std::is_nothrow_move_constructible_v<std::pair<std::string, Value>>);

  bool put(Value&& v) {
    if (stack_.empty()) {
      doc_.root_ = std::move(v);
    } else if (Open& top = stack_.back(); top.is_object) {
      top.members[top.slot].second = std::move(v);
    } else {
      top.array.push_back(std::move(v));
    }
    return true;
  }

  // Drops the table entries of every object inside `v` (explicit stack: nesting may be deep).
  void forget_repeats_in(const Value& v) {
    if (doc_.repeated_.empty() || !v.is_structured()) return;
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
      const Value* at = todo.back();
      todo.pop_back();
      if (at->is_object()) doc_.repeated_.erase(at->get_ptr<const Value::object_t*>());
      for (const auto& child : *at)
        if (child.is_structured()) todo.push_back(&child);
    }
  }

  Document& doc_;
  bool refuse_repeats_;
  std::vector<Open> stack_;
  std::optional<Error> error_;
};

const std::vector<std::string>* Document::repeated_keys(const Value* object) const {
  if (object == nullptr || !object->is_object() || repeated_.empty()) return nullptr;
  auto it = repeated_.find(object->get_ptr<const Value::object_t*>());
  return it == repeated_.end() ? nullptr : &it->second;
}

namespace {

// The parser's own text for a stray byte after the value, with the NUL named in it: the text before the NUL is
// parsed again with a byte the parser does refuse (U+0001) in its place.
Error stray_nul(std::string_view before) {
  std::string text(before);
  text += '\x01';
  try {
    [[maybe_unused]] const Value ignored = Value::parse(text);
  } catch (const std::exception& e) {
    std::string message = without_exception_prefix(e.what());
    constexpr std::string_view kShown = "<U+0001>";
    if (auto at = message.rfind(kShown); at != std::string::npos) message.replace(at, kShown.size(), "<U+0000>");
    return Error(std::move(message));
  }
  return Error("invalid JSON");
}

Result<Document> parse_impl(std::string_view bytes, bool refuse_repeats) {
  // The parser would skip a byte-order mark silently; a file starting with one is not JSON text.
  if (bytes.starts_with(kBom)) return Error("parse error at line 1, column 1: unexpected byte-order mark");
  Document doc;
  DocumentBuilder builder(doc, refuse_repeats);
  bool ok = false;
  try {
    ok = Value::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return Error(without_exception_prefix(e.what()));
  }
  if (!ok) return builder.error().value_or(Error("invalid JSON"));
  // The parser takes a NUL byte for the end of the text and leaves the rest unread. Inside a string it is
  // refused, so a NUL that got this far follows a complete value: stray content like any other.
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) return stray_nul(bytes.substr(0, nul));
  return doc;
}

}  // namespace

Result<Document> parse_document(std::string_view bytes) { return parse_impl(bytes, false); }

Result<Value> parse(std::string_view bytes) {
  auto doc = parse_impl(bytes, true);
  if (!doc) return doc.error();
  return std::move(*doc).take_root();
}

std::string dump_compact(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

std::string dump_pretty(const Value& value) { return value.dump(2, ' ', false, Value::error_handler_t::replace); }

bool Node::repeated(std::string_view key) const {
  if (doc_ == nullptr) return false;
  const auto* keys = doc_->repeated_keys(value_);
  return keys != nullptr && std::find(keys->begin(), keys->end(), key) != keys->end();
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Value::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::discarded: break;
  }
  return "value";
}

Error invalid_type(const Value& v, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

Error invalid_value(const Value& v, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

Error unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "there are no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("expected `{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return Error(fmt::format("unknown variant `{}`, {}", value, list));
}

Result<bool> as_bool(Node n) {
  if (!n->is_boolean()) return invalid_type(n.value(), "a boolean");
  return n->get<bool>();
}

Result<std::string> as_string(Node n) {
  if (!n->is_string()) return invalid_type(n.value(), "a string");
  return n->get<std::string>();
}

Result<double> as_f64(Node n) {
  if (!n->is_number()) return invalid_type(n.value(), "f64");
  return n->get<double>();
}

namespace detail {

Result<std::uint64_t> unsigned_in_range(Node n, std::uint64_t max, std::string_view name) {
  const Value& v = n.value();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > max) return invalid_value(v, name);
    return u;
  }
  if (v.is_number_integer()) {  // a negative whole number
    auto i = v.get<std::int64_t>();
    if (i < 0 || static_cast<std::uint64_t>(i) > max) return invalid_value(v, name);
    return static_cast<std::uint64_t>(i);
  }
  return invalid_type(v, name);
}

Result<std::int64_t> signed_in_range(Node n, std::int64_t min, std::int64_t max, std::string_view name) {
  const Value& v = n.value();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) return invalid_value(v, name);
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < min || i > max) return invalid_value(v, name);
    return i;
  }
  return invalid_type(v, name);
}

}  // namespace detail

ObjectReader::ObjectReader(Node node, std::string_view expected) : node_(node) {
  if (!node_->is_object()) error_ = invalid_type(node_.value(), expected);
}

const Value* ObjectReader::find(std::string_view key) {
  if (!ok()) return nullptr;
  auto it = node_->find(key);
  if (it == node_->end()) return nullptr;
  if (node_.repeated(key)) {
    error_ = duplicate_field(key);
    return nullptr;
  }
  return &*it;
}

}  // namespace vantu::json
