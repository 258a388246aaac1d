// The recovery plan over a load of the redo: which statements are applied
// again (committed transactions, oldest first) and which are taken back
// (every other transaction, and statements a cancel or a partial rollback
// took back, newest first).
#include "server/storage/transaction/redo_recovery_plan.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/tests/support/redo_group_images.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun {
namespace {

using formats::RedoGroupState;
using testing::MemoryRedoSource;
using testing::RedoGroupImage;
using Item = std::pair<int64_t, uint16_t>;

std::vector<Item> Items(const std::vector<RedoPlanItem>& items) {
  std::vector<Item> out;
  for (const RedoPlanItem& item : items) out.emplace_back(item.entry->stamp, item.entry->number);
  return out;
}

TEST(RedoRecoveryPlan, CommittedWorkIsAppliedOldestFirstAndEveryOtherTakenBackNewestFirst) {
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  RedoGroupImage& g = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 99);
  g.Data(200, 1);                                              // 200: open at the crash
  g.Data(100, 1).Data(100, 2).Data(300, 1);                    // 100 began before the load stamp
  g.Control(kRedoKindCommit, 100);                             // 100: committed
  g.Data(400, 1).Control(kRedoKindRollback, 300);              // 300: rolled back
  g.Data(500, 1).Data(500, 2).Data(500, 3);
  g.Control(kRedoKindCommit, 400).Control(kRedoKindRollback, 400, 0, 1);  // 400: its commit wait failed
  g.Control(kRedoKindRollback, 500, 2).Control(kRedoKindCommit, 500);     // 500: back to savepoint 2, committed
  g.PadTo(4096);
  CTrelunRedoParse parse(testing::ThreeGroupSetup(4096), source);
  ASSERT_EQ(parse.LoadEntries(150), kOk);
  ASSERT_EQ(parse.data_list(2).live(), 2u);  // transaction 100's statements lie in the older list

  RedoRecoveryPlan plan;
  ASSERT_EQ(BuildRedoRecoveryPlan(parse, 0, &plan), kOk);
  EXPECT_EQ(Items(plan.apply), (std::vector<Item>{{100, 1}, {100, 2}, {500, 1}}));
  // The statements of 500 its partial rollback took back are taken back
  // again, whatever a block written before it still holds of them.
  EXPECT_EQ(Items(plan.revert), (std::vector<Item>{{500, 3}, {500, 2}, {400, 1}, {300, 1}, {200, 1}}));
  EXPECT_EQ(plan.committed, 2);
  EXPECT_EQ(plan.rolled_back, 2);
  EXPECT_EQ(plan.open, 1);
  for (const RedoPlanItem& item : plan.apply) EXPECT_EQ(item.bytes().size(), item.entry->length);
}

// The oldest online group begins in the middle of transaction 60: its
// first statements lay in a fill reused once the points passed it. Below
// the saved point every transaction had ended before the save, so the save
// holds it as it ended; what it holds undone is not taken back again.
TEST(RedoRecoveryPlan, WorkTheSaveHoldsUndoneIsNotTakenBackAgain) {
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  RedoGroupImage& older = source.groups[2] = RedoGroupImage::Make(RedoGroupState::kArchived, 60);
  older.Data(60, 5).Data(60, 6).Control(kRedoKindRollback, 60, 5);  // 60: back to savepoint 5, then
  older.Data(60, 7).Control(kRedoKindCommit, 60).Control(kRedoKindRollback, 60);  // its commit wait failed
  older.Data(70, 1).Data(70, 2).Control(kRedoKindRollback, 70, 2).Data(70, 3);    // 70: back to savepoint 2
  older.Control(kRedoKindCommit, 70);                                              //     and committed
  older.Data(80, 1);                                                 // 80: open, a recovery took it back
  older.Data(90, 1).Control(kRedoKindRollback, 90);                  // 90: rolled back
  older.Seal(90);
  RedoGroupImage& open = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 100);
  open.Data(200, 1).Data(200, 2).Control(kRedoKindRollback, 200, 2).Control(kRedoKindCommit, 200);
  open.Data(300, 1).Control(kRedoKindRollback, 300);  // 300: rolled back
  open.Data(400, 1);                                  // 400: open at the crash
  open.PadTo(4096);
  CTrelunRedoParse parse(testing::ThreeGroupSetup(4096), source);
  ASSERT_EQ(parse.LoadEntries(0), kOk);

  struct Case {
    const char* name;
    int64_t saved_through;
    std::vector<Item> revert;
    int64_t left_as_saved;
  };
  // What did not commit, and what a cancel or a partial rollback took back.
  const std::vector<Item> everything{{400, 1}, {300, 1}, {200, 2}, {90, 1}, {80, 1},
                                     {70, 2},  {60, 7},  {60, 6},  {60, 5}};
  const Case cases[] = {
      {"no point recorded: everything", 0, everything, 0},
      {"a point below every stamp", 59, everything, 0},
      {"a point at the oldest stamp", 60, {{400, 1}, {300, 1}, {200, 2}, {90, 1}, {80, 1}, {70, 2}}, 3},
      {"a point between the groups", 150, {{400, 1}, {300, 1}, {200, 2}}, 6},
      {"a point above every stamp", 500, {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedoRecoveryPlan plan;
    ASSERT_EQ(BuildRedoRecoveryPlan(parse, c.saved_through, &plan), kOk);
    EXPECT_EQ(Items(plan.revert), c.revert);
    EXPECT_EQ(plan.left_as_saved, c.left_as_saved);
    // The committed work is applied again whatever the point.
    EXPECT_EQ(Items(plan.apply), (std::vector<Item>{{70, 1}, {70, 3}, {200, 1}}));
    EXPECT_EQ(plan.committed, 2);
    EXPECT_EQ(plan.rolled_back, 3);
    EXPECT_EQ(plan.open, 2);
  }
}

TEST(RedoRecoveryPlan, NothingLoggedGivesAnEmptyPlan) {
  MemoryRedoSource source;
  source.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 0);
  source.groups[0].PadTo(4096);
  CTrelunRedoParse parse(testing::ThreeGroupSetup(4096), source);
  ASSERT_EQ(parse.LoadEntries(0), kOk);
  RedoRecoveryPlan plan;
  ASSERT_EQ(BuildRedoRecoveryPlan(parse, 0, &plan), kOk);
  EXPECT_TRUE(plan.apply.empty());
  EXPECT_TRUE(plan.revert.empty());
  EXPECT_EQ(plan.committed + plan.rolled_back + plan.open, 0);
}

}  // namespace
}  // namespace trelun
