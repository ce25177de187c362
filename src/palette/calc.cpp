/*
 * Turns typed text into a calculator result, as a unit conversion or as arithmetic. evaluate trims
 * the text, refuses empty or overlong input, tries convert on a lower-cased copy and falls back to
 * arithmetic on the text as typed. convert looks both units up in one static table; arithmetic
 * splits the text into tokens and has Parser walk them once. Failure travels up as an empty
 * optional, and a result that is not finite is refused before it is formatted.
 */
#include "src/palette/calc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace vantu::palette::calc {
namespace {

// Longer queries are no calculation; this also bounds the parser's recursion.
constexpr std::size_t kMaxQueryBytes = 200;

// Built on the first call and kept for the program's life, so the pointers find_unit hands out
// stay valid. Factors are relative to the entry of the same kind whose factor is 1, such as metre
// or gram. Temperatures carry 0 because convert branches on the kind first and does not use their
// factor.
const std::vector<CalcUnit>& units() {
  static const std::vector<CalcUnit> table = {
      {{"mm", "millimeter", "millimeters", "밀리미터"}, "mm", 0.001, UnitKind::Length},
      {{"cm", "centimeter", "centimeters", "센티미터", "센티"}, "cm", 0.01, UnitKind::Length},
      {{"m", "meter", "meters", "metre", "미터"}, "m", 1, UnitKind::Length},
      {{"km", "kilometer", "kilometers", "킬로미터", "킬로"}, "km", 1000, UnitKind::Length},
      {{"in", "inch", "inches", "인치"}, "in", 0.0254, UnitKind::Length},
      {{"ft", "foot", "feet", "피트"}, "ft", 0.3048, UnitKind::Length},
      {{"yd", "yard", "yards", "야드"}, "yd", 0.9144, UnitKind::Length},
      {{"mi", "mile", "miles", "마일"}, "mi", 1609.344, UnitKind::Length},
      {{"mg", "milligram", "milligrams"}, "mg", 0.001, UnitKind::Mass},
      {{"g", "gram", "grams", "그램"}, "g", 1, UnitKind::Mass},
      {{"kg", "kilogram", "kilograms", "킬로그램"}, "kg", 1000, UnitKind::Mass},
      {{"t", "ton", "tons", "tonne", "톤"}, "t", 1000000, UnitKind::Mass},
      {{"oz", "ounce", "ounces", "온스"}, "oz", 28.349523125, UnitKind::Mass},
      {{"lb", "lbs", "pound", "pounds", "파운드"}, "lb", 453.59237, UnitKind::Mass},
      {{"근"}, "근", 600, UnitKind::Mass},
      {{"ml", "milliliter", "milliliters", "밀리리터"}, "mL", 0.001, UnitKind::Volume},
      {{"l", "liter", "liters", "litre", "리터"}, "L", 1, UnitKind::Volume},
      {{"gal", "gallon", "gallons", "갤런"}, "gal", 3.785411784, UnitKind::Volume},
      {{"cup", "cups", "컵"}, "cup", 0.2365882365, UnitKind::Volume},
      {{"floz"}, "fl oz", 0.0295735295625, UnitKind::Volume},
      {{"b", "byte", "bytes", "바이트"}, "B", 1, UnitKind::Data},
      {{"kb", "kib", "kilobyte", "kilobytes"}, "KB", 1024, UnitKind::Data},
      {{"mb", "mib", "megabyte", "megabytes"}, "MB", 1048576, UnitKind::Data},
      {{"gb", "gib", "gigabyte", "gigabytes"}, "GB", 1073741824, UnitKind::Data},
      {{"tb", "tib", "terabyte", "terabytes"}, "TB", 1099511627776, UnitKind::Data},
      {{"ms", "millisecond", "milliseconds"}, "ms", 0.001, UnitKind::Time},
      {{"s", "sec", "secs", "second", "seconds", "초"}, "s", 1, UnitKind::Time},
      {{"min", "mins", "minute", "minutes", "분"}, "min", 60, UnitKind::Time},
      {{"h", "hr", "hrs", "hour", "hours", "시간"}, "h", 3600, UnitKind::Time},
      {{"d", "day", "days", "일"}, "d", 86400, UnitKind::Time},
      {{"wk", "week", "weeks", "주"}, "wk", 604800, UnitKind::Time},
      {{"c", "°c", "celsius", "섭씨"}, "°C", 0, UnitKind::Temperature},
      {{"f", "°f", "fahrenheit", "화씨"}, "°F", 0, UnitKind::Temperature},
      {{"k", "kelvin", "켈빈"}, "K", 0, UnitKind::Temperature},
  };
  return table;
}

// A decimal number of digits with at most one point (".5" and "5." included) and, when `signed_ok`, one leading
// sign; it must be the whole text.
std::optional<double> parse_decimal(std::string_view s, bool signed_ok) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed here. A minus right
  // after it is refused, or "+-5" would read as -5.
  if (signed_ok && !s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (!signed_ok && !s.empty() && s.front() == '-') return std::nullopt;
  double value = 0;
  // The fixed format takes no exponent, so "1e5" stops at the "e". Reading has to reach the end of
  // the text: "1.2.3" stops at the second point and is refused, as is an empty text.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string without(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s)
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

// "<amount> <unit> <separator> <unit>" on the lower-cased query; only the first separator present is tried.
std::optional<CalcResult> convert(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kSeparators = {" in ", " to ", " into ", "=", "→", "->"};
  std::size_t at = std::string_view::npos;
  std::size_t length = 0;
  for (std::string_view sep : kSeparators) {
    at = text.find(sep);
    if (at != std::string_view::npos) {
      length = sep.size();
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view left = text::trim(text.substr(0, at));
  const std::string_view right = text.substr(at + length);
  if (left.empty()) return std::nullopt;

  // The amount runs up to the first byte that is no digit, sign, comma, point or space. In "1,500
  // m to km" the unit starts at 6 and "1,500 " becomes 1500. A text that starts with the unit
  // leaves an empty amount, which parse_decimal refuses.
  const std::size_t unit_at = left.find_first_not_of("0123456789+,-. ");
  if (unit_at == std::string_view::npos) return std::nullopt;  // a bare number
  const auto amount = parse_decimal(without(left.substr(0, unit_at), ", "), true);
  if (!amount) return std::nullopt;

  const CalcUnit* from = find_unit(left.substr(unit_at));
  const CalcUnit* to = find_unit(right);
  if (from == nullptr || to == nullptr || from->kind != to->kind) return std::nullopt;
  // Temperature scales differ by an offset, which one factor cannot express, so they go through
  // Celsius: 100 °F becomes (100 - 32) * 5 / 9, about 37.78 °C. Other kinds go through the base
  // unit: 5 km is 5 * 1000 / 1609.344, about 3.107 mi.
  const double converted = from->kind == UnitKind::Temperature
                               ? from_celsius(to_celsius(*amount, from->symbol), to->symbol)
                               : *amount * from->factor / to->factor;
  if (!std::isfinite(converted)) return std::nullopt;
  return CalcResult{fmt::format("{} {}", format_grouped(*amount), from->symbol),
                    fmt::format("{} {}", format_grouped(converted), to->symbol), format_plain(converted)};
}

// number counts only for Number and op only for Operator. Word stands for sqrt alone: tokenize
// turns pi and e into numbers and refuses other words.
struct Token {
  enum class Type { Number, Operator, Open, Close, Word } type;
  double number = 0;
  char op = 0;
};

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::vector<Token>> tokenize(std::string_view text) {
  const std::u32string chars = unicode::decode(text);
  std::vector<Token> tokens;
  // True when the last token can end a value. Only then is "x" a multiplication sign, as in "3x4"
  // or "(2)x3"; elsewhere it is read as a word and refused.
  auto after_value = [&] {
    return !tokens.empty() && (tokens.back().type == Token::Type::Number || tokens.back().type == Token::Type::Close);
  };
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^') {
      tokens.push_back({Token::Type::Operator, 0, static_cast<char>(c)});
      ++i;
    } else if (c == U'\u00F7') {
      tokens.push_back({Token::Type::Operator, 0, '/'});
      ++i;
    } else if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? Token::Type::Open : Token::Type::Close});
      ++i;
    } else if (c == U'\u00D7' || (c == 'x' && after_value())) {
      if (!after_value()) return std::nullopt;
      tokens.push_back({Token::Type::Operator, 0, '*'});
      ++i;
    } else if (is_digit(c) || c == '.') {
      std::string run;
      for (; i < chars.size() && (is_digit(chars[i]) || chars[i] == '.' || chars[i] == ','); ++i)
        if (chars[i] != ',') run.push_back(static_cast<char>(chars[i]));
      const auto value = parse_decimal(run, false);
      if (!value) return std::nullopt;
      tokens.push_back({Token::Type::Number, *value});
    } else if (is_ascii_letter(c)) {
      std::string word;
      for (; i < chars.size() && is_ascii_letter(chars[i]); ++i) word.push_back(static_cast<char>(chars[i] | 0x20));
      if (word == "pi") {
        tokens.push_back({Token::Type::Number, 3.141592653589793});
      } else if (word == "e") {
        tokens.push_back({Token::Type::Number, 2.718281828459045});
      } else if (word == "sqrt") {
        tokens.push_back({Token::Type::Word});
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// Recursive descent: expression (+ -), term (* / % and a value followed by "(" or sqrt), power (signs, "^"
// to the right, parentheses whose closing one may be missing, sqrt).
class Parser {
 public:
  // Keeps a reference only: the token vector has to outlive the parser.
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  // expression stops at the first token it cannot use and still returns a value, so the caller has
  // to ask this too: "1+2)" gives 3 with the ")" left over.
  bool done() const { return at_ == tokens_.size(); }

  std::optional<double> expression() {
    auto value = term();
    while (value && (is_op(peek(), '+') || is_op(peek(), '-'))) {
      const char op = tokens_[at_++].op;
      const auto rhs = term();
      if (!rhs) return std::nullopt;
      *value = op == '+' ? *value + *rhs : *value - *rhs;
    }
    return value;
  }

 private:
  const Token* peek(std::size_t ahead = 0) const {
    return at_ + ahead < tokens_.size() ? &tokens_[at_ + ahead] : nullptr;
  }
  static bool is_op(const Token* t, char op) { return t != nullptr && t->type == Token::Type::Operator && t->op == op; }
  static bool is(const Token* t, Token::Type type) { return t != nullptr && t->type == type; }

  std::optional<double> term() {
    auto value = power();
    while (value) {
      const Token* t = peek();
      if (is_op(t, '*') || is_op(t, '/')) {
        ++at_;
        // Division by zero gives an infinity or NaN here, not a failure; arithmetic checks the
        // final value.
        const auto rhs = power();
        if (!rhs) return std::nullopt;
        *value = t->op == '*' ? *value * *rhs : *value / *rhs;
      } else if (is_op(t, '%')) {
        // Looked at before at_ moves past the "%". With no divisor after it, "%" divides by 100:
        // "50%" is 0.5 and "200*10%" is 20. Otherwise it is the remainder: "7%4" is 3. A "+" or
        // "-" after it starts a new term, so "10%-3" is 0.1 - 3.
        const Token* next = peek(1);
        ++at_;
        if (next == nullptr || is(next, Token::Type::Close) || is_op(next, '+') || is_op(next, '-')) {
          *value /= 100;  // a percentage
        } else {
          const auto rhs = power();
          if (!rhs) return std::nullopt;
          *value = std::fmod(*value, *rhs);
        }
      } else if (is(t, Token::Type::Open) || is(t, Token::Type::Word)) {
        // A value directly before a parenthesis or sqrt multiplies: "2(3+4)" is 14. The token is
        // not consumed here because power reads it. Two numbers side by side do not multiply; the
        // term ends there and done() is then false.
        const auto rhs = power();
        if (!rhs) return std::nullopt;
        *value *= *rhs;
      } else {
        break;
      }
    }
    return value;
  }

  // The exponent is read by power, which comes back here, so "^" groups to the right, 2^3^2 being
  // 2^9 = 512, and the exponent may carry a sign, as in 2^-1.
  std::optional<double> exponent_of(double base) {
    if (!is_op(peek(), '^')) return base;
    ++at_;
    const auto exponent = power();
    if (!exponent) return std::nullopt;
    return std::pow(base, *exponent);
  }

  std::optional<double> power() {
    const Token* t = peek();
    if (t == nullptr) return std::nullopt;
    ++at_;
    switch (t->type) {
      case Token::Type::Operator: {
        if (t->op != '+' && t->op != '-') return std::nullopt;
        // The sign applies to the whole power after it, so -2^2 is -4.
        const auto value = power();
        if (!value) return std::nullopt;
        return t->op == '-' ? -*value : *value;
      }
      case Token::Type::Number: return exponent_of(t->number);
      case Token::Type::Open: {
        const auto value = expression();
        if (!value) return std::nullopt;
        if (is(peek(), Token::Type::Close)) ++at_;
        return exponent_of(*value);
      }
      case Token::Type::Word: {
        const auto value = power();
        if (!value) return std::nullopt;
        return std::sqrt(*value);
      }
      case Token::Type::Close: break;
    }
    return std::nullopt;
  }

  const std::vector<Token>& tokens_;
  std::size_t at_ = 0;
};

std::optional<CalcResult> arithmetic(std::string_view text) {
  const auto tokens = tokenize(text);
  if (!tokens) return std::nullopt;
  // Only something that calculates gets a row: a number alone, pi or "(7)" does not.
  const bool calculates = std::any_of(tokens->begin(), tokens->end(), [](const Token& t) {
    return t.type == Token::Type::Operator || t.type == Token::Type::Word;
  });
  if (!calculates) return std::nullopt;
  Parser parser(*tokens);
  const auto value = parser.expression();
  if (!value || !parser.done() || !std::isfinite(*value)) return std::nullopt;
  return CalcResult{std::string(text), format_grouped(*value), format_plain(*value)};
}

}  // namespace

std::optional<CalcResult> evaluate(std::string_view query) {
  const std::string_view text = text::trim(query);
  if (text.empty() || text.size() > kMaxQueryBytes) return std::nullopt;
  // The lower-cased temporary may go after the call because CalcResult owns its strings.
  // Arithmetic gets the trimmed original, which becomes the result's input with its case kept.
  if (auto converted = convert(unicode::lower(text))) return converted;
  return arithmetic(text);
}

// Null when nothing matches, an empty word included. The whole word has to match, so a plural
// needs its own alias.
const CalcUnit* find_unit(std::string_view word) {
  const std::string key = unicode::lower(text::trim(word));
  for (const CalcUnit& unit : units())
    for (std::string_view alias : unit.aliases)
      if (alias == key) return &unit;
  return nullptr;
}

double to_celsius(double value, std::string_view symbol) {
  if (symbol == "K") return value - 273.15;
  // Worked from left to right in double; grouping 5 / 9 by itself would be integer division and
  // give 0. 212 °F is 180 * 5 / 9 = 100 °C.
  if (symbol == "°F") return (value - 32) * 5 / 9;
  return value;
}

double from_celsius(double value, std::string_view symbol) {
  if (symbol == "K") return value + 273.15;
  if (symbol == "°F") return value * 9 / 5 + 32;
  return value;
}

std::string format_plain(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e15 || (value != 0 && magnitude < 1e-10)) {
    std::array<char, 64> buf{};
    // Without a precision this writes the shortest digits that read back to the same double, well
    // within 64 bytes. The value has to be finite: the code below counts on an "e" in the text.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t e = s.find('e');
    std::string_view exponent = s.substr(e + 1);
    const bool negative = exponent.front() == '-';
    exponent.remove_prefix(1);  // the sign: "+" is dropped
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    return fmt::format("{}e{}{}", s.substr(0, e), negative ? "-" : "", exponent);
  }
  // Rounding to ten decimals hides binary noise: 0.1+0.2 shows as 0.3. The point stops the removal
  // of zeros, so 100 keeps its own.
  std::string s = fmt::format("{:.10f}", value);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // Negative zero, such as from -1*0, would otherwise show as "-0".
  return s == "-0" ? "0" : s;
}

std::string format_grouped(double value) {
  std::string plain = format_plain(value);
  if (plain.find('e') != std::string::npos) return plain;
  const bool negative = plain.front() == '-';
  const std::string_view digits = std::string_view(plain).substr(negative ? 1 : 0);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < point; ++i) {
    // A comma goes where the count of integer digits left is a multiple of three: 1234567.5 has
    // point 7, so commas fall before indexes 1 and 4, giving 1,234,567.5.
    if (i > 0 && (point - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  out.append(digits.substr(point));
  return out;
}

}  // namespace vantu::palette::calc
