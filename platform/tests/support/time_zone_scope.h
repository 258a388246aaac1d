#pragma once
// Runs code under a time zone of its choosing: the process's TZ is kept when
// the scope begins and put back, with tzset, when it ends.
#include <cstdlib>
#include <ctime>
#include <string>

namespace trelun::testing {

class TimeZoneScope {
 public:
  TimeZoneScope() {
    const char* old = std::getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
  }
  explicit TimeZoneScope(const char* zone) : TimeZoneScope() { Use(zone); }
  ~TimeZoneScope() {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_zone_ = false;
  std::string old_zone_;
};

}  // namespace trelun::testing
