// After a kill, the disk holds the blocks the writer handed to the
// persistence service and the last header copy handed after them. A root
// a split (or a first key) makes is handed over only when its transaction
// ends, so the header copy must keep naming the root before it until
// then; the tree itself works with the new root at once.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "formats/flush_queue_entry.h"
#include "server/storage/cache/flush_slots.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndexId = 50;
constexpr uint8_t kTypes[] = {11};
constexpr int kNone = -1;  // root 0

class RootNamingRig : public CachedIndexFixture {
 protected:
  uint32_t LiveRoot(uint32_t id) {
    uint32_t root = 0;
    EXPECT_EQ(file->GetRootBlock(&root, id), kOk);
    return root;
  }
  // The root of `id` in the header copy a collection hands over now.
  uint32_t RootOnDisk(uint32_t id) {
    FlushSlots slots(region);
    slots.Reset();
    formats::FlushRecord records[formats::kFlushRecordCapacity] = {};
    HeaderCollection state;
    header->Changed = 1;  // as after any change of the header
    EXPECT_EQ(file->CollectHeaderFlush(session.get(), {&slots, records, formats::kFlushRecordCapacity}, &state, true),
              kOk);
    for (const formats::FlushRecord& record : records) {
      if (record.Size == 0) break;
      if (record.Kind != static_cast<uint8_t>(formats::FlushKind::kFileHeader)) continue;
      const std::byte* copy = slots.CopySlot(static_cast<uint8_t>(record.CopyOffset / formats::kCopySlotSize));
      for (int32_t i = 0; i < formats::kIndexHeaderCapacity; ++i) {
        formats::IndexObjectEntry entry{};
        std::memcpy(&entry, copy + formats::kIndexHeaderDirectoryOffset + i * sizeof entry, sizeof entry);
        if (entry.IndexId == id) return entry.RootBlock;
      }
      ADD_FAILURE() << "index " << id << " is not in the header copy";
      return 0;
    }
    ADD_FAILURE() << "no header copy";
    return 0;
  }
};

struct Step {
  enum Kind { kName, kHandOver } kind;
  int block;  // index into the case's blocks, kNone for root 0
  int disk;   // the root the header copy names afterwards
};

struct RootCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class CachedIndexRootNaming : public RootNamingRig, public ::testing::WithParamInterface<RootCase> {};

TEST_P(CachedIndexRootNaming, TheHeaderNamesOnlyARootWhoseBlockWasHandedOverBeforeIt) {
  const RootCase& c = GetParam();
  BuildAndOpen();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(file->AddIndexEntry(Context(), kIndexId, 1, kTypes), kOk);
  const std::vector<uint32_t> blocks = {Alloc(kIndexId), Alloc(kIndexId), Alloc(kIndexId)};
  const auto block_of = [&](int i) { return i == kNone ? 0u : blocks[static_cast<size_t>(i)]; };
  uint32_t live = 0;
  for (size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    const Step& step = c.steps[s];
    if (step.kind == Step::kName) {
      live = block_of(step.block);
      ASSERT_EQ(file->SetRootBlock(Context(), kIndexId, live), kOk);
    } else {
      file->NoteBlockHandedOver(block_of(step.block));
    }
    EXPECT_EQ(LiveRoot(kIndexId), live);
    EXPECT_EQ(RootOnDisk(kIndexId), block_of(step.disk));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CachedIndexRootNaming,
    ::testing::Values(
        RootCase{"FirstRootOfAnEmptyIndex",
                 {{Step::kName, 0, kNone}, {Step::kHandOver, 1, kNone}, {Step::kHandOver, 0, 0}}},
        RootCase{"SplitsNewRootTheOldOneStaysNamed",
                 {{Step::kName, 0, kNone}, {Step::kHandOver, 0, 0}, {Step::kName, 1, 0}, {Step::kHandOver, 2, 0},
                  {Step::kHandOver, 1, 1}}},
        RootCase{"RootReplacedBeforeItsBlockCame",
                 {{Step::kName, 0, kNone}, {Step::kHandOver, 0, 0}, {Step::kName, 1, 0}, {Step::kName, 2, 0},
                  {Step::kHandOver, 1, 0}, {Step::kHandOver, 2, 2}}},
        RootCase{"BlockHandedOverBeforeItBecameTheRoot",
                 {{Step::kHandOver, 1, kNone}, {Step::kName, 1, kNone}, {Step::kHandOver, 1, 1}}},
        RootCase{"EmptiedTreeNeedsNoBlock",
                 {{Step::kName, 0, kNone}, {Step::kHandOver, 0, 0}, {Step::kName, 1, 0}, {Step::kName, kNone, kNone},
                  {Step::kHandOver, 1, kNone}}}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

// A rebuilt tree taken over by another entry keeps what its root waited
// for: handed over before the switch, it is named after it.
using CachedIndexRootTakeOver = RootNamingRig;

TEST_F(CachedIndexRootTakeOver, ATakenOverTreeKeepsItsHandedOverRoot) {
  BuildAndOpen();
  ASSERT_EQ(file->AddIndexEntry(Context(), 90, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 91, 1, kTypes), kOk);
  const uint32_t old_root = Alloc(90);
  ASSERT_EQ(file->SetRootBlock(Context(), 90, old_root), kOk);
  file->NoteBlockHandedOver(old_root);
  const uint32_t rebuilt = Alloc(91);
  ASSERT_EQ(file->SetRootBlock(Context(), 91, rebuilt), kOk);
  file->NoteBlockHandedOver(rebuilt);
  ASSERT_EQ(file->TakeOverIndexTree(Context(), 90, 91), kOk);
  EXPECT_EQ(LiveRoot(90), rebuilt);
  EXPECT_EQ(RootOnDisk(90), rebuilt);
}

}  // namespace
}  // namespace trelun::storage::testing
