#include "server/sql/exec/maintenance/index_build_progress.h"

#include <cstdio>

namespace trelun {

void FormatBuildProgressText(const char* index_name, char* text, size_t size) {
  if (size == 0) return;
  // An index name fills its 64 bytes without a NUL when it is that long.
  std::snprintf(text, size, "Bulid index %.64s ...", index_name != nullptr ? index_name : "");
}

}  // namespace trelun
