/*
 * Prints the failed condition with its place, flushes stderr and aborts, so control never returns
 * to the check.
 */
#include "core/common/dcheck.h"

#include <cstdio>
#include <cstdlib>

namespace trelun::detail {

void DcheckFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace trelun::detail
