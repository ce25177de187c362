#pragma once
// The two kinds of pattern a window grant uses: a label glob and a remote page-address pattern.
// Both are compiled once, when the grant table is built, never per call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/config/url.hpp"

namespace vantu::config {

// "*" matches any run of characters, the empty run included; every other character stands for itself.
// Case-sensitive, and the whole text must match.
class Glob {
 public:
  explicit Glob(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> parts_;  // the literal runs between stars
  bool wildcard_ = false;
};

// "scheme://host:port/path-glob": scheme, host and port compare exactly, the path by glob; the query and
// the fragment of the page are not compared.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);

  bool matches(const Url& page) const;
  const std::string& text() const { return text_; }

 private:
  UrlPattern(std::string text, Url base, Glob path)
      : text_(std::move(text)), base_(std::move(base)), path_(std::move(path)) {}

  std::string text_;
  Url base_;
  Glob path_;
};

}  // namespace vantu::config
