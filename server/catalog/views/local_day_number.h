#pragma once
// A file time (100-ns units since 1601, UTC) as the DATETIME day number the
// views show: days since 1899-12-30 on the local wall clock of that
// instant, so that a zone's daylight-saving rule of the day applies.
#include <cstdint>

namespace trelun {

double LocalDayNumber(int64_t file_time);

}  // namespace trelun
