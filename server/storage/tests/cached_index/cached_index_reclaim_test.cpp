// The reclaim of deleted string keys: when the oldest deleted record may
// go, and how the loop over the recycle link begins, steps and ends.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr int64_t kDeleted = (int64_t{1} << 48) + 500;

// A key storage whose step takes the head record off a link kept here.
struct FakeReclaim final : IKeyStorageReclaim {
  bool busy = false;
  int32_t locks_held = 0;
  std::vector<uint64_t> link;  // the records after the head, in order
  int32_t result = kOk;
  bool advance = true;
  int32_t steps = 0;
  std::vector<uint8_t> kinds;
  std::function<void()> during_step;
  std::function<void(uint64_t)> set_head;
  bool TryLockIndexShared(const IndexFileContext&, IndexInfo*) override {
    if (busy) return false;
    ++locks_held;
    return true;
  }
  void UnlockIndexShared(const IndexFileContext&, IndexInfo*) override { --locks_held; }
  int32_t ReclaimStep(CCacheIndexFile&, const IndexFileContext&, IndexInfo*, uint8_t kind, KeyLockSet&) override {
    ++steps;
    kinds.push_back(kind);
    if (during_step) during_step();
    if (result != kOk || !advance) return result;
    uint64_t next = 0;
    if (!link.empty()) {
      next = link.front();
      link.erase(link.begin());
    }
    set_head(next);
    return kOk;
  }
};

// One string index of the file: its meta block and one key block.
struct StringIndex {
  uint32_t id = 0;
  uint32_t meta = 0;
  uint32_t keys = 0;
  IndexInfo* info = nullptr;
  uint64_t Record(uint16_t byte) const { return (uint64_t{keys} << 16) | byte; }
};

class CachedIndexReclaim : public CachedIndexFixture {
 public:  // the case table's steps reach the fakes
  void SetUp() override {
    reclaim_steps = &reclaim;
    BuildAndOpen();
  }
  StringIndex Make(uint32_t id, uint8_t kind) {
    StringIndex made;
    made.id = id;
    const uint8_t types[] = {kind};
    EXPECT_EQ(file->AddIndexEntry(Context(), id, 1, types), kOk);
    made.meta = Alloc(id);
    made.keys = Alloc(id, kAllocKeyBlock);
    EXPECT_NE(made.meta, 0u);
    EXPECT_NE(made.keys, 0u);
    EXPECT_EQ(file->SetIndexBlocks(Context(), id, 0, made.meta), kOk);
    made.info = descriptors.Add(static_cast<int32_t>(id));
    return made;
  }
  uint8_t* Data(uint32_t block) {
    CacheBlockGuard guard(cache.get());
    uint8_t* data = file->ConvertBlockNotoAddr(Context(), &guard, block, kLoadModeBySize);
    (void)guard.Release(session.get());
    return data;  // the block stays resident: the cache is far from full
  }
  void SetHead(const StringIndex& index, uint64_t head) {
    std::memcpy(Data(index.meta) + kKeyStorageDataStart, &head, sizeof head);
  }
  // A fresh index of kind 19 whose link holds three records.
  StringIndex Linked(uint32_t id) {
    StringIndex made = Make(id, 19);
    SetHead(made, made.Record(100));
    reclaim = FakeReclaim{};
    reclaim.link = {made.Record(200), made.Record(300)};
    reclaim.set_head = [this, made](uint64_t head) { SetHead(made, head); };
    return made;
  }

  FakeReclaim reclaim;
};

TEST_F(CachedIndexReclaim, TheOldestDeletedRecordMayGoOnceNoSnapshotReadsIt) {
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    uint8_t kind;
    int64_t deleted;
    int64_t bound;
    bool linked;
    int32_t expected;
  };
  const Case cases[] = {
      {"kind 20, every snapshot past it", 20, kDeleted, kDeleted + 1, true, 1},
      {"kind 20, a snapshot still reads it", 20, kDeleted, kDeleted, true, 0},
      {"kind 20, no deletion stamp", 20, 500, 1000, true, 0},
      {"kind 20, nothing on the link", 20, kDeleted, kDeleted + 1, false, 0},
      {"kind 19, stamp after the text", 19, kDeleted, kDeleted + 1, true, 1},
      {"kind 25, stamp after the text", 25, kDeleted, kDeleted + 1, true, 1},
      {"kind 16, stamp after the text", 16, kDeleted, kDeleted + 1, true, 1},
      {"kind 18, a snapshot still reads it", 18, kDeleted, kDeleted - 1, true, 0},
      {"numeric kind", 11, kDeleted, kDeleted + 1, true, 0},
  };
  uint32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StringIndex index = Make(id++, c.kind);
    uint8_t* block = Data(index.keys);
    ASSERT_NE(block, nullptr);
    constexpr uint16_t kAt = 201;  // the text starts at 200
    if (c.kind == 20) {
      std::memcpy(block + kAt + 8, &c.deleted, sizeof c.deleted);
    } else {
      const uint8_t text[] = {'a', 'b', 'c', 1, 'd', 'e', 0, 0};
      std::memcpy(block + 200, text, sizeof text);
      const int gap = c.kind == 19 || c.kind == 25 ? 8 : 16;
      std::memcpy(block + 200 + sizeof text + gap, &c.deleted, sizeof c.deleted);
    }
    SetHead(index, c.linked ? index.Record(kAt) : 0);
    stamps.bound = c.bound;
    EXPECT_EQ(file->NeedsKeyReclaim(Context(), index.info), c.expected);
  }
}

TEST_F(CachedIndexReclaim, ATextThatRunsPastItsBlockIsNotRead) {
  ASSERT_FALSE(HasFatalFailure());
  const StringIndex index = Make(40, 19);
  uint8_t* block = Data(index.keys);
  ASSERT_NE(block, nullptr);
  std::memset(block + 16000, 'x', kIndexBlockSize - 16000);  // no unit ends
  SetHead(index, index.Record(16000));
  stamps.bound = INT64_MAX;
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), index.info), 0);
}

TEST_F(CachedIndexReclaim, StepsAlongTheLinkUntilItIsEmptyThenMarksTheFile) {
  ASSERT_FALSE(HasFatalFailure());
  const StringIndex index = Linked(40);
  const int64_t stamp = header->NewestChange + 10;
  EXPECT_EQ(file->RecycleDeletedKeys(Context(stamp), index.info), kOk);
  EXPECT_EQ(reclaim.steps, 3);
  EXPECT_EQ(reclaim.kinds, (std::vector<uint8_t>{19, 19, 19}));
  EXPECT_EQ(reclaim.locks_held, 0);
  const int64_t newest = header->NewestChange;  // a packed field
  EXPECT_EQ(newest, stamp);
}

TEST_F(CachedIndexReclaim, EndsEarlyOrAsksToBeCalledAgain) {
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::function<void(CachedIndexReclaim&)> arrange;
    bool single_steps;
    int32_t expected;
    int32_t steps;
  };
  using T = CachedIndexReclaim;
  const Case cases[] = {
      {"the index lock is busy", [](T& t) { t.reclaim.busy = true; }, false, kOk, 0},
      {"a step that leaves the head is the last", [](T& t) { t.reclaim.advance = false; }, false, kOk, 1},
      {"a step that can do nothing now", [](T& t) { t.reclaim.result = -1; }, false, kOk, 1},
      {"a step's failure", [](T& t) { t.reclaim.result = kOutOfMemory; }, false, kOutOfMemory, 1},
      {"the server stops", [](T& t) { t.reclaim.during_step = [&t] { t.stop = true; }; }, false, kOk, 1},
      {"single steps", [](T&) {}, true, -3, 1},
      {"3 s have passed", [](T& t) { t.reclaim.during_step = [&t] { t.clock.now_ns += 30'000'001; }; }, false, -3,
       1},
      {"a clock that went back", [](T& t) { t.reclaim.during_step = [&t] { t.clock.now_ns -= 1000; }; }, false,
       kOk, 3},
  };
  uint32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StringIndex index = Linked(id++);
    c.arrange(*this);
    IndexFileContext context = Context();
    context.single_steps = c.single_steps;
    EXPECT_EQ(file->RecycleDeletedKeys(context, index.info), c.expected);
    EXPECT_EQ(reclaim.steps, c.steps);
    EXPECT_EQ(reclaim.locks_held, 0);
    stop = false;
  }
}

TEST_F(CachedIndexReclaim, AKindWithoutKeyStorageHasNothingToReclaim) {
  ASSERT_FALSE(HasFatalFailure());
  const StringIndex index = Make(40, 11);
  SetHead(index, index.Record(100));
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), index.info), 0);
  EXPECT_EQ(file->RecycleDeletedKeys(Context(), index.info), kBtreeIndexTypeInvalid);
  EXPECT_EQ(reclaim.steps, 0);
  EXPECT_EQ(reclaim.locks_held, 0);
}

}  // namespace
}  // namespace trelun::storage::testing
