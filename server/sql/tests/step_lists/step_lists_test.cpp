// Step lists of write statements: their order per statement class, which
// rows and indexes get steps, the walk of a list, and a list read again
// from a copy of the statement's buffer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::FakeRecordHeads;
using testing::FakeTables;
using testing::RecordingDataFile;
using testing::TestStatement;

// (step kind, index id or 0) in list order.
using Steps = std::vector<std::pair<int, uint32_t>>;

// Walks a node's list through the cursor, which reports the end as kOk with a null step. The index
// id is read for kinds 6 to 9 only, and 0 stands for it elsewhere. The step is reset each round,
// so a Next that fails without setting it ends the loop as well.
Steps StepsOf(CExecuteContext& context, uint8_t* node) {
  Steps steps;
  StepListCursor cursor(context, node);
  for (;;) {
    StepRecord* step = nullptr;
    EXPECT_EQ(cursor.Next(&step), kOk);
    if (step == nullptr) break;
    const bool index = step->kind >= 6 && step->kind <= 9;
    steps.emplace_back(step->kind, index ? step->index_id() : 0);
  }
  return steps;
}

class StepListTest : public ::testing::Test {
 protected:
  // Joins the statement, the fakes and the context by raw pointers, so the statement must outlive
  // their use. Call it before PrepareStatement and again for each new statement. The context
  // refers to services_ by address, so a service exchanged afterwards still takes effect.
  void Wire(TestStatement& statement) {
    heads_ = std::make_unique<FakeRecordHeads>(statement);
    services_.record_heads = heads_.get();
    services_.tables = &tables_;
    tables_.data_file = &data_file_;
    data_file_.statement = &statement;
    context_ = statement.Context(&services_);
    data_file_.context = &context_;
  }

  FakeTables tables_;
  RecordingDataFile data_file_;
  std::unique_ptr<FakeRecordHeads> heads_;
  TableKindServices services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
};

TEST_F(StepListTest, InsertGivesRowsThenIndexesRowsOuter) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
  // For an insert this field holds the number of rows, so it has to match the record heads added
  // below.
  statement.head()->flush_target_or_records = 3;
  uint8_t* node = statement.AddTableNode();
  for (int i = 0; i < 3; ++i) statement.AddRecordHead(node, RecordHeadKind::kInsert, 0);
  tables_.AddIndex(11, 1);
  tables_.AddIndex(12, 2);
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  // Three rows and two indexes give 3 + 3 * 2 = 9 steps: all row steps first, then for each row
  // every index in turn.
  EXPECT_EQ(StepsOf(context_, node),
            (Steps{{3, 0}, {3, 0}, {3, 0}, {6, 11}, {6, 12}, {6, 11}, {6, 12}, {6, 11}, {6, 12}}));
  // Rows 2 and 3 of the index steps name rows 2 and 3.
  StepListCursor cursor(context_, node);
  std::vector<uint32_t> heads;
  for (StepRecord* step = nullptr; cursor.Next(&step) == kOk && step != nullptr;) heads.push_back(step->record_head);
  const std::vector<uint32_t>& rows = statement.Rows(node);
  EXPECT_EQ(heads, (std::vector<uint32_t>{rows[0], rows[1], rows[2], rows[0], rows[0], rows[1], rows[1], rows[2],
                                          rows[2]}));
  // The rows are placed by one call for all three, not one call per row.
  EXPECT_EQ(data_file_.calls, (std::vector<std::string>{"place 3", "modified"}));
  EXPECT_EQ(tables_.modified_indexes, (std::vector<int32_t>{11, 12}));
}

TEST_F(StepListTest, UpdateStepsOnlyForIndexesWithChangedKeys) {
  // Index 11 is on column 1 and index 12 on column 2, so a change to column 3 touches neither. A
  // moved row needs steps for both indexes whatever changed, because their entries refer to its
  // old place. Steps of kind 9 for all affected indexes come before those of kind 8.
  struct Case {
    const char* what;
    std::vector<uint8_t> changed;
    uint64_t moved_to;
    uint8_t node_flags;
    Steps steps;
  } cases[] = {
      {"column outside every index", {3}, 0, 0, {{5, 0}}},
      {"indexed column", {2}, 0, 0, {{5, 0}, {9, 12}, {8, 12}}},
      {"moved row", {3}, 77, 0, {{5, 0}, {9, 11}, {9, 12}, {8, 11}, {8, 12}}},
      // A trigger may have set any column: every index is asked.
      {"values set by a trigger", {3}, 0, kNodeValuesSetByTriggers, {{5, 0}, {9, 11}, {9, 12}, {8, 11}, {8, 12}}},
  };
  tables_.AddIndex(11, 1);
  tables_.AddIndex(12, 2);
  for (const Case& c : cases) {
    TestStatement statement(static_cast<uint8_t>(StatementClass::kUpdate));
    uint8_t* node = statement.AddTableNode();
    statement.AddRecordHead(node, RecordHeadKind::kUpdate, 5, c.moved_to);
    AsTableNode(node)->node_flags = c.node_flags;
    tables_.changed_columns = c.changed;
    // The fakes belong to the fixture and live through all cases, so recorded calls are cleared
    // here, or the next comparison would see those of the case before.
    data_file_.calls.clear();
    Wire(statement);
    ASSERT_EQ(handler_.PrepareStatement(context_), kOk) << c.what;
    EXPECT_EQ(StepsOf(context_, node), c.steps) << c.what;
    EXPECT_EQ(data_file_.calls, (std::vector<std::string>{"rewrite 5", "modified"})) << c.what;
    // The row step carries the new place of a moved row, 77 in that case, and 0 when the row stays
    // where it was.
    StepRecord* first = StepAt(context_, AsTableNode(node)->first_step);
    EXPECT_EQ(first->replacement(), c.moved_to) << c.what;
  }
}

TEST_F(StepListTest, GeneratedKeyColumnCountsAsChanged) {
  tables_.AddIndex(11, 4);
  // Column numbers start at 1, so entry 3 is column 4, the key of index 11. Only column 1 is
  // reported as changed, yet the index gets its steps because a generated value may depend on
  // other columns.
  tables_.object().m_pFieldInfo[3].m_bExpression = 1;
  TestStatement statement(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* node = statement.AddTableNode();
  statement.AddRecordHead(node, RecordHeadKind::kUpdate, 5);
  tables_.changed_columns = {1};
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  EXPECT_EQ(StepsOf(context_, node), (Steps{{5, 0}, {9, 11}, {8, 11}}));
}

TEST_F(StepListTest, DeleteOnAGraphRelationUnlinksFirst) {
  FakeTables relation(ObjectKind::GraphRelation);
  relation.AddIndex(21, 1);
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* node = statement.AddTableNode();
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 8);
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 9);
  Wire(statement);
  // Wire has just set the plain table, so the graph relation must be put in its place after that
  // call, together with its data file.
  services_.tables = &relation;
  relation.data_file = &data_file_;
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  // The unlink step comes directly before the delete of the same row, row by row, and not as a
  // block for all rows. The index steps follow once all rows are done.
  EXPECT_EQ(StepsOf(context_, node), (Steps{{14, 0}, {4, 0}, {14, 0}, {4, 0}, {7, 21}, {7, 21}}));
}

TEST_F(StepListTest, HeadsThatAreNotLiveGiveNoStep) {
  tables_.AddIndex(11, 1);
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* node = statement.AddTableNode();
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 8)->flags = kRecordHeadSkipped;
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 0);          // no row
  statement.AddRecordHead(node, RecordHeadKind::kReadOnly, 9);        // read only
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 10);
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  // Only the head with row 10 remains, with its row step and its step for index 11. A row id of 0
  // rules out a delete but not an insert, whose heads start with 0 and still get steps.
  EXPECT_EQ(StepsOf(context_, node), (Steps{{4, 0}, {7, 11}}));
}

TEST_F(StepListTest, EveryTableNodeOfAChainGetsItsSteps) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* first = statement.AddTableNode();
  uint8_t* second = statement.AddTableNode();
  statement.AddRecordHead(first, RecordHeadKind::kDelete, 1);
  statement.AddRecordHead(second, RecordHeadKind::kDelete, 2);
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  // Each table node is bound once, in chain order, and keeps a list of its own, so the steps of
  // one table do not appear under the other.
  EXPECT_EQ(tables_.bound, (std::vector<uint8_t*>{first, second}));
  EXPECT_EQ(StepsOf(context_, first), (Steps{{4, 0}}));
  EXPECT_EQ(StepsOf(context_, second), (Steps{{4, 0}}));
}

TEST_F(StepListTest, ClassesAndKindsWithoutABuilder) {
  TestStatement statement(8);
  uint8_t* node = statement.AddTableNode();
  Wire(statement);
  EXPECT_EQ(handler_.PrepareStatement(context_), kInvalidCommandType);
  // Row steps and index steps have separate builders, and each refuses the other's kinds. The
  // second call passes a null index and still gets the kind error, so the kind has to be checked
  // before the index is used.
  EXPECT_EQ(AddRowSteps(context_, node, StepKind::kInsertIndex), kInvalidStepType);
  EXPECT_EQ(AddIndexSteps(context_, node, StepKind::kUpdateRow, nullptr), kInvalidStepType);
  // A table without a data file.
  statement.head()->statement_class = static_cast<uint8_t>(StatementClass::kDelete);
  // Cleared after Wire, which sets it. The class is now one that has a builder, so the refusal
  // comes from the missing data file and not from the class.
  tables_.data_file = nullptr;
  EXPECT_EQ(handler_.PrepareStatement(context_), kNullArgument);
}

TEST_F(StepListTest, SelectOnlyRecordsTheArenaLengths) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kSelect));
  Wire(statement);
  // Zeroed so that the match below can only come from PrepareStatement. A select writes no rows,
  // yet its length has to be recorded for the buffer to be copied and attached later.
  statement.head()->total_length = 0;
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  EXPECT_EQ(statement.head()->total_length, statement.arena().GetSerializedSize());
  EXPECT_TRUE(data_file_.calls.empty());
}

TEST_F(StepListTest, ACopyAttachedThroughItsLengthsWalksTheSameSteps) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
  statement.head()->flush_target_or_records = 2;
  uint8_t* node = statement.AddTableNode();
  statement.AddRecordHead(node, RecordHeadKind::kInsert, 0);
  statement.AddRecordHead(node, RecordHeadKind::kInsert, 0);
  tables_.AddIndex(11, 1);
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  const Steps steps = StepsOf(context_, node);

  // Taken after PrepareStatement, because the lengths in the head that the attach relies on are
  // recorded there. The vector must outlive the attached arena and the head pointer, which both
  // refer to its bytes.
  std::vector<uint8_t> copy = statement.Serialized();
  ASSERT_EQ(copy.size(), statement.head()->total_length);
  CServiceBson attached;
  ASSERT_EQ(attached.AttachRequestBuffer(0, copy.data(), static_cast<uint32_t>(copy.size())), kOk);
  // Only the arena and the head are set: walking a finished list needs none of the services that
  // built it.
  CExecuteContext there;
  there.arena = &attached;
  there.statement_head = reinterpret_cast<const StatementHeadRecord*>(copy.data());
  uint8_t* copied_node = FirstRecord(there);
  ASSERT_NE(copied_node, nullptr);
  // Equal lists show that steps are linked by offsets within the buffer; a pointer would still
  // lead into the original statement.
  EXPECT_EQ(StepsOf(there, copied_node), steps);
  // The steps name the same rows there.
  StepListCursor cursor(there, copied_node);
  for (StepRecord* step = nullptr; cursor.Next(&step) == kOk && step != nullptr;) {
    const RecordHeadRecord* head = RecordHeadAt(there, step->record_head);
    ASSERT_NE(head, nullptr);
    const uint64_t data_id = head->data_id;  // a packed field: read, not bound
    // The heads were added with row id 0, so ids from 1000 up show that the places given during
    // preparation travelled with the copy.
    EXPECT_GE(data_id, 1000u);
  }
}

TEST_F(StepListTest, AWalkStopsAtAChainLongerThanItsCount) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* node = statement.AddTableNode();
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 1);
  statement.AddRecordHead(node, RecordHeadKind::kDelete, 2);
  Wire(statement);
  ASSERT_EQ(handler_.PrepareStatement(context_), kOk);
  // Two deleted rows without an index make two steps; lowering the count to 1 leaves a chain
  // longer than it claims.
  AsTableNode(node)->step_count = 1;
  StepListCursor cursor(context_, node);
  StepRecord* step = nullptr;
  // The very first call refuses, before any step of the inconsistent list is carried out. The
  // count is thus a bound that also ends a walk over a damaged or circular chain.
  EXPECT_EQ(cursor.Next(&step), kBadArgument);
}

}  // namespace
}  // namespace trelun
