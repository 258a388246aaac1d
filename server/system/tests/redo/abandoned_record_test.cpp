// A server attaching to a ring that a killed server left inside a record
// writes nothing until the persistence service has cut the record off.
#include "server/system/redo_abandoned_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/log_ring.h"

namespace trelun {
namespace {

class AbandonedRecordAttach : public ::testing::Test {
 protected:
  AbandonedRecordAttach() : memory_(kSize / 8) {
    auto image = formats::NewLogRingImage(formats::RingKind::kRedo, kSize);
    std::memcpy(memory_.data(), image.data(), image.size());
    ring_ = formats::LogRingView(reinterpret_cast<std::byte*>(memory_.data()), kSize);
  }
  static constexpr int32_t kSize = 68 + 0x10000;
  std::vector<uint64_t> memory_;
  formats::LogRingView ring_;
  platform::NamedEvent data_event_;
  platform::NamedEvent room_event_;
};

TEST_F(AbandonedRecordAttach, TheAttachWaitsForTheCutOfAHalfCopiedRecord) {
  formats::StoreRedoWriting(ring_, formats::RedoWriting::kCopying);
  // The persistence service's side: it cuts the record once it sees the mark.
  std::atomic<bool> seen_abandoned{false};
  std::thread drain([&] {
    while (formats::LoadRedoWriting(ring_) != formats::RedoWriting::kAbandoned) std::this_thread::yield();
    seen_abandoned = true;
    formats::StoreRedoWriting(ring_, formats::RedoWriting::kIdle);
  });
  EXPECT_EQ(SettleAbandonedRedoRecord(ring_, data_event_, room_event_, AbandonedRecordWait{600000, 1}), kOk);
  drain.join();
  EXPECT_TRUE(seen_abandoned);
  EXPECT_EQ(formats::LoadRedoWriting(ring_), formats::RedoWriting::kIdle);
}

TEST_F(AbandonedRecordAttach, AnIdleRingIsAttachedAtOnceAndAnUncutRecordRefusesTheAttach) {
  EXPECT_EQ(SettleAbandonedRedoRecord(ring_, data_event_, room_event_, AbandonedRecordWait{0, 1}), kOk);
  formats::StoreRedoWriting(ring_, formats::RedoWriting::kCopying);
  // Nothing cuts it: the bound ends the wait, and the mark stays for the
  // persistence service to meet later.
  EXPECT_EQ(SettleAbandonedRedoRecord(ring_, data_event_, room_event_, AbandonedRecordWait{20, 1}),
            kServiceWaitTimedOut);
  EXPECT_EQ(formats::LoadRedoWriting(ring_), formats::RedoWriting::kAbandoned);
}

}  // namespace
}  // namespace trelun
