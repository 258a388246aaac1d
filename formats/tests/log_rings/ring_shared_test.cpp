#include <gtest/gtest.h>

#include <string>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/tests/support/test_objects.h"
#include "platform/shared_memory.h"

namespace trelun::formats {
namespace {

using testing::RunProgram;
using testing::TestInstance;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/status_peer";

TEST(LogRingShared, AnotherProcessReadsTheHeadersOfNewRings) {
  TestInstance instance;
  platform::SharedMemory trace;
  platform::SharedMemory redo;
  ASSERT_EQ(trace.CreateOrOpen(kTraceRingName, kTraceRingSize, NewLogRingImage(RingKind::kTrace, kTraceRingSize)), 0);
  ASSERT_EQ(redo.CreateOrOpen(kRedoRingName, kRedoRingSize, NewLogRingImage(RingKind::kRedo, kRedoRingSize)), 0);
  EXPECT_EQ(RunProgram(kPeer, {"check-ring", "trace"}), 0);
  EXPECT_EQ(RunProgram(kPeer, {"check-ring", "redo"}), 0);

  LogRingView view(static_cast<std::byte*>(trace.data()), trace.size());
  EXPECT_TRUE(view.LooksLike(RingKind::kTrace));
  EXPECT_FALSE(view.LooksLike(RingKind::kRedo));
  view.StoreWritePos(100);
  EXPECT_EQ(RunProgram(kPeer, {"check-ring", "trace"}), 11);  // the other process sees the moved position
}

}  // namespace
}  // namespace trelun::formats
