/*
 * Checks that the release helpers act on the caller's own variable: after the first call it is
 * null or kNoHandle, which makes a second call harmless.
 */
#include "core/common/release_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace trelun {
namespace {

struct Counted {
  int releases = 0;
  void Release() { ++releases; }
};

TEST(ReleaseHelpers, ReleaseInterfaceReleasesOnceAndClears) {
  Counted object;
  Counted* holder = &object;
  ReleaseInterface(holder);
  // The holder is null by now; a second Release would make the count 2.
  ReleaseInterface(holder);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(object.releases, 1);
}

TEST(ReleaseHelpers, CloseAndClearHandleClosesOnceAndClears) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int reader = fds[0];
  EXPECT_TRUE(CloseAndClearHandle(reader));
  EXPECT_EQ(reader, kNoHandle);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // really closed
  // The holder is kNoHandle here, so there is nothing to close and the result is false.
  EXPECT_FALSE(CloseAndClearHandle(reader));
  close(fds[1]);
  int stale = fds[1];  // already closed: the close fails, the holder clears
  EXPECT_FALSE(CloseAndClearHandle(stale));
  EXPECT_EQ(stale, kNoHandle);
}

TEST(ReleaseHelpers, InitPair16ZeroesBothWords) {
  Pair16 pairs[3] = {{1, 2}, {3, 4}, {5, 6}};
  for (Pair16& p : pairs) InitPair16(p);
  for (const Pair16& p : pairs) EXPECT_TRUE(p.first == 0 && p.second == 0);
}

}  // namespace
}  // namespace trelun
