#include "server/catalog/schema/creation_time.h"

#include <ctime>

#include "core/dates/day_number.h"

namespace trelun {

double CreationDayNumber() {
  constexpr double kSecondsPerDay = 86400.0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // The local wall-clock time counted as if it were UTC.
  const time_t wall = timegm(&local);
  const double seconds = static_cast<double>(wall) + static_cast<double>(now.tv_nsec / 1000) / 1e6;
  return seconds / kSecondsPerDay + kDayNumberOf1970_01_01;
}

}  // namespace trelun
