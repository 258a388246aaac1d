#pragma once
// Whether text comparisons and LIKE treat ASCII letter case as significant
// (the server's case-sensitivity parameter). 0, case-insensitive, until the
// server sets it at start-up; non-zero makes case significant. Binary
// columns are case-sensitive whatever this says.
#include <cstdint>

namespace trelun {

void SetTextCaseSensitive(int32_t value);
int32_t TextCaseSensitive();

}  // namespace trelun
