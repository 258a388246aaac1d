// Named objects keep no descriptor open once mapped; a held lock keeps one,
// closed on exec so that a started program does not inherit the lock.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>

#include "platform/instance_lock.h"
#include "platform/named_event.h"
#include "platform/named_semaphore.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

// Iterating the folder opens a descriptor that is counted as well. It adds the same to each call,
// so only differences between two counts have a meaning.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(NamedObjectDescriptors, OnlyAHeldLockKeepsOneAndItClosesOnExec) {
  testing::TestInstance instance;
  // Counted after the test instance is set up, so that anything it keeps open belongs to the
  // baseline.
  const int before = OpenDescriptors();
  {
    SharedMemory memory;
    NamedEvent event;
    NamedSemaphore semaphore;
    ASSERT_EQ(memory.CreateOrOpen("Memory", 4096), 0);
    ASSERT_EQ(event.CreateOrOpen("Event", ResetMode::kManual), 0);
    ASSERT_EQ(semaphore.CreateOrOpen("Semaphore", 1, 1), 0);
    SharedMemory again;
    ASSERT_EQ(again.Open("Memory"), 0);
    EXPECT_EQ(again.Open("Missing"), ENOENT);
    EXPECT_EQ(OpenDescriptors(), before);

    InstanceLock lock;
    ASSERT_EQ(lock.Acquire("Lock"), 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    InstanceLock refused;
    // The refused attempt must close whatever it opened, so the count stays at one above the
    // baseline.
    EXPECT_EQ(refused.Acquire("Lock"), EWOULDBLOCK);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // The error_code form returns an empty path instead of throwing when an entry cannot be
      // read, and such an entry is skipped like one that links elsewhere.
      if (std::filesystem::read_symlink(entry.path(), error) != lock.path()) continue;
      found = true;
      // The entry's file name is the descriptor number.
      EXPECT_TRUE(fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_TRUE(found);
  }
  // The end of the block destroyed the lock and with it the last extra descriptor.
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace trelun::platform
