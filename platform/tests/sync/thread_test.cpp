#include "platform/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace trelun::platform {
namespace {

TEST(Thread, CurrentThreadIdIsTheKernelIdOfEachThread) {
  // The test body runs on the process's first thread, whose id is the pid.
  EXPECT_EQ(CurrentThreadId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(CurrentThreadId(), CurrentThreadId());
  uint32_t other = 0;
  uint32_t other_again = 0;
  std::thread([&] {
    other = CurrentThreadId();
    other_again = CurrentThreadId();
  }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, CurrentThreadId());
  EXPECT_EQ(other, other_again);
}

}  // namespace
}  // namespace trelun::platform
