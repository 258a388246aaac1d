// The server's index lock states, kept in each index's descriptor (so an
// index dropped takes its state with it): a held state keeps its holder's
// hold through the locks of thousands of other indexes, each left free, and
// a lookup by id reaches the descriptor's state while the index exists.
#include <gtest/gtest.h>

#include <deque>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/host/wiring/host_index_keys.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/index/base_index_file.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr int32_t kIndexesMadeAndDropped = 5000;

class IndexLockStatesTest : public ::testing::Test {
 protected:
  IndexLockStatesTest() { session_.transaction.session_id = 3; }

  IndexFileContext ContextOf(SessionInfo& session, int64_t stamp) {
    IndexFileContext context;
    context.session = &session.transaction;
    context.stamp = stamp;
    return context;
  }
  IndexInfo* Index(int32_t id) {
    IndexInfo& index = indexes_.emplace_back();
    index.m_nIndexID = id;
    return &index;
  }

  testing::ManualClock clock_;
  CTimestampManage stamps_{&clock_};
  CLockQueueManage queues_{&clock_};
  IndexInfo* Find(int32_t id) {
    for (IndexInfo& index : indexes_) {
      if (index.m_nIndexID == id) return &index;
    }
    return nullptr;
  }
  HostIndexKeys keys_{HostIndexKeyParts{&stamps_, LockWaitServices{&queues_, nullptr, nullptr, &clock_}, nullptr,
                                        [this](int32_t id) { return Find(id); }}};
  SessionInfo session_;
  std::deque<IndexInfo> indexes_;
};

TEST_F(IndexLockStatesTest, AHeldStateKeepsItsHoldWhileOtherIndexesComeAndGo) {
  const IndexFileContext context = ContextOf(session_, 100);
  IndexInfo* held = Index(1);
  ASSERT_EQ(keys_.LockIndex(context, held, kIndexExclusive, 0), kOk);
  for (int32_t id = 2; id <= kIndexesMadeAndDropped; ++id) {
    IndexInfo* index = Index(id);
    const uint8_t mode = id % 2 == 0 ? kIndexShared : kIndexExclusive;
    ASSERT_EQ(keys_.LockIndex(context, index, mode, 0), kOk) << id;
    keys_.UnlockIndex(context, index, mode);
    EXPECT_FALSE(keys_.ExclusiveWaiting(context, index));
    // Left unheld: free, or shared by nobody (the last sharer leaves the mode).
    const IndexLockState& lock = index->m_lockState;
    EXPECT_TRUE(lock.state == kIndexLockFree || lock.state == kIndexLockShare) << id;
    EXPECT_EQ(lock.shared_count.load(), 0) << id;
    EXPECT_EQ(lock.exclusive_holder, 0) << id;
  }
  // The held index kept its state and its hold through every drop.
  IndexLockState* state = keys_.FindIndexLock(1);
  ASSERT_EQ(state, &held->m_lockState);
  EXPECT_EQ(state->state, kIndexLockMutex);
  EXPECT_EQ(state->exclusive_holder, 100);
  keys_.LeaveIndexLock(1);
  keys_.UnlockIndex(context, held, kIndexExclusive);
  EXPECT_EQ(state->state, kIndexLockFree);
  EXPECT_EQ(keys_.FindIndexLock(kIndexesMadeAndDropped + 1), nullptr) << "an index that does not exist has no state";
}

}  // namespace
}  // namespace trelun
