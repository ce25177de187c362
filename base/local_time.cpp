/*
 * Converts between instants and local wall-clock time, either through the date library's zone data
 * or by one constant offset. system_time_zone() tries the TZ variable first, then the machine's
 * current zone, and ends at offset zero, so a failed lookup still yields a usable zone. Values
 * cross into the library as plain counts of seconds since the epoch.
 */
#include "base/local_time.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cstdlib>
#include <exception>
#include <string_view>

namespace vantu {
namespace {

class DateZone final : public TimeZone {
 public:
  explicit DateZone(const date::time_zone* zone) : zone_(zone) {}

  LocalSeconds to_local(SysSeconds instant) const override {
    const auto local = zone_->to_local(date::sys_seconds(instant.time_since_epoch()));
    return LocalSeconds(local.time_since_epoch());
  }

  std::vector<SysSeconds> to_instants(LocalSeconds local) const override {
    const date::local_seconds t(local.time_since_epoch());
    const date::local_info info = zone_->get_info(t);
    std::vector<SysSeconds> out;
    if (info.result == date::local_info::nonexistent) return out;
    // When a local time happens twice, `first` holds the offset before the change and `second` the
    // one after. Going back from +2h to +1h, 02:30 gives 00:30 UTC, then 01:30 UTC.
    out.emplace_back(local.time_since_epoch() - info.first.offset);
    if (info.result == date::local_info::ambiguous) out.emplace_back(local.time_since_epoch() - info.second.offset);
    return out;
  }

 private:
  const date::time_zone* zone_;
};

class FixedZone final : public TimeZone {
 public:
  explicit FixedZone(std::chrono::seconds offset) : offset_(offset) {}
  LocalSeconds to_local(SysSeconds instant) const override {
    return LocalSeconds(instant.time_since_epoch() + offset_);
  }
  std::vector<SysSeconds> to_instants(LocalSeconds local) const override {
    return {SysSeconds(local.time_since_epoch() - offset_)};
  }

 private:
  std::chrono::seconds offset_;
};

// locate_zone throws for an unknown name; null lets system_time_zone() go on to its next choice.
const date::time_zone* locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<TimeZone> system_time_zone() {
  const date::time_zone* zone = nullptr;
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    zone = locate(name);
  }
  if (zone == nullptr) {
    try {
      zone = date::current_zone();
    } catch (const std::exception&) {
      zone = nullptr;
    }
  }
  if (zone == nullptr) return fixed_time_zone(std::chrono::seconds{0});
  return std::make_shared<DateZone>(zone);
}

std::shared_ptr<TimeZone> fixed_time_zone(std::chrono::seconds offset) { return std::make_shared<FixedZone>(offset); }

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  // The cast drops fractions towards zero. A negative count such as -3 would wrap to a huge
  // unsigned number, hence the clamp.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string format_local(LocalSeconds local, const char* format) {
  return date::format(format, date::local_seconds(local.time_since_epoch()));
}

}  // namespace vantu
