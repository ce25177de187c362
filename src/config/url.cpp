/*
 * Parses, compares and resolves URLs at two levels of strictness. parse_url splits an address by
 * hand into comparable parts, with scheme and host lowercased and the query and fragment left out,
 * and same_origin compares such parts. parse_absolute and resolve rely on Boost.URL for the
 * grammar and return text; resolve first puts its base through parse_absolute and escapes
 * characters that a reference may not hold. default_port serves both levels, as the list of known
 * ports and as the test for schemes that need a host.
 */
#include "src/config/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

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

// A scheme without an entry here may have an empty host in parse_url and keeps whatever port it
// names.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a URI reference may hold as they are (RFC 3986), brackets left out: they belong to hosts only.
bool may_stay(char c) {
  if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

std::string encode_reference(std::string_view ref) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(ref.size());
  bool fragment = false;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const char c = ref[i];
    // An escape already present is copied, so it is not encoded twice; a lone "%" becomes "%25".
    // For example "a b%20c%" turns into "a%20b%20c%25".
    const bool escape = c == '%' && i + 2 < ref.size() && is_hex(ref[i + 1]) && is_hex(ref[i + 2]);
    // Only the first "#" opens a fragment; a later one is written as "%23".
    if (may_stay(c) || escape || (c == '#' && !fragment)) {
      fragment = fragment || c == '#';
      out.push_back(c);
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

// RFC 3986, 5.2.4: "." and ".." segments taken out of a path.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last segment written, with its slash: for "/a/b/../c" out holds "/a/b" here, is
      // cut to "/a" and ends as "/a/c". At the root there is nothing to cut and out stays empty.
      const auto cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const auto next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::string fragment_of(const boost::urls::url_view& url) {
  return url.has_fragment() ? "#" + std::string(url.encoded_fragment()) : std::string();
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  Url url;
  std::size_t colon = text.find(':');
  // The colon tests come first, so that text[0] is read only when a character stands there.
  if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0 ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    return Error("relative URL without a base");
  }
  url.scheme = lowered(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // Cut before the authority is looked for, so a "/" or "@" inside a query or fragment cannot be
  // taken as part of it.
  std::string_view before_query = rest.substr(0, rest.find_first_of("?#"));

  if (!before_query.starts_with("//")) {
    url.path = std::string(before_query);
    return url;
  }
  url.has_authority = true;
  std::string_view after = before_query.substr(2);
  std::size_t end = after.find('/');
  std::string_view authority = after.substr(0, end);
  // An address that ends after its host gets the same path as one with a closing slash.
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
    // The brackets stay in the host, and the colons between them are not mistaken for the port's.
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
      // Tested after each digit, so value never goes above 655359 and cannot overflow however long
      // the port is.
      if (value > 65535) return Error("invalid port number");
    }
    // A scheme's default port is left out, so https with ":443" and https without a port compare
    // equal.
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

// Two URLs without an authority never share an origin here, even when their text is the same.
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

// The query and fragment stay attached, and the result is a view into url that lasts no longer
// than its text. Text without "://" comes back whole.
std::string_view url_path(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::string_view rest = url.substr(scheme + 3);
  auto start = rest.find_first_of("/?#");
  return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

// Only checks: on success the text is returned exactly as given.
Result<std::string> parse_absolute(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0 ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char))
    return Error("relative URL without a base");
  auto parsed = boost::urls::parse_absolute_uri(boost::urls::string_view(text.data(), text.size()));
  if (!parsed) return Error("invalid URL");
  const std::string scheme = lowered(text.substr(0, colon));
  if ((default_port(scheme) || scheme == "ftp") && (!parsed->has_authority() || parsed->encoded_host().empty()))
    return Error("empty host");
  if (parsed->has_port()) {
    const auto port = parsed->port();
    // The length test runs first and keeps stoul within range; an empty port is skipped because
    // stoul would throw on it.
    if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535))
      return Error("invalid port number");
  }
  return std::string(text);
}

Result<std::string> resolve(std::string_view base, std::string_view reference) {
  auto checked = parse_absolute(base);
  if (!checked) return checked.error();
  auto b = boost::urls::parse_absolute_uri(boost::urls::string_view(base.data(), base.size()));
  // A named variable, because r refers to these characters and is read until the last line.
  const std::string encoded = encode_reference(reference);
  auto r = boost::urls::parse_uri_reference(encoded);
  if (!b || !r) return Error("invalid URL");

  // The resolution of RFC 3986 (5.2.2) on the still encoded parts: an escaped "/" stays one character of a name.
  std::string scheme(b->scheme()), authority, path, query;
  // Kept apart from the strings, since an empty query after "?" differs from no query.
  bool has_authority = false, has_query = false;
  if (r->has_scheme() || r->has_authority()) {
    if (r->has_scheme()) scheme = r->scheme();
    has_authority = r->has_authority();
    authority = r->encoded_authority();
    path = remove_dot_segments(r->encoded_path());
    has_query = r->has_query();
    query = r->encoded_query();
  } else {
    has_authority = b->has_authority();
    authority = b->encoded_authority();
    // An empty path keeps the base's, and the base's query too unless the reference brings one.
    if (r->encoded_path().empty()) {
      path = b->encoded_path();
      has_query = r->has_query() || b->has_query();
      query = r->has_query() ? r->encoded_query() : b->encoded_query();
    } else {
      if (r->encoded_path().starts_with('/')) {
        path = remove_dot_segments(r->encoded_path());
      } else {
        // Everything after the base path's last "/" is replaced: base "/a/b" with "c" gives
        // "/a/c". Without a slash rfind returns npos, and adding 1 wraps to 0, leaving an empty
        // prefix.
        std::string merged = b->has_authority() && b->encoded_path().empty()
                                 ? "/" + std::string(r->encoded_path())
                                 : std::string(b->encoded_path().substr(0, b->encoded_path().rfind('/') + 1)) +
                                       std::string(r->encoded_path());
        path = remove_dot_segments(merged);
      }
      has_query = r->has_query();
      query = r->encoded_query();
    }
  }
  // The web writes an empty path of these schemes as "/".
  if (has_authority && path.empty() && (default_port(lowered(scheme)) || lowered(scheme) == "ftp")) path = "/";
  std::string out = scheme + ":";
  if (has_authority) out += "//" + authority;
  out += path;
  if (has_query) out += "?" + query;
  return out + fragment_of(*r);
}

}  // namespace vantu::config
