#pragma once
// JSON rules shared by every record the application reads and writes.
//
// Parsing file bytes is strict: a byte-order mark, anything but whitespace after the value and a key given twice
// in one object are errors. Records are then read with small converters that fail the whole record on a wrong
// type, skip unknown keys and give the conventional error texts ("missing field `x`", "invalid type: null,
// expected a boolean", ...). A record decoder reads like its declaration:
//
//   Result<Environment> environment_from_json(json::Node node) {
//     json::ObjectReader r(node, "struct Environment");
//     Environment e;
//     r.required("name", e.name, json::as_string);
//     r.optional("note", e.note, json::as_string);          // absent or null -> none
//     r.with_default("port", e.port, json::as_int<std::uint16_t>);  // absent -> keeps the default in e
//     return r.finish(std::move(e));
//   }

#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vantu::json {

using Value = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------------------------
// Parsing

// A parsed text together with the keys that were given more than once in one object. The later value of such a
// key is kept (what a map wants); record readers refuse a repeated key that they know ("duplicate field `x`") and
// ignore repeated keys they do not know.
class Document {
 public:
  Document() = default;
  // A copy would not carry the table over to its own storage, so a document only moves.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const Value& root() const { return root_; }
  Value take_root() && { return std::move(root_); }
  // Keys given more than once in the object at this address (nullptr when none).
  const std::vector<std::string>* repeated_keys(const Value* object) const;
  // The first repeated key in text order, if any.
  const std::optional<std::string>& first_repeated() const { return first_repeated_; }

 private:
  friend class DocumentBuilder;
  Value root_;
  // Keyed by the object's own storage, which stays put when the value holding it moves.
  std::unordered_map<const Value::object_t*, std::vector<std::string>> repeated_;
  std::optional<std::string> first_repeated_;
};

// Parses file bytes: no byte-order mark, only whitespace around the one value, valid UTF-8 in strings.
// Repeated keys are recorded, not refused.
Result<Document> parse_document(std::string_view bytes);

// Like parse_document, and a key given twice anywhere is an error ("duplicate field `x`").
Result<Value> parse(std::string_view bytes);

// ---------------------------------------------------------------------------------------------------------------
// Writing: keys in insertion order; only the quotation mark, the backslash and control characters escaped;
// non-finite numbers as null; whole floats keep ".0"; invalid UTF-8 replaced rather than thrown.

std::string dump_compact(const Value& value);
// Two-space indent, ": " after keys, "{}" and "[]" for empty containers, no final line feed.
std::string dump_pretty(const Value& value);

// null for none, else the converted value.
template <class T>
Value or_null(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Reading records

// A value to read, with the repeated-key table of the document it came from (none for values built in memory).
class Node {
 public:
  Node(const Value& value) : value_(&value) {}  // NOLINT(google-explicit-constructor)
  Node(const Value& value, const Document* doc) : value_(&value), doc_(doc) {}
  explicit Node(const Document& doc) : value_(&doc.root()), doc_(&doc) {}

  const Value& value() const { return *value_; }
  const Value* operator->() const { return value_; }
  Node child(const Value& v) const { return Node(v, doc_); }
  bool repeated(std::string_view key) const;

 private:
  const Value* value_;
  const Document* doc_ = nullptr;
};

// The error texts of record reading.
std::string describe(const Value& v);  // `string "abc"`, `integer `5``, `floating point `2.5``, `null`, `map`, ...
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view value, std::span<const std::string_view> expected);

// Typed converters: each takes a Node and answers Result<T>.
Result<bool> as_bool(Node n);
Result<std::string> as_string(Node n);
Result<double> as_f64(Node n);  // integers are taken as floats

namespace detail {
Result<std::uint64_t> unsigned_in_range(Node n, std::uint64_t max, std::string_view name);
Result<std::int64_t> signed_in_range(Node n, std::int64_t min, std::int64_t max, std::string_view name);

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}

// The T of a converter answering Result<T>.
template <class C>
using converted_t = std::remove_cvref_t<decltype(*std::declval<C&>()(std::declval<Node>()))>;
}  // namespace detail

// Whole numbers only (a float such as 5.0 is the wrong type), checked against the range of I.
// clang-format off
template <std::integral I>
  requires(!std::is_same_v<I, bool>)
Result<I> as_int(Node n) {
  // clang-format on
  if constexpr (std::is_unsigned_v<I>) {
    auto r = detail::unsigned_in_range(n, std::numeric_limits<I>::max(), detail::int_name<I>());
    if (!r) return r.error();
    return static_cast<I>(*r);
  } else {
    auto r =
        detail::signed_in_range(n, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), detail::int_name<I>());
    if (!r) return r.error();
    return static_cast<I>(*r);
  }
}

// An enumeration written as one of its variant names (a table of name and value pairs).
template <class E, std::size_t N>
auto as_enum(const std::array<std::pair<std::string_view, E>, N>& variants) {
  return [&variants](Node n) -> Result<E> {
    if (!n->is_string()) return invalid_type(n.value(), "a string");
    const auto& s = n->template get_ref<const std::string&>();
    for (const auto& [name, value] : variants)
      if (name == s) return value;
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].first;
    return unknown_variant(s, names);
  };
}

// The name of an enumeration value (the first listed for it).
template <class E, std::size_t N>
std::string_view enum_name(const std::array<std::pair<std::string_view, E>, N>& variants, E value) {
  for (const auto& [name, v] : variants)
    if (v == value) return name;
  return {};
}

// null -> none, else the inner converter.
template <class C>
auto as_optional(C conv) {
  using T = detail::converted_t<C>;
  return [conv](Node n) -> Result<std::optional<T>> {
    if (n->is_null()) return std::optional<T>();
    auto r = conv(n);
    if (!r) return r.error();
    return std::optional<T>(std::move(*r));
  };
}

// A JSON array, every element read with the inner converter.
template <class C>
auto as_array(C conv) {
  using T = detail::converted_t<C>;
  return [conv](Node n) -> Result<std::vector<T>> {
    if (!n->is_array()) return invalid_type(n.value(), "a sequence");
    std::vector<T> out;
    out.reserve(n->size());
    for (const auto& e : n.value()) {
      auto r = conv(n.child(e));
      if (!r) return r.error();
      out.push_back(std::move(*r));
    }
    return out;
  };
}

// An array of exactly two elements.
template <class C>
auto as_pair(C conv) {
  using T = detail::converted_t<C>;
  return [conv](Node n) -> Result<std::pair<T, T>> {
    if (!n->is_array()) return invalid_type(n.value(), "a tuple of size 2");
    if (n->size() != 2) return invalid_length(n->size(), "a tuple of size 2");
    auto a = conv(n.child(n.value()[0]));
    if (!a) return a.error();
    auto b = conv(n.child(n.value()[1]));
    if (!b) return b.error();
    return std::pair<T, T>(std::move(*a), std::move(*b));
  };
}

// An object used as a map from text to values; a key given twice keeps its later value.
template <class C>
auto as_map(C conv) {
  using T = detail::converted_t<C>;
  return [conv](Node n) -> Result<std::map<std::string, T>> {
    if (!n->is_object()) return invalid_type(n.value(), "a map");
    std::map<std::string, T> out;
    for (const auto& [k, v] : n->items()) {
      auto r = conv(n.child(v));
      if (!r) return r.error();
      out.insert_or_assign(k, std::move(*r));
    }
    return out;
  };
}

// Reads the fields of one JSON object. The first failure sticks: later calls do nothing and finish() reports
// it. Keys the record does not ask for are skipped; a key it asks for that the text gave twice fails.
class ObjectReader {
 public:
  // `expected` names the record in a type error, conventionally "struct Name".
  ObjectReader(Node node, std::string_view expected);

  bool ok() const { return !error_.has_value(); }

  // Absent -> "missing field `key`".
  template <class T, class C>
  ObjectReader& required(std::string_view key, T& out, C conv) {
    read(key, out, conv, Absent::Missing);
    return *this;
  }
  // Absent or null -> none.
  template <class T, class C>
  ObjectReader& optional(std::string_view key, std::optional<T>& out, C conv) {
    if (ok()) out.reset();
    auto inner = as_optional(std::move(conv));
    read(key, out, inner, Absent::Keep);
    return *this;
  }
  // Absent -> `out` keeps the default it holds. A null is handed to the converter (wrap it in as_optional
  // where null means none).
  template <class T, class C>
  ObjectReader& with_default(std::string_view key, T& out, C conv) {
    read(key, out, conv, Absent::Keep);
    return *this;
  }

  // Records a failure of the decoder's own (a cross-field rule).
  void fail(Error e) {
    if (ok()) error_ = std::move(e);
  }

  Status finish() const {
    if (error_) return *error_;
    return {};
  }
  template <class T>
  Result<T> finish(T value) const {
    if (error_) return *error_;
    return value;
  }

 private:
  enum class Absent { Missing, Keep };

  // The member's value, or nullptr when absent or when an error already stands. Sets the error for a key
  // given twice.
  const Value* find(std::string_view key);

  template <class T, class C>
  void read(std::string_view key, T& out, C& conv, Absent absent) {
    if (!ok()) return;
    const Value* v = find(key);
    if (!ok()) return;
    if (v == nullptr) {
      if (absent == Absent::Missing) error_ = missing_field(key);
      return;
    }
    auto r = conv(node_.child(*v));
    if (!r) {
      error_ = r.error();
      return;
    }
    out = std::move(*r);
  }

  Node node_;
  std::optional<Error> error_;
};

}  // namespace vantu::json
