// The row triggers of a write statement's collected rows: which triggers run
// for which rows with which NEW and OLD values, what NEW values set by a
// BEFORE trigger do to the row (its saved values, its record length), and
// what ends the walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/row_rules.h"
#include "server/sql/statement_rows/saved_value_loader.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/statement_rows/target_rows.h"
#include "server/storage/tests/support/int_text_record.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::FakeRecordHeads;
using testing::FakeTables;
using testing::TestStatement;

// None and Null both print as NULL, so the text can't tell a column without a value from one set
// to NULL. SavedRow adds the linked marks for that reason.
std::string CellString(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::None:
    case ValueType::Null:
      return "NULL";
    case ValueType::Int:
      return std::to_string(cell.Int());
    case ValueType::Bigint:
      return std::to_string(cell.Bigint());
    default:
      return "'" + std::string(cell.Text(), cell.length) + "'";
  }
}

// Both cells are read without a null check, so the walk must hand over two cells even for a side
// that has no row: OLD of an insert, NEW of a delete.
std::string RowString(const ValueCell* cells) { return "(" + CellString(cells[0]) + "," + CellString(cells[1]) + ")"; }

// What a trigger's program does with the row: its code, and *changed.
using TriggerBody = std::function<int32_t(ValueCell* new_row, const ValueCell* old_row, bool* changed)>;

// Writes down the calls in the order they come and then runs the body registered for that trigger
// record, found by its address.
class FakeTriggerRunner final : public IRowTriggerRunner {
 public:
  int32_t RunTrigger(CExecuteContext&, const TriggerRecord& trigger, uint32_t slot_count, ValueCell* new_row,
                     const ValueCell* old_row, bool* changed) override {
    EXPECT_EQ(slot_count, 2u);
    // The text is made before the body runs, so it holds the NEW values the walk passed in. An
    // insert of 1 whose body adds 100 is logged as NEW(1,NULL).
    calls.push_back(std::string(trigger.m_sTriggerName) + " NEW" + RowString(new_row) + " OLD" + RowString(old_row));
    *changed = false;
    // A trigger without a body succeeds and reports no change, which is enough where a test asks
    // just whether it ran.
    const auto body = bodies.find(&trigger);
    return body == bodies.end() ? kOk : body->second(new_row, old_row, changed);
  }
  std::vector<std::string> calls;
  std::map<const TriggerRecord*, TriggerBody> bodies;
};

// The statement inputs as far as a trigger walk asks them: the CHECK
// evaluator (or none), and the UPDATE counts it reports.
class CheckInputs final : public IWriteStatementInputs {
 public:
  int32_t LockTables(CExecuteContext&, uint8_t*) override { return kOk; }
  // The three input calls answer with an error, as the rows are already collected when triggers
  // run and a walk has no need to collect them again.
  int32_t InsertInputs(CExecuteContext&, uint8_t*, InsertCollection*) override { return kUnderDevelopment; }
  int32_t TargetInputs(CExecuteContext&, uint8_t*, TargetCollection*) override { return kUnderDevelopment; }
  int32_t UpdateInputs(CExecuteContext&, uint8_t*, UpdateAssignments*) override { return kUnderDevelopment; }
  void SetLastInsertId(CExecuteContext&, uint64_t) override {}
  void SetUpdateCounts(CExecuteContext&, const UpdateCounts& reported) override { counts = reported; }
  ICheckEvaluator* RowChecks(CExecuteContext&) override { return checks; }
  ICheckEvaluator* checks = nullptr;
  // No test expects 99, so a walk that never reports its counts can't pass for one that does.
  UpdateCounts counts{99, 99};
};

// t(a INT NOT NULL, b VARCHAR(6) NULL) and its triggers, in list order.
class RowTriggersTest : public ::testing::Test {
 protected:
  RowTriggersTest() : tables_(ObjectKind::Table, 2) {
    ObjectInfo& t = tables_.object();
    t.m_pFieldInfo[0].m_nValueType = static_cast<uint8_t>(ValueType::Int);
    std::memcpy(t.m_pFieldInfo[0].m_sFieldName, "a", 1);
    t.m_pFieldInfo[1].m_nValueType = static_cast<uint8_t>(ValueType::Varchar);
    t.m_pFieldInfo[1].m_nLength = 6;
    // Column a gets no such mark. WhatEndsTheWalk needs that difference: NULL set into a must be
    // refused, while rows are inserted with b NULL.
    t.m_pFieldInfo[1].m_bNullable = 1;
    std::memcpy(t.m_pFieldInfo[1].m_sFieldName, "b", 1);
    build_.columns = ColumnsOfObject(t);
    build_.buffers = &buffers_;
    build_.pool = &pool_;
    services_.tables = &tables_;
    services_.triggers = &runner_;
  }
  // The records belong to triggers_, which is destroyed before tables_. Unlinking them first
  // leaves the table object no pointer to records that are gone.
  ~RowTriggersTest() override { tables_.object().m_pTriggers = nullptr; }

  // Appends at the tail, so the table's list has the order of the calls. The list must be intact:
  // after triggers_ is cleared, the head has to be set to null before the next call.
  TriggerRecord* AddTrigger(const char* name, uint8_t time, uint8_t event, TriggerBody body = nullptr) {
    TriggerRecord& t = triggers_.emplace_back();
    std::snprintf(t.m_sTriggerName, sizeof t.m_sTriggerName, "%s", name);
    t.m_nTriggerTime = time;
    t.m_nTriggerEvent = event;
    TriggerRecord** tail = &tables_.object().m_pTriggers;
    while (*tail != nullptr) tail = &(*tail)->m_pNext;
    *tail = &t;
    if (body) runner_.bodies[&t] = std::move(body);
    return &t;
  }

  // Must come before Inserted and Stored, which save values through context_. It replaces the
  // whole context, so slots, main object and row counts are set after it. The context keeps a
  // pointer to services_, so a service changed later is still seen.
  void Wire(TestStatement& statement) {
    heads_ = std::make_unique<FakeRecordHeads>(statement);
    services_.record_heads = heads_.get();
    context_ = statement.Context(&services_);
    context_.message_text = message_;
    context_.message_size = sizeof message_;
  }

  // An inserted row as the INSERT collected it.
  RecordHeadRecord* Inserted(TestStatement& statement, uint8_t* node, const ValueCell (&row)[2]) {
    RecordHeadRecord* head = statement.AddRecordHead(node, RecordHeadKind::kInsert, 0);
    CInsertRecordBuilder builder(build_);
    uint32_t length = 0;
    uint32_t saved = 0;
    // Length and saved values describe the same row: the length is that of the record these cells
    // would make. A BEFORE trigger that changes the row has to renew both.
    EXPECT_EQ(builder.RecordSizeOf(row, kHeadKindNone, &length), kOk);
    EXPECT_EQ(SaveRowValues(context_, row, 2, false, &saved), kOk);
    head->new_length = length;
    head->saved_values = saved;
    return head;
  }

  // A stored row `old` an UPDATE (with `assigned` the SET values, absent
  // slots None) or a DELETE collected.
  RecordHeadRecord* Stored(TestStatement& statement, uint8_t* node, RecordHeadKind kind, uint64_t id,
                           const ValueCell (&old)[2], const ValueCell (&assigned)[2] = {}) {
    // The old row is kept as a built record in the statement's arena, named by handle and length,
    // so the walk has to decode it to get the OLD values. A delete gets no saved values and no new
    // length.
    RecordHeadRecord* head = statement.AddRecordHead(node, kind, id);
    const std::string image = testing::BuiltRecord(build_, old);
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(statement.arena().AllocStringSpace(static_cast<uint32_t>(image.size()), handle, place), kOk);
    std::memcpy(place, image.data(), image.size());
    head->old_image = handle;
    head->old_length = static_cast<uint32_t>(image.size());
    if (kind == RecordHeadKind::kUpdate) {
      // None means the SET list does not name the column, which differs from assigning NULL. With
      // {None, 'upd'} just b is saved and a has to come from the old image.
      const bool changed[2] = {assigned[0].type != ValueType::None, assigned[1].type != ValueType::None};
      uint32_t saved = 0;
      EXPECT_EQ(SaveChangedValues(context_, assigned, changed, 2, false, &saved), kOk);
      head->saved_values = saved;
      head->new_length = head->old_length;
    }
    return head;
  }

  // Runs the BEFORE triggers of an UPDATE that counted `affected` rows:
  // the counts they report.
  UpdateCounts RunBeforeTriggersOfUpdate(uint32_t affected) {
    CheckInputs inputs;
    services_.write_inputs = &inputs;
    context_.affected_rows = affected;
    EXPECT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), kOk) << message_;
    // The inputs live on this call's stack, so the service pointer must not outlast the call.
    services_.write_inputs = nullptr;
    return inputs.counts;
  }

  // The row's saved values over its old image (none for an insert).
  std::string SavedRow(const RecordHeadRecord& head) {
    ValueCell cells[2];
    bool linked[2] = {};
    const bool update = head.kind == static_cast<uint8_t>(RecordHeadKind::kUpdate);
    // An update may have saved a part of the columns, so it asks which ones were linked. An insert
    // saves them all and passes no array.
    EXPECT_EQ(LoadRowValues(context_, head.saved_values, cells, 2, false, update ? linked : nullptr), kOk);
    return RowString(cells) + (update ? (linked[0] && linked[1] ? " every column" : " some columns") : "");
  }

  FakeTables tables_;
  testing::HeapRecordBuffers buffers_;
  CTrelunBufferPool pool_;
  RecordBuildContext build_;
  // A deque keeps its elements in place when it grows at the end. The table's list and the
  // runner's map hold addresses of these records, which a growing vector would move.
  std::deque<TriggerRecord> triggers_;
  FakeTriggerRunner runner_;
  std::unique_ptr<FakeRecordHeads> heads_;
  TableKindServices services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
  char message_[128] = {};
};

// Sets the cell and the changed mark together, as the mark is how a body tells the walk that NEW
// was touched.
int32_t SetNewA(ValueCell* new_row, int32_t a, bool* changed) {
  new_row[0] = IntCell(a);
  *changed = true;
  return kOk;
}

// Four triggers stand on the table, and each walk may run just the one whose time and event both
// fit: "bi" before, "ai" after.
TEST_F(RowTriggersTest, ABeforeInsertTriggerSetsTheValuesAndLengthTheRowIsWrittenWith) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
  uint8_t* node = statement.AddTableNode();
  Wire(statement);
  AddTrigger("bi", kTriggerBefore, kTriggerOnInsert, [](ValueCell* n, const ValueCell*, bool* changed) {
    // Six characters, the most that b VARCHAR(6) takes. The rows start with NULL and 'x', so the
    // record length has to change too.
    n[1] = testing::TextCell("longer");
    return SetNewA(n, n[0].Int() + 100, changed);
  });
  AddTrigger("ai", kTriggerAfter, kTriggerOnInsert, [](ValueCell* n, const ValueCell*, bool* changed) {
    return SetNewA(n, -1, changed);
  });
  AddTrigger("bu", kTriggerBefore, kTriggerOnUpdate);
  AddTrigger("bd", kTriggerBefore, kTriggerOnDelete);
  RecordHeadRecord* first = Inserted(statement, node, {IntCell(1), NullCell()});
  RecordHeadRecord* second = Inserted(statement, node, {IntCell(2), testing::TextCell("x")});

  ASSERT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), kOk) << message_;
  EXPECT_EQ(runner_.calls, (std::vector<std::string>{"bi NEW(1,NULL) OLD(NULL,NULL)", "bi NEW(2,'x') OLD(NULL,NULL)"}));
  // The body adds 100 to the collected value: 1 becomes 101 and 2 becomes 102. The expected length
  // comes from building such a record afresh, not from the walk's own sum.
  for (auto [head, a] : {std::pair{first, 101}, std::pair{second, 102}}) {
    EXPECT_EQ(SavedRow(*head), "(" + std::to_string(a) + ",'longer')");
    const ValueCell written[2] = {IntCell(a), testing::TextCell("longer")};
    EXPECT_EQ(head->new_length, testing::BuiltRecord(build_, written).size());
  }

  // An AFTER trigger sees the row as written; what it sets is not written.
  runner_.calls.clear();
  // The handle is compared as well as the values: an equal handle shows that the AFTER walk saved
  // no second set, even though "ai" set -1 and reported a change.
  const uint32_t saved = first->saved_values;
  ASSERT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerAfter), kOk);
  EXPECT_EQ(runner_.calls,
            (std::vector<std::string>{"ai NEW(101,'longer') OLD(NULL,NULL)", "ai NEW(102,'longer') OLD(NULL,NULL)"}));
  EXPECT_EQ(first->saved_values, saved);
  EXPECT_EQ(SavedRow(*first), "(101,'longer')");
}

TEST_F(RowTriggersTest, AnUpdatedRowMeetsItsTriggersWithOldAndNewAndEveryColumnIsWrittenWhenOneIsSet) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* node = statement.AddTableNode();
  Wire(statement);
  AddTrigger("bu", kTriggerBefore, kTriggerOnUpdate, [](ValueCell* n, const ValueCell* o, bool* changed) {
    // Returning without the changed mark leaves row 12 with the values its SET list saved, under
    // the same handle.
    if (o[0].Int() == 3) return kOk;  // leaves this row alone
    return SetNewA(n, o[0].Int() * 10, changed);
  });
  RecordHeadRecord* set = Stored(statement, node, RecordHeadKind::kUpdate, 11, {IntCell(1), testing::TextCell("old")},
                                 {ValueCell{}, testing::TextCell("upd")});
  RecordHeadRecord* kept = Stored(statement, node, RecordHeadKind::kUpdate, 12, {IntCell(3), testing::TextCell("old")},
                                  {ValueCell{}, testing::TextCell("upd")});
  // Matched, but its SET left it as it was: the trigger's value changes it.
  RecordHeadRecord* matched = Stored(statement, node, RecordHeadKind::kUpdate, 13,
                                     {IntCell(2), testing::TextCell("same")}, {ValueCell{}, testing::TextCell("same")});
  // Marked by hand as the collection leaves a row whose SET changed nothing. The walk must still
  // run the trigger for it and take the marks off once the trigger changes it.
  matched->flags = kRecordHeadSkipped | kRecordHeadUnchanged;
  const uint32_t kept_values = kept->saved_values;

  // Two rows come in as changed, 11 and 12. The trigger turns a of row 13 from 2 into 20, so the
  // changed count goes from 2 to 3.
  const UpdateCounts counts = RunBeforeTriggersOfUpdate(2);
  // The row the trigger changed is changed: "Rows matched: 3  Changed: 3".
  EXPECT_EQ(counts.matched, 3u);
  EXPECT_EQ(counts.changed, 3u);
  EXPECT_EQ(context_.affected_rows, 3u);
  // NEW shows a although the SET list saved b alone: the walk fills the unassigned column from the
  // old image.
  EXPECT_EQ(runner_.calls, (std::vector<std::string>{"bu NEW(1,'upd') OLD(1,'old')", "bu NEW(3,'upd') OLD(3,'old')",
                                                     "bu NEW(2,'same') OLD(2,'same')"}));
  EXPECT_EQ(SavedRow(*set), "(10,'upd') every column");
  EXPECT_EQ(kept->saved_values, kept_values);
  // NULL here is a column with no saved value, not a NULL to be written: a keeps its stored 3.
  EXPECT_EQ(SavedRow(*kept), "(NULL,'upd') some columns");
  EXPECT_EQ(SavedRow(*matched), "(20,'same') every column");
  EXPECT_EQ(matched->flags & (kRecordHeadSkipped | kRecordHeadUnchanged), 0);
  // The new length is that of the record the step rebuilds.
  CRecordBuilder builder(build_);
  // The kept row is left out, as the trigger gave it no new length. For the other two both columns
  // are linked, so the rebuilt record takes none of its values from the old one.
  for (RecordHeadRecord* head : {set, matched}) {
    ValueCell cells[2];
    bool linked[2] = {};
    ASSERT_EQ(LoadRowValues(context_, head->saved_values, cells, 2, false, linked), kOk);
    const RecordView old{ArenaItemSized(context_, head->old_image, head->old_length), head->old_length};
    RecordDescriptor out;
    // Copied before the build, which is handed the head itself, so the comparison is with the
    // length the walk left.
    const uint32_t expected = head->new_length;
    ASSERT_EQ(builder.BuildUpdatedRecord(*head, cells, linked, old, out), kOk);
    EXPECT_EQ(out.length, expected);
  }
  // Its index steps are no longer those of the SET list alone.
  EXPECT_NE(AsTableNode(node)->node_flags & kNodeValuesSetByTriggers, 0);
}

// A row a BEFORE trigger sets back to its old values is matched only, as
// MySQL compares the row the triggers left with the old one; a change of
// letter case is still a change.
TEST_F(RowTriggersTest, ARowABeforeTriggerSetsBackToItsOldValuesIsMatchedOnly) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* node = statement.AddTableNode();
  Wire(statement);
  AddTrigger("bu", kTriggerBefore, kTriggerOnUpdate, [](ValueCell* n, const ValueCell* o, bool* changed) {
    // Row 13 gets 'OLD' where 'old' was stored, which a comparison blind to letter case would take
    // for equal. The other rows get their stored b back. All of them report a change, so that mark
    // alone can't decide the counts.
    n[1] = o[0].Int() == 3 ? testing::TextCell("OLD") : o[1];
    *changed = true;
    return kOk;
  });
  struct RowCase {
    const char* what;
    RecordHeadRecord* head;
    bool matched_only;
  };
  // Made ahead of the table because its marks must be set before the walk. It therefore comes
  // first in the node's list, though its case stands last.
  RecordHeadRecord* unchanged = Stored(statement, node, RecordHeadKind::kUpdate, 14,
                                       {IntCell(4), testing::TextCell("same")}, {ValueCell{}, testing::TextCell("same")});
  unchanged->flags = kRecordHeadSkipped | kRecordHeadUnchanged;
  const RowCase rows[] = {
      {"set back", Stored(statement, node, RecordHeadKind::kUpdate, 11, {IntCell(1), testing::TextCell("old")},
                          {ValueCell{}, testing::TextCell("upd")}),
       true},
      {"another column still changed",
       Stored(statement, node, RecordHeadKind::kUpdate, 12, {IntCell(2), testing::TextCell("old")},
              {IntCell(20), testing::TextCell("upd")}),
       false},
      {"letter case", Stored(statement, node, RecordHeadKind::kUpdate, 13, {IntCell(3), testing::TextCell("old")},
                             {ValueCell{}, testing::TextCell("upd")}),
       false},
      {"matched without a change before", unchanged, true},
  };
  // Rows 11, 12 and 13 come in as changed. Row 11 falls back to its old values and leaves the
  // count, 3 - 1 = 2; row 12 still has a changed from 2 to 20, and row 14 was never counted.
  const UpdateCounts counts = RunBeforeTriggersOfUpdate(3);
  EXPECT_EQ(counts.matched, 4u);
  EXPECT_EQ(counts.changed, 2u);
  EXPECT_EQ(context_.affected_rows, 2u);
  for (const RowCase& row : rows) {
    SCOPED_TRACE(row.what);
    const uint8_t marks = row.head->flags & (kRecordHeadSkipped | kRecordHeadUnchanged);
    EXPECT_EQ(marks, row.matched_only ? (kRecordHeadSkipped | kRecordHeadUnchanged) : 0);
  }
}

TEST_F(RowTriggersTest, ADeletedRowShowsItsOldValuesAndNewValuesSetForItChangeNothing) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* node = statement.AddTableNode();
  Wire(statement);
  AddTrigger("bd", kTriggerBefore, kTriggerOnDelete,
             [](ValueCell* n, const ValueCell*, bool* changed) { return SetNewA(n, 99, changed); });
  RecordHeadRecord* head =
      Stored(statement, node, RecordHeadKind::kDelete, 21, {IntCell(7), testing::TextCell("gone")});
  // A copy of the whole head, compared byte by byte after the walk, so that a change to its
  // lengths, handles or flags would show, not just one to its values.
  const RecordHeadRecord before = *head;
  ASSERT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), kOk);
  EXPECT_EQ(runner_.calls, (std::vector<std::string>{"bd NEW(NULL,NULL) OLD(7,'gone')"}));
  EXPECT_EQ(std::memcmp(head, &before, sizeof before), 0);
  // The node isn't marked as having values set by triggers either, though the body reported a
  // change.
  EXPECT_EQ(AsTableNode(node)->node_flags, 0);
}

// A trigger's failure, a value its column cannot take, and the statements
// and tables the walk refuses or passes over.
TEST_F(RowTriggersTest, WhatEndsTheWalk) {
  struct Case {
    const char* name;
    uint8_t statement_class;
    TriggerBody body;
    bool runner;
    int32_t expected;
    size_t calls;  // trigger runs
  };
  const Case cases[] = {
      {"the second row's trigger fails", static_cast<uint8_t>(StatementClass::kInsert),
       [](ValueCell* n, const ValueCell*, bool*) { return n[0].Int() == 2 ? kOutOfMemory : kOk; }, true, kOutOfMemory,
       2},
      {"NULL set into a NOT NULL column", static_cast<uint8_t>(StatementClass::kInsert),
       [](ValueCell* n, const ValueCell*, bool* changed) {
         // The trigger itself succeeds. The error comes from checking its NEW values against the
         // column, before the next row's trigger is run.
         n[0] = NullCell();
         *changed = true;
         return kOk;
       },
       true, kInsertNotNullFieldIsNull, 1},
      {"a text too long for its column", static_cast<uint8_t>(StatementClass::kInsert),
       [](ValueCell* n, const ValueCell*, bool* changed) {
         // Twelve characters for a column of six: the value is refused, not cut to fit.
         n[1] = testing::TextCell("far too long");
         *changed = true;
         return kOk;
       },
       true, kDataTooLongForColumn, 1},
      {"no program runs triggers yet", static_cast<uint8_t>(StatementClass::kInsert), nullptr, false,
       kUnderDevelopment, 0},
      {"a class without row changes", static_cast<uint8_t>(StatementClass::kSelect), nullptr, true, kBadArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the deque destroys the records, so the table's list and the bodies keyed by their
    // addresses go with it. A new record could otherwise get an old address and find the body of
    // an earlier case.
    triggers_.clear();
    tables_.object().m_pTriggers = nullptr;
    runner_.calls.clear();
    runner_.bodies.clear();
    // The trigger is still on the table when the runner is missing, so the walk must report that
    // it can't run it and not pass over it.
    services_.triggers = c.runner ? &runner_ : nullptr;
    TestStatement statement(c.statement_class);
    uint8_t* node = statement.AddTableNode();
    Wire(statement);
    AddTrigger("bi", kTriggerBefore, kTriggerOnInsert, c.body);
    Inserted(statement, node, {IntCell(1), NullCell()});
    Inserted(statement, node, {IntCell(2), NullCell()});
    Inserted(statement, node, {IntCell(3), NullCell()});
    EXPECT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), c.expected);
    EXPECT_EQ(runner_.calls.size(), c.calls);
  }
}

// CHECK (a <= 100) over a row's cells: unknown for NULL.
class AtMostHundred final : public ICheckEvaluator {
 public:
  int32_t Evaluate(CExecuteContext&, const CheckConstraintInfo&, const RowSource& row,
                   CheckVerdict* verdict) override {
    // The cast below holds for value cells alone. The walk checks the NEW cells themselves, with
    // no record built from them first.
    EXPECT_EQ(row.kind, RowSourceKind::kValueCells);
    const ValueCell& a = static_cast<const ValueCell*>(row.data)[0];
    // Counted so that the cases can tell a check that passed from one that was never made.
    ++evaluated;
    *verdict = a.Is(ValueType::Null) ? CheckVerdict::kUnknown : a.Int() <= 100 ? CheckVerdict::kTrue : CheckVerdict::kFalse;
    return kOk;
  }
  int evaluated = 0;
};

// The row a BEFORE trigger leaves is the row written: it meets the table's
// CHECK constraints again, inserted or updated; a row the trigger leaves
// alone was checked when it was collected.
TEST_F(RowTriggersTest, ARowABeforeTriggerChangedMeetsTheTableChecksAgain) {
  // The constraint is a local that the fixture's table points to, so it is unlinked again at the
  // end of the test.
  CheckConstraintInfo check{};
  std::snprintf(check.m_sCheckName, sizeof check.m_sCheckName, "%s", "a_small");
  tables_.object().m_pChecks = &check;
  AtMostHundred evaluator;
  CheckInputs inputs;
  struct Case {
    const char* name;
    RecordHeadKind kind;
    int32_t set_a;  // 0: the trigger changes nothing
    bool evaluator;
    int32_t expected;
    int evaluations;
  };
  // The limit itself passes and the next number fails: 100 <= 100 holds, 101 <= 100 does not. With
  // nothing set the evaluator isn't asked, and a changed row with no evaluator is an error, not a
  // row that passes unchecked.
  const Case cases[] = {
      {"insert, set within the check", RecordHeadKind::kInsert, 100, true, kOk, 1},
      {"insert, set past the check", RecordHeadKind::kInsert, 101, true, kCheckConstraintViolated, 1},
      {"update, set past the check", RecordHeadKind::kUpdate, 500, true, kCheckConstraintViolated, 1},
      {"update, set within the check", RecordHeadKind::kUpdate, 7, true, kOk, 1},
      {"insert, nothing set", RecordHeadKind::kInsert, 0, true, kOk, 0},
      {"insert, set, no evaluator", RecordHeadKind::kInsert, 50, false, kNullArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    triggers_.clear();
    tables_.object().m_pTriggers = nullptr;
    runner_.bodies.clear();
    evaluator.evaluated = 0;
    inputs.checks = c.evaluator ? &evaluator : nullptr;
    const bool insert = c.kind == RecordHeadKind::kInsert;
    TestStatement statement(static_cast<uint8_t>(insert ? StatementClass::kInsert : StatementClass::kUpdate));
    uint8_t* node = statement.AddTableNode();
    Wire(statement);
    services_.write_inputs = &inputs;
    // The buffer is shared by the cases. Emptied here, it can hold the constraint's name just if
    // this case's walk wrote it.
    message_[0] = '\0';
    AddTrigger("b", kTriggerBefore, insert ? kTriggerOnInsert : kTriggerOnUpdate,
               [&c](ValueCell* n, const ValueCell*, bool* changed) {
                 // With 0 the body returns before it touches the changed mark, so the row counts
                 // as left alone and not as one with a set to 0.
                 return c.set_a == 0 ? kOk : SetNewA(n, c.set_a, changed);
               });
    if (insert) {
      Inserted(statement, node, {IntCell(1), NullCell()});
    } else {
      Stored(statement, node, RecordHeadKind::kUpdate, 31, {IntCell(1), testing::TextCell("old")},
             {ValueCell{}, testing::TextCell("upd")});
    }
    EXPECT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), c.expected);
    EXPECT_EQ(evaluator.evaluated, c.evaluations);
    if (c.expected == kCheckConstraintViolated) {
      EXPECT_STREQ(message_, "a_small");
    }
  }
  // The inputs and the constraint end with this test while the fixture lives on, so both pointers
  // are taken back.
  services_.write_inputs = nullptr;
  tables_.object().m_pChecks = nullptr;
}

TEST_F(RowTriggersTest, AStatementWhoseTablesHaveNoTriggersOfTheTimingEndsAtOnce) {
  AddTrigger("ai", kTriggerAfter, kTriggerOnInsert);
  ObjectInfo* slots[2] = {nullptr, &tables_.object()};
  // The second round has neither node nor record and still succeeds, so the walk must look for
  // triggers of the timing before it asks for a first record.
  for (const bool with_record : {true, false}) {
    SCOPED_TRACE(with_record);
    TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
    Wire(statement);
    if (with_record) Inserted(statement, statement.AddTableNode(), {IntCell(1), NullCell()});
    // Set after Wire, which replaces the context. The walk can find the table's trigger list
    // through these objects without binding the table.
    context_.slot_objects = slots;
    context_.table_slot_count = 2;
    context_.main_object = &tables_.object();
    tables_.bound.clear();
    EXPECT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerBefore), kOk);
    // No table was bound: the answer comes before the cost of opening one.
    EXPECT_TRUE(tables_.bound.empty());
    EXPECT_TRUE(runner_.calls.empty());
  }
  // With a trigger of the timing, a statement without a first record is refused.
  TestStatement empty(static_cast<uint8_t>(StatementClass::kInsert));
  Wire(empty);
  context_.slot_objects = slots;
  context_.table_slot_count = 2;
  // The table does have an AFTER trigger, so the walk goes on to the first record and fails for
  // want of one, where the BEFORE walk on an equally empty statement returned kOk.
  EXPECT_EQ(handler_.ExecuteRowTriggers(context_, kTriggerAfter), kNullArgument);
}

}  // namespace
}  // namespace trelun
