// ROLLBACK and ROLLBACK TO SAVEPOINT over a session's undo chain: which
// statements' rows and keys are undone, in what order, and where the chain
// is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/undo_rows.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using testing::FakeTables;

// Rows as text "key11|key12": the part before '|' is the key of index 11,
// the part after that of index 12. Saved images are what a row was before
// the change; current ones what it is now.
class RecordedUndo final : public IUndoRows {
 public:
  CUndoChain chain;
  FakeTables* tables = nullptr;
  std::map<uint64_t, std::string> current;
  std::map<uint64_t, std::string> saved;
  std::vector<std::string> calls;
  std::map<uint64_t, int32_t> read_fails;  // by row
  std::map<uint64_t, uint64_t> moved;      // where a row's current version lies, when elsewhere
  int32_t row_undo_code = kOk;

  CUndoChain* Chain(CExecuteContext&) override { return &chain; }
  int32_t BindObject(CExecuteContext& context, int32_t object_id, bool companion) override {
    calls.push_back("bind " + std::to_string(object_id) + (companion ? " companion" : ""));
    if (object_id == 404) return kNullArgument;
    context.current_object = &tables->object();
    return kOk;
  }
  int32_t ReadVersion(CExecuteContext&, uint64_t id, RowVersionKind kind, uint16_t, RecordView* image,
                      uint64_t* read_at) override {
    if (auto fail = read_fails.find(id); fail != read_fails.end()) return fail->second;
    const auto move = moved.find(id);
    *read_at = move != moved.end() ? move->second : id;
    const std::string& text = kind == RowVersionKind::kCurrent ? current[id] : saved[id];
    *image = {reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())};
    return kOk;
  }
  int32_t UndoRow(CExecuteContext&, uint64_t id, UndoChange change, uint16_t step) override {
    calls.push_back("row " + std::to_string(id) + " " + std::to_string(static_cast<int>(change)) + " step " +
                    std::to_string(step));
    return row_undo_code;
  }
  int32_t UndoMove(CExecuteContext&, uint64_t id, uint64_t moved_to) override {
    calls.push_back("move back " + std::to_string(moved_to) + " to " + std::to_string(id));
    return row_undo_code;
  }
  int32_t UndoIndexChange(CExecuteContext&, uint64_t id, StepKind kind, const IndexInfo& index, RecordView old_image,
                          RecordView new_image) override {
    const std::string before = KeyOf(old_image, index.m_nIndexID);
    const std::string after = KeyOf(new_image, index.m_nIndexID);
    const bool update = kind == StepKind::kUpdateInsertIndex || kind == StepKind::kUpdateDeleteIndex;
    if (update && before == after) return kOk;  // the key did not change
    const bool takes_out = kind == StepKind::kInsertIndex || kind == StepKind::kUpdateInsertIndex;
    calls.push_back(std::string(takes_out ? "key- " : "key+ ") + std::to_string(index.m_nIndexID) + " " +
                    (takes_out ? after : before) + " " + std::to_string(id));
    return kOk;
  }

 private:
  static std::string KeyOf(RecordView image, int32_t index) {
    const std::string text(reinterpret_cast<const char*>(image.bytes), image.length);
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return text;
    return index == 11 ? text.substr(0, bar) : text.substr(bar + 1);
  }
};

class UndoWalkTest : public ::testing::Test {
 protected:
  UndoWalkTest() {
    tables_.AddIndex(11, 1);
    tables_.AddIndex(12, 2);
    undo_.tables = &tables_;
    services_.undo_rows = &undo_;
    context_.services = &services_;
    // Statement 1 inserted row 10; statement 2 updated row 1 (its second
    // key only) and deleted row 2; statement 3 inserted row 11.
    Group(100, 1, {{10, 1}});
    Group(100, 2, {{1, 3}, {2, 2}});
    Group(100, 3, {{11, 1}});
    undo_.current = {{10, "a|b"}, {1, "c|e"}, {11, "f|g"}};
    undo_.saved = {{1, "c|d"}, {2, "x|y"}};
  }
  void Group(int32_t object, uint16_t step, const std::vector<std::pair<int64_t, uint8_t>>& rows) {
    ASSERT_EQ(undo_.chain.BeginGroup(object, 0, step), kOk);
    for (const auto& [row, change] : rows) ASSERT_EQ(undo_.chain.AddItem(row, change, 0, 0), kOk);
  }

  FakeTables tables_;
  RecordedUndo undo_;
  TableKindServices services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
};

using Calls = std::vector<std::string>;

TEST_F(UndoWalkTest, ToASavepointUndoesLaterStatementsNewestFirst) {
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 2), kOk);
  // Statements newest first, a statement's items in their order; the
  // update of row 1 takes back only the key it changed.
  EXPECT_EQ(undo_.calls, (Calls{"bind 100", "row 11 1 step 3", "key- 11 f 11", "key- 12 g 11", "bind 100",
                                "row 1 3 step 2", "key- 12 e 1", "key+ 12 d 1", "row 2 2 step 2", "key+ 11 x 2",
                                "key+ 12 y 2"}));
  // Statement 1 is kept, and is what a full rollback undoes next.
  undo_.calls.clear();
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kOk);
  EXPECT_EQ(undo_.calls, (Calls{"bind 100", "row 10 1 step 1", "key- 11 a 10", "key- 12 b 10"}));
  EXPECT_EQ(undo_.chain.current_group_link(), 0);
  // A second full rollback finds nothing left.
  undo_.calls.clear();
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kOk);
  EXPECT_TRUE(undo_.calls.empty());
}

TEST_F(UndoWalkTest, AMovedRowGoesBackWithEveryKeyEvenOneItsUpdateLeftEqual) {
  // Statement 4 moved row 3 to row 30; its first key stayed "p".
  Group(100, 4, {{3, 3}});
  undo_.moved[3] = 30;
  undo_.current[3] = "p|r";
  undo_.saved[3] = "p|q";
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 4), kOk);
  EXPECT_EQ(undo_.calls, (Calls{"bind 100", "move back 30 to 3", "key- 11 p 30", "key+ 11 p 3", "key- 12 r 30",
                                "key+ 12 q 3"}));
}

TEST_F(UndoWalkTest, ATargetAboveTheNewestStatementUndoesNothing) {
  const int32_t newest = undo_.chain.current_group_link();
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 4), kOk);
  EXPECT_TRUE(undo_.calls.empty());
  EXPECT_EQ(undo_.chain.current_group_link(), newest);
}

TEST_F(UndoWalkTest, AKeyOfADroppedIndexIsLoggedAndSkipped) {
  ASSERT_EQ(undo_.chain.BeginGroup(100, 0, 4), kOk);
  ASSERT_EQ(undo_.chain.AddItem(12, 1, 1, 99), kOk);  // a key of index 99
  ASSERT_EQ(undo_.chain.AddItem(13, 1, 1, 12), kOk);  // a key of index 12
  undo_.current[12] = "h|i";
  undo_.current[13] = "j|k";
  testing::TraceCapture trace;
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 4), kOk);
  EXPECT_EQ(undo_.calls, (Calls{"bind 100", "key- 12 k 13"}));
  bool logged = false;
  for (const auto& line : trace.Lines()) {
    logged = logged || (line.code == CCommonMemObject::kIndexStepIndexGone && line.text.find("99") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

TEST_F(UndoWalkTest, ReadsThatFailStopOrSkip) {
  // A version no longer kept skips its item.
  undo_.read_fails[11] = kRollbackTimestampFailed;
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 3), kOk);
  EXPECT_EQ(undo_.calls, (Calls{"bind 100"}));
  // Any other failure stops at its group; the groups after it stay undone.
  Group(100, 4, {{12, 1}});
  undo_.current[12] = "l|m";
  undo_.read_fails = {{2, kFailed}};
  undo_.calls.clear();
  EXPECT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kFailed);
  EXPECT_EQ(undo_.calls, (Calls{"bind 100", "row 12 1 step 4", "key- 11 l 12", "key- 12 m 12", "bind 100",
                                "row 1 3 step 2", "key- 12 e 1", "key+ 12 d 1"}));
  undo_.read_fails.clear();
  undo_.calls.clear();
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kOk);
  EXPECT_EQ(undo_.calls.front(), "bind 100");
  EXPECT_EQ(undo_.calls[1], "row 1 3 step 2");  // the stopped group again, row 12 not
}

TEST_F(UndoWalkTest, AGoneTableOrABadItemStopsTheWalk) {
  ASSERT_EQ(undo_.chain.BeginGroup(404, 0, 4), kOk);
  ASSERT_EQ(undo_.chain.AddItem(12, 1, 0, 0), kOk);
  EXPECT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kNullArgument);
  ASSERT_EQ(undo_.chain.BeginGroup(100, 0, 5), kOk);
  ASSERT_EQ(undo_.chain.AddItem(12, 7, 0, 0), kOk);
  EXPECT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kUnderDevelopment);
  EXPECT_EQ(undo_.calls, (Calls{"bind 404", "bind 100"}));
}

TEST_F(UndoWalkTest, FailedUndosAreReportedAndTheRestIsUndone) {
  undo_.row_undo_code = kFailed;
  testing::TraceCapture trace;
  EXPECT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kStatementRevertIncomplete);
  EXPECT_EQ(undo_.chain.current_group_link(), 0);
  int logged = 0;
  for (const auto& line : trace.Lines()) logged += line.code == CCommonMemObject::kUndoItemFailed ? 1 : 0;
  EXPECT_EQ(logged, 4);
  EXPECT_EQ(std::count(undo_.calls.begin(), undo_.calls.end(), "row 10 1 step 1"), 1);
}

TEST_F(UndoWalkTest, AStatementsItemsRunOnAcrossChunks) {
  CUndoChain& chain = undo_.chain;
  chain.Clear();
  constexpr int kRows = 9000;  // more than two 64 KiB chunks hold
  ASSERT_EQ(chain.BeginGroup(100, 0, 1), kOk);
  for (int r = 1; r <= kRows; ++r) ASSERT_EQ(chain.AddItem(r, 1, 0, 0), kOk);
  ASSERT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kOk);
  std::vector<std::string> rows;
  for (const std::string& call : undo_.calls) {
    if (call.rfind("row ", 0) == 0) rows.push_back(call);
  }
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(rows.front(), "row 1 1 step 1");
  EXPECT_EQ(rows.back(), "row " + std::to_string(kRows) + " 1 step 1");
}

TEST_F(UndoWalkTest, AChainWhoseGroupNamesItselfStopsInsteadOfLooping) {
  CUndoChain& chain = undo_.chain;
  chain.Clear();
  ASSERT_EQ(chain.BeginGroup(100, 0, 1), kOk);
  ASSERT_EQ(chain.AddItem(10, 1, 0, 0), kOk);
  std::vector<uint8_t> dump(chain.DumpSize());
  chain.DumpToMemory(dump.data());
  const int32_t link = chain.current_group_link();
  std::memcpy(dump.data() + kUndoFirstEntry + offsetof(UndoGroupEntry, PreviousGroup), &link, sizeof link);
  chain.Clear();
  chain.LoadFromMemory(dump.data(), dump.size());
  ASSERT_EQ(chain.current_group_link(), link);
  EXPECT_EQ(handler_.ExecuteUndoByUndoManager(context_, 0), kFailed);
  EXPECT_TRUE(undo_.calls.empty());
}

}  // namespace
}  // namespace trelun
