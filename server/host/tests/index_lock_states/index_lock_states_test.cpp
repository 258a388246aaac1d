// The server's index lock states: one kept per index while a session holds,
// waits for or works on it; the free states of indexes gone (a loop of
// CREATE INDEX and DROP INDEX uses a new index id each time) are dropped as
// new ones come, so the states kept stay bounded, and a held state is kept
// with its holder's hold.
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
// Far below the ids used: what is kept is bounded by what is in use.
constexpr size_t kBound = 256;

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
  HostIndexKeys keys_{HostIndexKeyParts{&stamps_, LockWaitServices{&queues_, nullptr, nullptr, &clock_}, nullptr}};
  SessionInfo session_;
  std::deque<IndexInfo> indexes_;
};

TEST_F(IndexLockStatesTest, StatesOfIndexesNoLongerUsedAreDroppedAndHeldOnesKept) {
  const IndexFileContext context = ContextOf(session_, 100);
  IndexInfo* held = Index(1);
  ASSERT_EQ(keys_.LockIndex(context, held, kIndexExclusive, 0), kOk);
  for (int32_t id = 2; id <= kIndexesMadeAndDropped; ++id) {
    IndexInfo* index = Index(id);
    const uint8_t mode = id % 2 == 0 ? kIndexShared : kIndexExclusive;
    ASSERT_EQ(keys_.LockIndex(context, index, mode, 0), kOk) << id;
    keys_.UnlockIndex(context, index, mode);
    EXPECT_FALSE(keys_.ExclusiveWaiting(context, index));
    ASSERT_LE(keys_.LockStateCount(), kBound) << id;
  }
  // The held index kept its state and its hold through every drop.
  IndexLockState* state = keys_.FindIndexLock(1);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->state, kIndexLockMutex);
  EXPECT_EQ(state->exclusive_holder, 100);
  keys_.LeaveIndexLock(1);
  keys_.UnlockIndex(context, held, kIndexExclusive);
  EXPECT_EQ(state->state, kIndexLockFree);
}

}  // namespace
}  // namespace trelun
