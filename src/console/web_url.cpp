/*
 * Splits an absolute address into normalised parts, writes it back as text and compares origins.
 * The parser cleans the input, reads the scheme, takes the fragment and query off the end, and
 * then treats the rest by whether the scheme is special. Special schemes get a checked, lowercased
 * host and a path that starts with "/"; others may have no host and an opaque path. Because
 * default ports are dropped and escapes applied while parsing, href only joins the parts and
 * same_origin can compare them directly.
 */
#include "src/console/web_url.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace vantu::weburl {

namespace {

// Also serves as the list of special schemes. "file" is special too but has no port, so is_special
// names it separately and default_port answers none for it.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kDefaultPorts{
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

bool is_special(std::string_view scheme) {
  return scheme == "file" ||
         std::any_of(kDefaultPorts.begin(), kDefaultPorts.end(), [&](const auto& d) { return d.first == scheme; });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kDefaultPorts)
    if (name == scheme) return port;
  return std::nullopt;
}

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Which characters have to be escaped depends on the part of the address they stand in;
// needs_escape holds the set for each.
enum class Set { Controls, Fragment, Query, SpecialQuery, Path };

bool needs_escape(unsigned char c, Set set) {
  // Common to all sets: control characters, DEL and every byte of a non-ASCII character. "%" is in
  // no set, so an escape already in the input, such as "%20", passes unchanged instead of turning
  // into "%2520".
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::Controls: return false;
    case Set::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
  }
  return false;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" (C3 A9) gives "%C3%A9".
std::string escaped(std::string_view text, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c, set)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  }
  return out;
}

// "." and ".." segments of a path that starts with "/" taken out; a ".." at the top stays at the top.
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      // "/a/b/../c" drops "b" and gives "/a/c". With nothing left to drop, the ".." is ignored.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end still names a folder, so an empty segment keeps the closing
      // slash: "/a/b/.." gives "/a/", not "/a".
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      // Empty segments are kept like any other, so "/a//b" and a trailing "/" survive.
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto s : segments) {
    out.push_back('/');
    out.append(s);
  }
  return out.empty() ? "/" : out;
}

Result<std::optional<std::uint16_t>> read_port(std::string_view text) {
  // A colon with nothing after it is accepted and means no port.
  if (text.empty()) return std::optional<std::uint16_t>();
  unsigned long value = 0;
  for (char c : text) {
    if (!digit(c)) return Error("invalid port number");
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after every digit, so a long run of digits fails early and cannot overflow the sum.
    // Leading zeros do no harm: "00080" is 80.
    if (value > 65535) return Error("invalid port number");
  }
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

// userinfo "@" host ":" port, into the address.
Status read_authority(std::string_view authority, bool special, Url& url) {
  // The last "@" divides, so in "a@b@c" the userinfo is "a@b" and the host "c".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The colons inside a bracketed IPv6 address are not port separators, so the host runs to "]"
  // and only a ":" straight after it starts a port. The brackets stay part of the host.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return Error("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    const std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return Error("invalid port number");
      port = tail.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  auto read = read_port(port);
  if (!read) return read.error();
  url.port = *read;
  if (special) {
    if (host.empty() && url.scheme != "file") return Error("empty host");
    if (!host.starts_with('[')) {
      // "%" is among the refused characters, so a host written with percent escapes is an error
      // and is not decoded.
      static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
      for (char c : host)
        if (kForbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          return Error("invalid domain character");
    }
    url.host.reserve(host.size());
    for (char c : host) url.host.push_back(lower(c));
    // Port 443 on https is dropped, so addresses with and without it come out as the same text;
    // 8443 stays. The scheme must already be set when this runs.
    if (url.port == default_port(url.scheme)) url.port.reset();
  } else {
    // Other schemes have no rules for their host here: its case is kept, an empty one is allowed
    // and only unprintable or non-ASCII bytes are escaped.
    url.host = escaped(host, Set::Controls);
  }
  url.has_host = true;
  return {};
}

}  // namespace

bool Url::special() const { return is_special(scheme); }

std::optional<std::uint16_t> Url::effective_port() const { return port ? port : default_port(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  // Asks has_host and not whether the host is empty, since an address can have an empty host and
  // still need its "//".
  if (has_host) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so an
  // address wrapped over two lines still parses.
  std::string input;
  input.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  const auto colon = input.find(':');
  // A scheme starts with a letter and goes on with letters, digits, "+", "-" or "."; "1a:b" and
  // ":b" are refused as relative addresses.
  if (colon == std::string::npos || colon == 0 || !alpha(input[0]) ||
      !std::all_of(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return alpha(c) || digit(c) || c == '+' || c == '-' || c == '.'; }))
    return Error("relative URL without a base");

  Url url;
  for (std::size_t i = 0; i < colon; ++i) url.scheme.push_back(lower(input[i]));
  // A view into `input`, which has to outlive it; the parts kept in `url` are copies.
  std::string_view rest = std::string_view(input).substr(colon + 1);

  // The fragment, then the query, come off the end first.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    // Taken off before the query is looked for, so a "?" after the "#" belongs to the fragment:
    // "b#c?d" has the fragment "c?d" and no query.
    url.fragment = escaped(rest.substr(hash + 1), Set::Fragment);
    rest = rest.substr(0, hash);
  }
  // Depends on the scheme filled in above, and decides both how the query is escaped and how the
  // path is read.
  const bool special = url.special();
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = escaped(rest.substr(question + 1), special ? Set::SpecialQuery : Set::Query);
    rest = rest.substr(0, question);
  }

  std::string path;
  if (special) {
    // The web takes any run of slashes and backslashes before the host.
    std::size_t slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
    if (url.scheme == "file" && slashes < 2) {
      url.has_host = true;
      path = std::string(rest);
    } else {
      rest.remove_prefix(slashes);
      const auto end = rest.find_first_of("/\\");
      if (auto read = read_authority(rest.substr(0, end), true, url); !read) return read.error();
      path = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
    }
    // Backslashes become slashes before dot segments are removed, so "\a\..\b" is resolved like
    // "/a/../b". Escaping comes last and works on the resolved path.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    url.path = escaped(without_dot_segments(path), Set::Path);
    return url;
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Only "/" ends the host here; a backslash has no special meaning outside the special schemes.
    const auto end = rest.find('/');
    if (auto read = read_authority(rest.substr(0, end), false, url); !read) return read.error();
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // A path that starts with "/" is a hierarchy; anything else is opaque ("mailto:a@b", "about:blank").
  url.path = rest.starts_with('/') ? escaped(without_dot_segments(rest), Set::Path) : escaped(rest, Set::Controls);
  return url;
}

bool same_origin(const Url& a, const Url& b) {
  // Effective ports are compared, so a missing port equals the scheme's default one. Userinfo,
  // path, query and fragment play no part. Scheme and host compare byte for byte, which relies on
  // parse having lowercased them for special schemes.
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

}  // namespace vantu::weburl
