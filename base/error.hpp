#pragma once
// Errors are values: a message and the causes below it, outermost first. An error may also carry kinds, names
// that callers test instead of parsing the text; they stay with it when it is wrapped in a context.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantu {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, const Error& cause) : message_(std::move(message)), kinds_(cause.kinds_) {
    causes_.push_back(cause.message_);
    causes_.insert(causes_.end(), cause.causes_.begin(), cause.causes_.end());
  }

  // Marks the error with a kind; `kind` must outlive every copy (a string literal).
  Error with_kind(std::string_view kind) && {
    if (!is(kind)) kinds_.push_back(kind);
    return std::move(*this);
  }
  // Whether this error, or a cause it wraps, was marked with `kind`.
  bool is(std::string_view kind) const { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); }

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // Wraps this error under a new outer message; the old message becomes the first cause.
  Error context(std::string outer) const { return Error(std::move(outer), *this); }

  // The error-chain text: the message, then ": " and each cause in order.
  std::string text() const {
    std::string out = message_;
    for (const auto& c : causes_) {
      out += ": ";
      out += c;
    }
    return out;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::vector<std::string_view> kinds_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Adds an outer message when this holds an error.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return error().context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

  Result context(std::string outer) && {
    if (ok()) return *this;
    return error_.context(std::move(outer));
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vantu
