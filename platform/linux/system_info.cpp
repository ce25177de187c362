#include "platform/linux/system_info.hpp"

#include <sys/utsname.h>

#include <sstream>
#include <string_view>

#include "base/atomic_file.hpp"

namespace vantu::platform {
namespace {

// An os-release file is a few lines; anything larger is not one.
constexpr std::size_t kOsReleaseLimit = 64 * 1024;

// A value as the shell would read it: unquoted, or in single quotes (taken as is) or double quotes (where a
// backslash takes the next character literally).
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    v = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

// "ko_KR.UTF-8@euro" gives "ko-KR"; none for "C", "POSIX" or anything that is not letters, digits and "_"/"-".
std::optional<std::string> language_tag(std::string_view value) {
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  std::string tag;
  for (char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (c == '_') tag += '-';
    else if (plain) tag += c;
    else return std::nullopt;
  }
  return tag;
}

}  // namespace

std::optional<std::string> LinuxSystemInfo::os_release(const std::string& key) const {
  for (const char* where : {"etc/os-release", "usr/lib/os-release"}) {
    auto text = atomic_file::read_stored(options_.root / where, kOsReleaseLimit);
    if (!text || !*text) continue;
    std::optional<std::string> found;
    std::istringstream lines(**text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(key + "=", 0) == 0) found = unquote(std::string_view(line).substr(key.size() + 1));
    }
    return found;
  }
  return std::nullopt;
}

std::string LinuxSystemInfo::os_name() const {
  auto name = os_release("NAME");
  return name && !name->empty() ? *name : "Linux";
}

std::optional<std::string> LinuxSystemInfo::os_version() const {
  auto version = os_release("VERSION_ID");
  if (!version || version->empty()) return std::nullopt;
  return version;
}

std::string LinuxSystemInfo::hostname() const {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return names.nodename;
}

std::optional<std::string> LinuxSystemInfo::locale() const {
  if (const char* list = options_.env("LANGUAGE")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (auto tag = language_tag(rest.substr(0, colon))) return tag;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // The first of these that is set is the messages' locale; "C" there means no language, whatever comes after.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = options_.env(name);
    if (value != nullptr && value[0] != '\0') return language_tag(value);
  }
  return std::nullopt;
}

std::optional<Colour> LinuxSystemInfo::accent_color() const {
  if (!options_.accent) return std::nullopt;
  return options_.accent();
}

}  // namespace vantu::platform
