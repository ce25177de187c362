#include "src/config/url.hpp"

#include <algorithm>
#include <cctype>

namespace vantu::config {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  Url url;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0 ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    return Error("relative URL without a base");
  }
  url.scheme = lowered(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  std::string_view before_query = rest.substr(0, rest.find_first_of("?#"));

  if (!before_query.starts_with("//")) {
    url.path = std::string(before_query);
    return url;
  }
  url.has_authority = true;
  std::string_view after = before_query.substr(2);
  std::size_t end = after.find('/');
  std::string_view authority = after.substr(0, end);
  url.path = end == std::string_view::npos ? "/" : std::string(after.substr(end));
  // A backslash would be read as a separator by some parsers and as host text by others.
  if (authority.find('\\') != std::string_view::npos) return Error("invalid domain character");

  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return Error("invalid port number");
      port = tail.substr(1);
    }
  } else if (std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty() && default_port(url.scheme)) return Error("empty host");
  url.host = lowered(host);

  if (!port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return Error("invalid port number");
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return Error("invalid port number");
    }
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

bool same_origin(const Url& a, const Url& b) {
  return a.has_authority && b.has_authority && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_absolute_url(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  if (std::isalpha(static_cast<unsigned char>(text[0])) == 0) return false;
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::string_view url_path(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::string_view rest = url.substr(scheme + 3);
  auto start = rest.find_first_of("/?#");
  return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

}  // namespace vantu::config
