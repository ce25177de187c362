/*
 * The parameter's type picks the reader at compile time: callers use ArgValue<T>::read, which
 * returns the value or an error, and a type without a specialisation does not compile. The scalar
 * readers test the JSON kind before they call get. The optional and vector readers call the reader
 * of their inner type, so they nest, and an inner error comes back unchanged.
 */
#pragma once
// Converting one page argument from JSON to a parameter's type. A failure carries the JSON reader's own
// message; the caller adds the "invalid args" prefix. Records add a specialisation of ArgValue next to
// their type.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "framework/invoke.hpp"

namespace vantu::commands {

using framework::Bytes;
using framework::Json;

// "invalid type: integer `5`, expected a string" and the like.
std::string type_error_text(const Json& value, std::string_view expected);
// "invalid value: integer `-1`, expected u32".
std::string value_error_text(const Json& value, std::string_view expected);

template <class T>
struct ArgValue;

// Takes whatever JSON came, null included, and cannot fail.
template <>
struct ArgValue<Json> {
  static Result<Json> read(const Json& v) { return v; }
};

template <>
struct ArgValue<std::string> {
  static Result<std::string> read(const Json& v) {
    if (!v.is_string()) return Error(type_error_text(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgValue<bool> {
  static Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return Error(type_error_text(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct ArgValue<double> {
  static Result<double> read(const Json& v) {
    // Whole numbers pass too: 5 reads as 5.0.
    if (!v.is_number()) return Error(type_error_text(v, "f64"));
    return v.get<double>();
  }
};

// clang-format off
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct ArgValue<I> {
  // clang-format on
  static constexpr std::string_view name() {
    constexpr bool s = std::is_signed_v<I>;
    // Goes by size, so long and long long share one name where both have 8 bytes.
    switch (sizeof(I)) {
      case 1: return s ? "i8" : "u8";
      case 2: return s ? "i16" : "u16";
      case 4: return s ? "i32" : "u32";
      default: return s ? "i64" : "u64";
    }
  }
  static Result<I> read(const Json& v) {
    // Must come before the integer test, which is also true for unsigned numbers: read as int64,
    // 2^63 would turn negative.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return Error(value_error_text(v, name()));
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<I>) {
        // The sign needs its own test: for u64 the cast turns -1 into 2^64 - 1, which is not above
        // the maximum.
        if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<I>::max()) {
          return Error(value_error_text(v, name()));
        }
      } else {
        if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max()) {
          return Error(value_error_text(v, name()));
        }
      }
      return static_cast<I>(i);
    }
    // Numbers with a fraction part end here, even 5.0; nothing is rounded.
    return Error(type_error_text(v, name()));
  }
};

template <class T>
struct ArgValue<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>();
    auto inner = ArgValue<T>::read(v);
    if (!inner) return inner.error();
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct ArgValue<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return Error(type_error_text(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    // One bad item fails the whole list; an empty array gives an empty vector.
    for (const Json& item : v) {
      auto one = ArgValue<T>::read(item);
      if (!one) return one.error();
      out.push_back(std::move(*one));
    }
    return out;
  }
};

}  // namespace vantu::commands
