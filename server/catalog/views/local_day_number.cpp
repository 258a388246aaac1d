#include "server/catalog/views/local_day_number.h"

#include <ctime>

#include "core/dates/day_number.h"
#include "platform/clock.h"

namespace trelun {

double LocalDayNumber(int64_t file_time) {
  constexpr int64_t kUnitsPerSecond = 10000000;
  constexpr double kSecondsPerDay = 86400.0;
  const int64_t since_1970 = file_time - static_cast<int64_t>(platform::kFileTimeOfUnixEpoch);
  int64_t seconds = since_1970 / kUnitsPerSecond;
  int64_t rest = since_1970 % kUnitsPerSecond;
  if (rest < 0) {
    rest += kUnitsPerSecond;
    --seconds;
  }
  const auto instant = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&instant, &local) == nullptr) return kDayNumberOf1970_01_01 + static_cast<double>(seconds) / kSecondsPerDay;
  // The local wall-clock time counted as if it were UTC.
  const time_t wall = timegm(&local);
  const double at = static_cast<double>(wall) + static_cast<double>(rest) / static_cast<double>(kUnitsPerSecond);
  return at / kSecondsPerDay + kDayNumberOf1970_01_01;
}

}  // namespace trelun
