#pragma once
// Local civil time behind a small interface: the machine's time zone in the program (the system's zone data), a
// zone of the test's own making in tests, so that clock changes (a skipped or a repeated hour) can be tried.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantu {

using SysSeconds = std::chrono::sys_seconds;
using LocalSeconds = std::chrono::local_seconds;

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // The local date and time at an instant.
  virtual LocalSeconds to_local(SysSeconds instant) const = 0;
  // The instants a local time names, earliest first: none when a clock change skips it, two when one repeats it.
  virtual std::vector<SysSeconds> to_instants(LocalSeconds local) const = 0;
};

// The zone named by TZ (a zone name, optionally after ":"), else the system's (/etc/localtime), else UTC.
std::shared_ptr<TimeZone> system_time_zone();

// A zone a fixed offset east of UTC, without clock changes.
std::shared_ptr<TimeZone> fixed_time_zone(std::chrono::seconds offset);

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// strftime-style formatting of a local time: "%Y-%m-%d", "%H:%M", "%m-%d %H:%M".
std::string format_local(LocalSeconds local, const char* format);

}  // namespace vantu
