#pragma once
// The palette's calculator: arithmetic on 64-bit floats (+ - * / % ^, parentheses, sqrt, pi, e) and conversions
// between units of one kind ("5 km in mi", "100 °F to c", "2 GB → MB"). It keeps no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::palette::calc {

struct CalcResult {
  std::string input;    // what was computed: the query as typed, or the amount and source unit
  std::string display;  // the result with thousands separators (and the target unit)
  std::string plain;    // the result as copied
  friend bool operator==(const CalcResult&, const CalcResult&) = default;
};

enum class UnitKind { Length, Mass, Volume, Data, Time, Temperature };

struct CalcUnit {
  std::vector<std::string_view> aliases;  // lower case
  std::string_view symbol;
  double factor;  // base units per unit; temperatures convert through Celsius instead
  UnitKind kind;
};

// None when the query is no calculation: too long, an unknown character or word, a malformed expression, a
// bare number, a result that is not finite, or units that are unknown or of different kinds.
std::optional<CalcResult> evaluate(std::string_view query);

// The first unit one of whose aliases equals the word, trimmed and lower-cased.
const CalcUnit* find_unit(std::string_view word);

// Temperatures by symbol: "°C", "°F" or "K".
double to_celsius(double value, std::string_view symbol);
double from_celsius(double value, std::string_view symbol);

// "1e15", "-2.5e-11" below 1e-10 and from 1e15 on; else at most ten decimals with trailing zeros dropped.
std::string format_plain(double value);
// format_plain with "," between groups of three integer digits (not in exponent form).
std::string format_grouped(double value);

}  // namespace vantu::palette::calc
