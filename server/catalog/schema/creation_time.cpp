#include "server/catalog/schema/creation_time.h"

#include <ctime>

namespace trelun {

double CreationDayNumber() {
  constexpr double kSecondsPerDay = 86400.0;
  constexpr double kDaysFrom1899To1970 = 25569.0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // The local wall-clock time counted as if it were UTC.
  const time_t wall = timegm(&local);
  const double seconds = static_cast<double>(wall) + static_cast<double>(now.tv_nsec / 1000) / 1e6;
  return seconds / kSecondsPerDay + kDaysFrom1899To1970;
}

}  // namespace trelun
