// The calculator row's answers: arithmetic, unit conversion and number formatting.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "src/palette/calc.hpp"

namespace vantu::palette::calc {
namespace {

// Runs queries through `evaluate` and compares the whole result, then checks the two parts that
// can be called alone: the unit lookup and the number formatting. The tables are the specification
// of what earns a calculator row, so a change of grammar, unit or rounding shows up as a changed
// line in one of them. Each failure prints the query, word or value it belongs to.
TEST(CalcTest, EvaluatesArithmeticAndConversions) {
  // A result holds three texts: the expression, the answer for display and the bare answer. "1,000
  // * 3" keeps its comma in the first, shows "3,000" and gives "3000" as the bare one. A
  // conversion rewrites the first with the unit's symbol and puts the target unit in the second
  // only: "5 inch to cm" gives "5 in", "12.7 cm" and "12.7".
  struct Case {
    std::string query;
    std::optional<CalcResult> want;  // none: no calculator row
  };
  // 1 + 99 + 1 + 98 + 1 bytes, the longest query accepted. The length counts after trimming: one
  // more space at the end still gives 2, one more digit gives no row.
  const std::string long_sum = "1" + std::string(99, ' ') + "+" + std::string(98, ' ') + "1";  // 200 bytes
  // A percent sign at the end or before a closing bracket divides by 100, so "200+10%" is 200 +
  // 0.1, not a tenth added. Before an operand it is the remainder, which keeps the sign of the
  // left side: "-7 % 3" is -1. Powers group from the right and bind tighter than a leading minus:
  // "2^3^2" is 2^9 = 512 and "-2^2" is -4. A bracket left open at the end is closed silently. A
  // bare number or constant gets no row, since there is nothing to work out, but "-5" and "50%"
  // do.
  const Case cases[] = {
      {"1+2", CalcResult{"1+2", "3", "3"}},
      {"  1+2\t", CalcResult{"1+2", "3", "3"}},
      {"1,000 * 3", CalcResult{"1,000 * 3", "3,000", "3000"}},
      {".5*4", CalcResult{".5*4", "2", "2"}},
      {"5.*2", CalcResult{"5.*2", "10", "10"}},
      {"-5", CalcResult{"-5", "-5", "-5"}},
      {"2^10", CalcResult{"2^10", "1,024", "1024"}},
      {"2 x 3", CalcResult{"2 x 3", "6", "6"}},
      {"2×3", CalcResult{"2×3", "6", "6"}},
      {"(1+2)x(3)", CalcResult{"(1+2)x(3)", "9", "9"}},
      {"9÷4", CalcResult{"9÷4", "2.25", "2.25"}},
      {"0.1+0.2", CalcResult{"0.1+0.2", "0.3", "0.3"}},
      {"2/3", CalcResult{"2/3", "0.6666666667", "0.6666666667"}},
      {"50%", CalcResult{"50%", "0.5", "0.5"}},
      {"200*10%", CalcResult{"200*10%", "20", "20"}},
      {"200+10%", CalcResult{"200+10%", "200.1", "200.1"}},
      {"(50%)", CalcResult{"(50%)", "0.5", "0.5"}},
      {"-7 % 3", CalcResult{"-7 % 3", "-1", "-1"}},
      {"7%(4)", CalcResult{"7%(4)", "3", "3"}},
      {"2(3+4)", CalcResult{"2(3+4)", "14", "14"}},
      {"2sqrt 9", CalcResult{"2sqrt 9", "6", "6"}},
      {"(1+2)(3+4)", CalcResult{"(1+2)(3+4)", "21", "21"}},
      {"-2^2", CalcResult{"-2^2", "-4", "-4"}},
      {"2^3^2", CalcResult{"2^3^2", "512", "512"}},
      {"2^-1", CalcResult{"2^-1", "0.5", "0.5"}},
      {"sqrt 16^0.5", CalcResult{"sqrt 16^0.5", "2", "2"}},
      {"SQRT(16)", CalcResult{"SQRT(16)", "4", "4"}},
      {"(1+2", CalcResult{"(1+2", "3", "3"}},
      {"2*pi", CalcResult{"2*pi", "6.2831853072", "6.2831853072"}},
      {"e*1", CalcResult{"e*1", "2.7182818285", "2.7182818285"}},
      {"10^15", CalcResult{"10^15", "1e15", "1e15"}},
      {"999999999999999+0", CalcResult{"999999999999999+0", "999,999,999,999,999", "999999999999999"}},
      {"-2.5/10^11", CalcResult{"-2.5/10^11", "-2.5e-11", "-2.5e-11"}},
      {"1.5*10^20", CalcResult{"1.5*10^20", "1.5e20", "1.5e20"}},
      {"0*-1", CalcResult{"0*-1", "0", "0"}},
      {long_sum, CalcResult{long_sum, "2", "2"}},
      {long_sum + " ", CalcResult{long_sum, "2", "2"}},
      {long_sum + "1", std::nullopt},  // 201 bytes
      // Conversions read the lower-cased text.
      {"5 km in mi", CalcResult{"5 km", "3.1068559612 mi", "3.1068559612"}},
      {"100 °F to c", CalcResult{"100 °F", "37.7777777778 °C", "37.7777777778"}},
      {"0 c -> k", CalcResult{"0 °C", "273.15 K", "273.15"}},
      {"1 kb = b", CalcResult{"1 KB", "1,024 B", "1024"}},
      {"2 GB → MB", CalcResult{"2 GB", "2,048 MB", "2048"}},
      {"1,500 m into km", CalcResult{"1,500 m", "1.5 km", "1.5"}},
      {"-40 f to c", CalcResult{"-40 °F", "-40 °C", "-40"}},
      {"1 근 in kg", CalcResult{"1 근", "0.6 kg", "0.6"}},
      {"5 inch to cm", CalcResult{"5 in", "12.7 cm", "12.7"}},
      {"1 floz in ml", CalcResult{"1 fl oz", "29.5735295625 mL", "29.5735295625"}},
      {"2 hours in min", CalcResult{"2 h", "120 min", "120"}},
      // No row.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"10/0", std::nullopt},
      {"0/0", std::nullopt},
      {"sqrt(-1)", std::nullopt},
      {"42", std::nullopt},
      {"pi", std::nullopt},
      {"(7)", std::nullopt},
      {"x2", std::nullopt},
      {"×2", std::nullopt},
      {"2 3", std::nullopt},
      {"2pi", std::nullopt},
      {"3e", std::nullopt},
      {"1.2.3+1", std::nullopt},
      {",5+1", std::nullopt},
      {"2X3", std::nullopt},
      {"2+", std::nullopt},
      {"()", std::nullopt},
      {"1+2=", std::nullopt},
      {"2*3=", std::nullopt},
      {"1+2!", std::nullopt},
      {"1+일", std::nullopt},
      {"50%*2", std::nullopt},
      {"5 kg in m", std::nullopt},
      {"5 apples in boxes", std::nullopt},
      {"5 in to cm", std::nullopt},  // " in " comes first and leaves a bare number
      {"km in mi", std::nullopt},
      {"+-5 km in mi", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = evaluate(c.query);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.query;
    // A mismatch in presence was reported just above without stopping the loop, so both sides are
    // checked again before they are dereferenced.
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.query;
    }
  }
}

// `find_unit` trims and lower-cases the word itself, so callers may pass it as typed: " KM " finds
// the same unit as "km". Aliases match whole, and "kilometre" is not one although "Kilometers" is.
TEST(CalcTest, FindsUnitsByAnyAliasTrimmedAndLowerCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"km", "km"},  {" KM ", "km"}, {"Kilometers", "km"}, {"°C", "°C"},      {"celsius", "°C"},
      {"켈빈", "K"}, {"KiB", "KB"},  {"ml", "mL"},         {"floz", "fl oz"}, {"tonne", "t"},
  };
  for (const auto& [word, symbol] : cases) {
    const CalcUnit* unit = find_unit(word);
    // Stops the test here, because the next line reads through the pointer.
    ASSERT_NE(unit, nullptr) << word;
    EXPECT_EQ(unit->symbol, symbol) << word;
  }
  EXPECT_EQ(find_unit("kilometre"), nullptr);
  EXPECT_EQ(find_unit(""), nullptr);
}

// Digits are written out below 1e15 in magnitude, so 999999999999999 stays plain and one more
// turns into "1e15". At the small end 1e-10 still fits into ten decimals, while 4e-11 would round
// to zero there and takes the exponent form. Exponents carry no plus sign, and negative zero loses
// its minus.
TEST(CalcTest, FormatsPlainAndGrouped) {
  struct Case {
    double value;
    const char* plain;
    const char* grouped;
  };
  const Case cases[] = {
      {100, "100", "100"},
      {1234567.5, "1234567.5", "1,234,567.5"},
      {-1000, "-1000", "-1,000"},
      {999, "999", "999"},
      {-0.0, "0", "0"},
      {1e15, "1e15", "1e15"},
      {-1e15, "-1e15", "-1e15"},
      {1.5e20, "1.5e20", "1.5e20"},
      {-2.5e-11, "-2.5e-11", "-2.5e-11"},
      {1e-10, "0.0000000001", "0.0000000001"},
      {0.00000000004, "4e-11", "4e-11"},
      {999999999999999, "999999999999999", "999,999,999,999,999"},
  };
  for (const auto& c : cases) {
    // The two forms differ only in the commas of the whole part; decimals and exponent forms are
    // never grouped.
    EXPECT_EQ(format_plain(c.value), c.plain) << c.value;
    EXPECT_EQ(format_grouped(c.value), c.grouped) << c.value;
  }
}

}  // namespace
}  // namespace vantu::palette::calc
