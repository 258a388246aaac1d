/*
 * Checks that a passing TRELUN_DCHECK evaluates its condition once when switched on and not at all
 * when off, and that a failing one aborts.
 */
#include "core/common/dcheck.h"

#include <gtest/gtest.h>

namespace trelun {
namespace {

TEST(Dcheck, PassingCheckHasNoEffect) {
  int evaluated = 0;
  TRELUN_DCHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, TRELUN_DCHECK_IS_ON ? 1 : 0);
}

#if TRELUN_DCHECK_IS_ON
TEST(DcheckDeathTest, FailedCheckNamesTheConditionAndAborts) {
  int size = 3;
  EXPECT_DEATH(TRELUN_DCHECK(size < 2), "check failed: size < 2");
}
#endif

}  // namespace
}  // namespace trelun
