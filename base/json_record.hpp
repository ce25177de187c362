#pragma once
// Records declared once: one table of fields drives both the reader and the writer, so a key's spelling, its place
// in the written object and what its absence means cannot drift apart between the two.
//
//   inline constexpr auto kEnvironmentJson = json::record<Environment>("struct Environment",
//       json::required("name", &Environment::name, json::text),               // absent -> "missing field `name`"
//       json::field("port", &Environment::port, json::integer<std::uint16_t>),  // absent -> keeps the default
//       json::optional("note", &Environment::note, json::text));               // absent or null -> none
//
//   kEnvironmentJson(node)     -> Result<Environment>, by the rules of json::ObjectReader
//   kEnvironmentJson.write(e)  -> the object, keys in table order
//
// A codec is a converter as in json.hpp (called with a Node, answering Result<T>) that can also write its value.
// A record is a codec itself, so records nest; json::record<T>(name, defaults, fields...) starts reading from
// defaults() instead of T{}.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace vantu::json {

// Where a written value goes. A file has to read back, so a map entry holding a non-finite number (written as
// null, which its reader refuses) is left out of a file; a reply shows it as null.
enum class Form { Reply, File };

namespace detail {

inline bool all_finite(const Value& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const auto& e : v)
      if (!all_finite(e)) return false;
  }
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Codecs

struct Boolean {
  Result<bool> operator()(Node n) const { return as_bool(n); }
  Value write(bool b, Form) const { return b; }
};
inline constexpr Boolean boolean{};

struct Text {
  Result<std::string> operator()(Node n) const { return as_string(n); }
  Value write(const std::string& s, Form) const { return s; }
};
inline constexpr Text text{};

// Integers are taken too; written as a float.
struct F64 {
  Result<double> operator()(Node n) const { return as_f64(n); }
  Value write(double d, Form) const { return d; }
};
inline constexpr F64 f64{};

// clang-format off
template <std::integral I>
  requires(!std::is_same_v<I, bool>)
struct Integer {
  // clang-format on
  Result<I> operator()(Node n) const { return as_int<I>(n); }
  Value write(I i, Form) const { return i; }
};
template <class I>
inline constexpr Integer<I> integer{};

// Written as the first name the table gives the value.
template <class E, std::size_t N>
struct Enumeration {
  const std::array<std::pair<std::string_view, E>, N>* variants;
  Result<E> operator()(Node n) const { return as_enum(*variants)(n); }
  Value write(E e, Form) const { return std::string(enum_name(*variants, e)); }
};
template <class E, std::size_t N>
constexpr Enumeration<E, N> enumeration(const std::array<std::pair<std::string_view, E>, N>& variants) {
  return {&variants};
}

// null <-> none.
template <class C>
struct Nullable {
  using T = detail::converted_t<C>;
  C inner;
  Result<std::optional<T>> operator()(Node n) const { return as_optional(inner)(n); }
  Value write(const std::optional<T>& v, Form form) const { return v ? inner.write(*v, form) : Value(nullptr); }
};

template <class C>
struct ArrayOf {
  using T = detail::converted_t<C>;
  C inner;
  Result<std::vector<T>> operator()(Node n) const { return as_array(inner)(n); }
  Value write(const std::vector<T>& v, Form form) const {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(inner.write(e, form));
    return out;
  }
};

// An array of exactly two elements.
template <class C>
struct PairOf {
  using T = detail::converted_t<C>;
  C inner;
  Result<std::pair<T, T>> operator()(Node n) const { return as_pair(inner)(n); }
  Value write(const std::pair<T, T>& v, Form form) const {
    return Value::array({inner.write(v.first, form), inner.write(v.second, form)});
  }
};

// An object used as a map from text to values, written in key order.
template <class C>
struct MapOf {
  using T = detail::converted_t<C>;
  C inner;
  Result<std::map<std::string, T>> operator()(Node n) const { return as_map(inner)(n); }
  Value write(const std::map<std::string, T>& m, Form form) const {
    Value out = Value::object();
    for (const auto& [key, value] : m) {
      Value w = inner.write(value, form);
      if (form == Form::File && !detail::all_finite(w)) continue;
      out[key] = std::move(w);
    }
    return out;
  }
};

// The wrapping codecs are made by calling these with the inner codec: json::array_of(json::text).
template <template <class> class Codec>
struct Wrap {
  template <class C>
  constexpr Codec<C> operator()(C inner) const {
    return {inner};
  }
};
inline constexpr Wrap<Nullable> nullable{};
inline constexpr Wrap<ArrayOf> array_of{};
inline constexpr Wrap<PairOf> pair_of{};
inline constexpr Wrap<MapOf> map_of{};

// ---------------------------------------------------------------------------------------------------------------
// Fields

namespace detail {

enum class Presence {
  Required,   // absent -> "missing field `key`"
  Defaulted,  // absent -> keeps the record's default; the codec decides what null means
  Optional,   // absent or null -> none; none written as null
  LeftOut,    // as Optional, but none leaves the key out of the written object
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <detail::Presence P, class R, class M, class C>
struct Field {
  using record_type = R;
  static constexpr bool kOptional = P == detail::Presence::Optional || P == detail::Presence::LeftOut;

  std::string_view key;
  M R::*member;
  C codec;

  void read(ObjectReader& r, R& out) const {
    if constexpr (P == detail::Presence::Required) r.required(key, out.*member, codec);
    else if constexpr (P == detail::Presence::Defaulted) r.with_default(key, out.*member, codec);
    else r.optional(key, out.*member, codec);
  }

  void write(Value& object, const R& in, Form form) const {
    const M& v = in.*member;
    if constexpr (kOptional) {
      if (v) object[key] = codec.write(*v, form);
      else if constexpr (P == detail::Presence::Optional) object[key] = nullptr;
    } else {
      object[key] = codec.write(v, form);
    }
  }

  // The written object leaves the key out while the value is none.
  // clang-format off
  constexpr Field<detail::Presence::LeftOut, R, M, C> left_out_when_none() const
    requires(P == detail::Presence::Optional)
  {
    // clang-format on
    return {key, member, codec};
  }
};

template <class R, class M, class C>
constexpr Field<detail::Presence::Required, R, M, C> required(std::string_view key, M R::*member, C codec) {
  static_assert(std::is_same_v<M, detail::converted_t<C>>, "the codec must read the member's type");
  return {key, member, codec};
}

template <class R, class M, class C>
constexpr Field<detail::Presence::Defaulted, R, M, C> field(std::string_view key, M R::*member, C codec) {
  static_assert(std::is_same_v<M, detail::converted_t<C>>, "the codec must read the member's type");
  return {key, member, codec};
}

// The member is a std::optional; the codec reads what it holds.
template <class R, class M, class C>
constexpr Field<detail::Presence::Optional, R, M, C> optional(std::string_view key, M R::*member, C codec) {
  static_assert(detail::is_optional<M>::value && std::is_same_v<typename M::value_type, detail::converted_t<C>>,
                "the member must be an optional of what the codec reads");
  return {key, member, codec};
}

template <class F, class T>
concept FieldOf = std::is_same_v<typename F::record_type, T>;

// ---------------------------------------------------------------------------------------------------------------
// Records

template <class T, class... Fields>
class Record {
 public:
  constexpr Record(std::string_view name, T (*defaults)(), Fields... fields)
      : name_(name), defaults_(defaults), fields_(fields...) {}

  // Unknown keys skipped, a known key given twice or of the wrong type fails the whole record.
  Result<T> operator()(Node node) const {
    ObjectReader r(node, name_);
    T out = defaults_ != nullptr ? defaults_() : T{};
    std::apply([&](const Fields&... f) { (f.read(r, out), ...); }, fields_);
    return r.finish(std::move(out));
  }

  Value write(const T& in, Form form = Form::Reply) const {
    Value object = Value::object();
    std::apply([&](const Fields&... f) { (f.write(object, in, form), ...); }, fields_);
    return object;
  }

 private:
  std::string_view name_;  // "struct Name", for a value that is not an object
  T (*defaults_)();
  std::tuple<Fields...> fields_;
};

template <class T, FieldOf<T>... Fields>
constexpr Record<T, Fields...> record(std::string_view name, Fields... fields) {
  return {name, nullptr, fields...};
}

template <class T, FieldOf<T>... Fields>
constexpr Record<T, Fields...> record(std::string_view name, T (*defaults)(), Fields... fields) {
  return {name, defaults, fields...};
}

}  // namespace vantu::json
