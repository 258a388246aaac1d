// A file's failed writes in a row: the same failure kGiveUpAfter times
// gives the file up once; a success or another failure starts the count
// again; a new entry under the same number starts afresh.
#include <gtest/gtest.h>

#include "storage_service/cache/repeated_write_failures.h"

namespace trelun::storage_service {
namespace {

TEST(RepeatedWriteFailures, TheSameFailureInARowGivesTheFileUpOnce) {
  RepeatedWriteFailures failures;
  const int file_a = 0;
  const int file_b = 0;
  const void* a = &file_a;
  const void* b = &file_b;
  constexpr int32_t kTimes = RepeatedWriteFailures::kGiveUpAfter;
  for (int32_t k = 1; k < kTimes; ++k) EXPECT_FALSE(failures.Failed(3, a, 5)) << k;
  // Another failure, then a success: each starts the run again.
  EXPECT_FALSE(failures.Failed(3, a, 6));
  EXPECT_EQ(failures.Count(3), 1);
  failures.Written(3, a);
  for (int32_t k = 1; k < kTimes; ++k) EXPECT_FALSE(failures.Failed(3, a, 5)) << k;
  EXPECT_FALSE(failures.GivenUp(3, a));
  EXPECT_TRUE(failures.Failed(3, a, 5));  // the one time it is said
  EXPECT_TRUE(failures.GivenUp(3, a));
  EXPECT_FALSE(failures.Failed(3, a, 5));
  EXPECT_TRUE(failures.GivenUp(3, a));
  // Other files, and a file added again under the number, are not given up.
  EXPECT_FALSE(failures.GivenUp(4, a));
  EXPECT_FALSE(failures.GivenUp(3, b));
  EXPECT_FALSE(failures.Failed(3, b, 5));
  EXPECT_FALSE(failures.GivenUp(3, b));
}

}  // namespace
}  // namespace trelun::storage_service
