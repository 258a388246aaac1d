// What UPDATE and DELETE take from their bound statement: the SET list of
// each target table evaluated over the row's previous version, the WHERE
// evaluated again over a changed row's latest image, and the rows the row
// query found, as each target table's data ids in the query's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/plan_records.h"
#include "core/session/update_delete_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/engine/host_query.h"
#include "server/sql/exec/engine/host_write_inputs.h"
#include "server/sql/statement_rows/saved_value_loader.h"
#include "server/sql/tests/binder/write_fixture.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

using testing::kTableStamp;
using testing::kTableStamp2;

// Rows that carry the select cells of a joined UPDATE's row query.
class CellRows final : public IRowIds {
 public:
  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextIds(const uint64_t** ids) override {
    *ids = nullptr;
    if (next_ >= ids_.size()) return kOk;
    *ids = ids_[next_].data();
    ++next_;
    return kOk;
  }
  const ValueCell* RowCells() const override { return next_ == 0 ? nullptr : cells_[next_ - 1].data(); }

  std::vector<std::vector<uint64_t>> ids_;
  std::vector<std::vector<ValueCell>> cells_;

 private:
  size_t next_ = 0;
};

// Rows of the row query: for each row, each table's data id is its table
// number times 100 plus the row's number; a table listed in `missing` has
// no row (an outer join's NULL row). With `cells`, row k carries cells[k].
class FakeQueries final : public IRowQueryRunner {
 public:
  int32_t RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                         DriverLimit* pending) override {
    ++runs;
    if (fail != kOk) return fail;
    const DocumentView view(context.arena);
    QueryBlock query{};
    JoinPlanHead head{};
    if (!view.Load(query_block, query) || !view.Load(PlanHeadOf(query), head)) return kBadArgument;
    std::vector<uint8_t> order;
    for (uint32_t handle = head.first_step; handle != 0;) {
      PlanTableRecord step{};
      if (!view.Load(handle, step)) return kBadArgument;
      order.push_back(step.table_number);
      handle = step.next;
    }
    ids_.Start(static_cast<uint8_t>(order.size()));
    cell_rows_ = CellRows{};
    for (uint64_t row : row_numbers) {
      std::vector<uint64_t> ids;
      for (uint8_t table : order) ids.push_back(table == missing ? 0 : table * 100u + row);
      if (ids_.AddRow(nullptr, ids.data()) != kOk) return kFailed;
      cell_rows_.ids_.push_back(ids);
    }
    cell_rows_.cells_ = cells;
    *rows = cells.empty() ? static_cast<IRowIds*>(&ids_) : &cell_rows_;
    *pending = limit;
    return kOk;
  }
  int32_t RunSourceQuery(CExecuteContext&, uint32_t, mysql::ResultRowSource**) override { return kFailed; }

  std::vector<uint64_t> row_numbers;
  std::vector<std::vector<ValueCell>> cells;
  DriverLimit limit;
  uint8_t missing = 0;
  int32_t fail = kOk;
  int runs = 0;

 private:
  DataIdRows ids_;
  CellRows cell_rows_;
};

// Every row is as the query read it.
class AsReadRows final : public ITargetRowReader {
 public:
  int32_t ReadForChange(CExecuteContext&, RecordHeadRecord&, TargetRead* read) override {
    *read = TargetRead::kAsRead;
    return kOk;
  }
};

// The heads collected, and their data ids.
class CollectedIds final : public IRecordHeadSink {
 public:
  int32_t Append(CExecuteContext& context, uint8_t*, uint32_t handle) override {
    const RecordHeadRecord* head = RecordHeadAt(context, handle);
    if (head == nullptr) return kNullArgument;
    const uint64_t id = head->data_id;  // the head is packed
    ids.push_back(id);
    handles.push_back(handle);
    return kOk;
  }
  std::vector<uint64_t> ids;
  std::vector<uint32_t> handles;
};

class BoundWriteInputsTest : public testing::WriteFixture {
 protected:
  // The bound statement's context over table `object_id`.
  CExecuteContext StatementContext(int32_t object_id) {
    CExecuteContext context;
    context.arena = &document_;
    context.statement_head =
        reinterpret_cast<const StatementHeadRecord*>(document_.GetBuffer() + document_.BaseOffset());
    context.current_object = catalogue_.dictionary.FindObjectByID(object_id);
    context.message_text = message_;
    context.message_size = sizeof message_;
    return context;
  }

  HostWriteInputsParts Parts() {
    HostWriteInputsParts parts;
    parts.session = &session_;
    parts.sink = &sink_;
    parts.queries = &queries_;
    parts.reader = &reader_;
    return parts;
  }

  // The stored record of the values over the table's columns (the slots
  // past them NULL).
  RecordView Record(const ObjectInfo& table, std::vector<ValueCell> cells) {
    RecordBuildContext build;
    build.columns = ColumnsOfObject(table);
    cells.resize(std::max<size_t>(cells.size(), build.columns.columnCount), NullCell());
    build.buffers = &buffers_;
    CInsertRecordBuilder builder(build);
    uint32_t length = 0;
    EXPECT_EQ(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length), kOk);
    RecordDescriptor out;
    out.head_kind = kHeadKindNone;
    EXPECT_EQ(builder.BuildFromValues(cells.data(), length, out), kOk);
    return RecordView{out.record, out.length};
  }

  uint32_t RowQuery() { return Read<DeleteStatementRecord>(Head().first_record).block; }

  // The data ids each node of the statement collects.
  std::vector<std::vector<uint64_t>> Collect(HostWriteInputs& inputs, int32_t first_table, int32_t second_table = 0) {
    std::vector<std::vector<uint64_t>> out;
    int32_t object = first_table;
    CExecuteContext context = StatementContext(object);
    for (uint8_t* node = FirstTableNode(context); node != nullptr; node = NextTableNode(context, node)) {
      context.current_object = catalogue_.dictionary.FindObjectByID(object);
      TargetCollection collection;
      const int32_t code = inputs.TargetInputs(context, node, &collection);
      EXPECT_EQ(code, kOk);
      if (code != kOk) break;
      EXPECT_EQ(collection.recheck == nullptr, collection.joined);
      sink_.ids.clear();
      uint32_t matched = 0;
      EXPECT_EQ(CollectTargetRows(context, node, collection, &matched), kOk);
      EXPECT_EQ(matched, sink_.ids.size() - std::count(sink_.ids.begin(), sink_.ids.end(), 0u));
      out.push_back(sink_.ids);
      object = second_table;
    }
    return out;
  }

  SessionInfo session_;
  CollectedIds sink_;
  FakeQueries queries_;
  AsReadRows reader_;
  testing::HeapRecordBuffers buffers_;
};

TEST_F(BoundWriteInputsTest, SetValuesReadTheRowsPreviousVersion) {
  ASSERT_EQ(BindWrite("UPDATE st1 SET v = v + 100 WHERE v = 1"), kOk) << message_;
  CExecuteContext context = StatementContext(kTableStamp);
  HostWriteInputs inputs(Parts());
  UpdateAssignments set;
  ASSERT_EQ(inputs.UpdateInputs(context, FirstTableNode(context), &set), kOk);
  ASSERT_NE(set.assignments, nullptr);
  // k is kept, v assigned, changed gets its ON UPDATE value.
  EXPECT_EQ(set.assignments[0], nullptr);
  EXPECT_NE(set.assignments[1], nullptr);
  EXPECT_NE(set.assignments[2], nullptr);
  EXPECT_EQ(set.given[1], SlotValue::kValue);
  // Only the added ON UPDATE value waits for another column to change.
  ASSERT_NE(set.follows, nullptr);
  EXPECT_FALSE(set.follows[0]);
  EXPECT_FALSE(set.follows[1]);
  EXPECT_TRUE(set.follows[2]);

  const ObjectInfo& table = *context.current_object;
  struct Case {
    int32_t v;
    int64_t expected;
  };
  for (const Case& c : {Case{1, 101}, Case{-100, 0}, Case{2147483547, 2147483647}}) {
    SCOPED_TRACE(c.v);
    const RecordView previous = Record(table, {IntCell(7), IntCell(c.v), IntCell(3)});
    std::vector<ValueCell> cells(set.build->columns.columnCount);
    bool changed[256] = {};
    uint32_t length = 0;
    ASSERT_EQ(CRecordBuilder(*set.build)
                  .PrepareUpdateValues(set.assignments, previous, kHeadKindNone, cells.data(), changed, &length),
              kOk);
    EXPECT_FALSE(changed[0]);
    ASSERT_TRUE(changed[1]);
    EXPECT_EQ(cells[1].Int(), c.expected);
    ASSERT_TRUE(changed[2]);
    EXPECT_EQ(cells[2].Int(), 42);
    for (ValueCell& cell : cells) cell.ReleaseBuffer();
  }
}

TEST_F(BoundWriteInputsTest, ANullSetValueIsGivenNull) {
  ASSERT_EQ(BindWrite("UPDATE st1 SET v = NULL, k = k"), kOk) << message_;
  CExecuteContext context = StatementContext(kTableStamp);
  HostWriteInputs inputs(Parts());
  UpdateAssignments set;
  ASSERT_EQ(inputs.UpdateInputs(context, FirstTableNode(context), &set), kOk);
  EXPECT_EQ(set.given[0], SlotValue::kValue);
  EXPECT_EQ(set.given[1], SlotValue::kNull);
  // The ON UPDATE column of st1 is added here too.
  ASSERT_NE(set.follows, nullptr);
  EXPECT_TRUE(set.follows[2]);
}

// Joined tables: a value that reads columns reads them from the row
// query's select list, which is not built; constants are.
// Joined tables: the values read the row query's select cells of the
// joined row that first found each target row; constants read nothing.
TEST_F(BoundWriteInputsTest, AJoinedUpdateReadsTheJoinedRowOfEachTargetRow) {
  struct Case {
    const char* sql;
    std::vector<int64_t> expected;  // v of rows 101 and 102
  };
  const Case cases[] = {
      {"UPDATE st1 JOIN st2 ON k = k2 SET v = 5", {5, 5}},
      // The select list holds the columns the values read: w alone, then
      // v (st1) and w (st2).
      {"UPDATE st1 JOIN st2 ON k = k2 SET v = w", {10, 20}},
      {"UPDATE st1 JOIN st2 ON k = k2 SET v = v + w", {17, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(BindWrite(c.sql), kOk) << message_;
    // Row 1 is found twice: its first joined row counts.
    queries_.row_numbers = {1, 2, 1};
    queries_.cells = {{IntCell(10), IntCell(7)}, {IntCell(20), IntCell(8)}, {IntCell(30), IntCell(9)}};
    CExecuteContext context = StatementContext(kTableStamp);
    HostWriteInputs inputs(Parts());
    UpdateAssignments set;
    ASSERT_EQ(inputs.UpdateInputs(context, FirstTableNode(context), &set), kOk);
    TargetCollection collection;
    ASSERT_EQ(inputs.TargetInputs(context, FirstTableNode(context), &collection), kOk);
    EXPECT_TRUE(collection.joined);
    uint32_t matched = 0;
    sink_.ids.clear();
    ASSERT_EQ(CollectTargetRows(context, FirstTableNode(context), collection, &matched), kOk);
    EXPECT_EQ(sink_.ids, (std::vector<uint64_t>{101, 102}));
    const ObjectInfo& table = *context.current_object;
    for (size_t r = 0; r < 2; ++r) {
      set.build->evaluator->SetTargetRow(101 + r);
      const RecordView previous = Record(table, {IntCell(1), IntCell(-1), IntCell(3)});
      std::vector<ValueCell> cells(set.build->columns.columnCount);
      bool changed[256] = {};
      uint32_t length = 0;
      ASSERT_EQ(CRecordBuilder(*set.build)
                    .PrepareUpdateValues(set.assignments, previous, kHeadKindNone, cells.data(), changed, &length),
                kOk);
      ASSERT_TRUE(changed[1]);
      EXPECT_EQ(cells[1].Int(), c.expected[r]);
      for (ValueCell& cell : cells) cell.ReleaseBuffer();
    }
  }
  queries_.cells.clear();
}

TEST_F(BoundWriteInputsTest, TheWhereIsEvaluatedAgainOverTheLatestImage) {
  ASSERT_EQ(BindWrite("UPDATE st1 SET v = v + 100 WHERE v = 1 AND k > 0"), kOk) << message_;
  CExecuteContext context = StatementContext(kTableStamp);
  const ObjectInfo& table = *context.current_object;
  SessionAssignmentEvaluator evaluator(session_, nullptr, nullptr);
  WhereRecheck recheck;
  recheck.Bind(&evaluator.services(), context, &table, Clauses(Read<QueryBlock>(RowQuery())).where, nullptr);
  struct Case {
    const char* name;
    ValueCell k;
    ValueCell v;
    bool matches;
  };
  const Case cases[] = {
      {"still matching", IntCell(4), IntCell(1), true},
      {"changed away", IntCell(4), IntCell(10), false},
      {"the other predicate fails", IntCell(-4), IntCell(1), false},
      {"NULL is unknown", IntCell(4), NullCell(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordView image = Record(table, {c.k, c.v, IntCell(0)});
    bool matches = !c.matches;
    ASSERT_EQ(recheck.Matches(context, RowSource{RowSourceKind::kStoredImage, image.length, image.bytes}, &matches),
              kOk);
    EXPECT_EQ(matches, c.matches);
  }
  // Only stored images are read.
  bool matches = true;
  EXPECT_EQ(recheck.Matches(context, RowSource{RowSourceKind::kValueCells, 3, nullptr}, &matches), kBadArgument);
  EXPECT_FALSE(matches);
}

TEST_F(BoundWriteInputsTest, ARowQueryGivesEachTablesRowsInItsOrder) {
  struct Case {
    const char* name;
    std::vector<uint64_t> rows;
    DriverLimit limit;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"all rows", {3, 1, 2}, {}, {103, 101, 102}},
      {"the LIMIT left after sorting", {5, 6, 7, 8}, {1, 2}, {106, 107}},
      {"a count without offset", {5, 6, 7}, {0, 1}, {105}},
      {"LIMIT 0", {5, 6}, {0, 0}, {}},
      {"no rows", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BindWrite("DELETE FROM st1 WHERE v = 1"), kOk) << message_;
    queries_.row_numbers = c.rows;
    queries_.limit = c.limit;
    HostWriteInputs inputs(Parts());
    const auto collected = Collect(inputs, kTableStamp);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], c.expected);
  }
}

// Several tables: the query runs once; each table takes its own data ids,
// each row once, and a table without a row in a combination (an outer
// join's NULL row) has no row to change there.
TEST_F(BoundWriteInputsTest, AJoinedStatementTakesEachTablesRowsOnce) {
  ASSERT_EQ(BindWrite("DELETE st1, st2 FROM st1 JOIN st2 ON k = k2 WHERE v = 1"), kOk) << message_;
  queries_.row_numbers = {1, 2, 1};
  HostWriteInputs inputs(Parts());
  const auto both = Collect(inputs, kTableStamp, kTableStamp2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], (std::vector<uint64_t>{101, 102}));
  EXPECT_EQ(both[1], (std::vector<uint64_t>{201, 202}));
  EXPECT_EQ(queries_.runs, 1);

  queries_.missing = 2;
  queries_.runs = 0;
  HostWriteInputs outer(Parts());
  const auto first_only = Collect(outer, kTableStamp, kTableStamp2);
  ASSERT_EQ(first_only.size(), 2u);
  EXPECT_EQ(first_only[0], (std::vector<uint64_t>{101, 102}));
  EXPECT_TRUE(first_only[1].empty());
}

TEST_F(BoundWriteInputsTest, TheQuerysFailureFailsTheCollection) {
  ASSERT_EQ(BindWrite("DELETE FROM st1 WHERE v = 1"), kOk) << message_;
  queries_.fail = kStatementMemoryLimit;
  HostWriteInputs inputs(Parts());
  CExecuteContext context = StatementContext(kTableStamp);
  TargetCollection collection;
  EXPECT_EQ(inputs.TargetInputs(context, FirstTableNode(context), &collection), kStatementMemoryLimit);
}

// The rows of each table (by object id) of a plan: stored records handed
// out whole, data ids from 1 in the order given.
class StoredRowsStorage final : public IStepStorage {
 public:
  class Rows final : public RowIterator {
   public:
    int32_t Open() override {
      next_ = 0;
      end_ = records.empty();
      return kOk;
    }
    int32_t Next(SourceRow& row) override {
      row = SourceRow{};
      if (next_ >= records.size()) {
        end_ = true;
        return kOk;
      }
      slot_ = RowSlot{};
      slot_.kind = RowKind::kStoredRecord;
      slot_.length = static_cast<int32_t>(records[next_].length);
      slot_.data = records[next_].bytes;
      slot_.data_id = next_ + 1;
      row.id = slot_.data_id;
      row.form = SourceRowForm::kSlot;
      row.slot = &slot_;
      ++next_;
      end_ = false;
      return kOk;
    }
    std::vector<RecordView> records;

   private:
    size_t next_ = 0;
    RowSlot slot_;
  };

  int32_t StepRows(const PlanTableRecord& step, ExprEvaluator&, RowIterator*& rows, IRecordSource*& records) override {
    records = nullptr;
    rows = &tables[step.object_id];
    return kOk;
  }
  std::map<int32_t, Rows> tables;
};

class NoResults final : public mysql::ResultSetStarter {
 public:
  mysql::ResultSetWriter* StartResult(std::span<const mysql::ResultColumn>) override { return nullptr; }
};

// The session's queries over the stored rows, run by the query driver.
struct DriverQueries {
  DriverQueries(SessionInfo& session, const CDictionaryManage& dictionary, StoredRowsStorage& storage)
      : query(HostQueryParts{
            .session = &session, .dictionary = &dictionary, .results = &results, .storage = &storage}) {}
  NoResults results;
  HostQuery query;
};

// The row query run by the query driver: a block without select list
// keeps its rows' data ids as the driver finds them; ORDER BY sorts them
// first and leaves LIMIT to the collection.
TEST_F(BoundWriteInputsTest, TheQueryDriverFindsTheRowsToChange) {
  StoredRowsStorage storage;
  const ObjectInfo& table = *catalogue_.dictionary.FindObjectByID(kTableStamp);
  // (k, v): rows 1 to 5.
  for (const auto& [k, v] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {3, 2}, {9, 1}, {1, 1}, {4, 2}}) {
    storage.tables[kTableStamp].records.push_back(Record(table, {IntCell(k), IntCell(v), IntCell(0)}));
  }
  struct Case {
    const char* sql;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"DELETE FROM st1", {1, 2, 3, 4, 5}},
      {"DELETE FROM st1 WHERE v = 1", {1, 3, 4}},
      {"DELETE FROM st1 WHERE v = 1 LIMIT 2", {1, 3}},
      {"DELETE FROM st1 WHERE v = 7", {}},
      {"DELETE FROM st1 WHERE v = 1 ORDER BY k", {4, 1, 3}},
      {"DELETE FROM st1 ORDER BY k DESC LIMIT 2", {3, 1}},
      {"UPDATE st1 SET v = 0 WHERE v = 2 ORDER BY k LIMIT 1", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(BindWrite(c.sql), kOk) << message_;
    DriverQueries queries(session_, catalogue_.dictionary, storage);
    HostWriteInputsParts parts = Parts();
    parts.queries = &queries.query;
    HostWriteInputs inputs(parts);
    CExecuteContext context = StatementContext(kTableStamp);
    uint8_t* node = FirstTableNode(context);
    TargetCollection collection;
    ASSERT_EQ(inputs.TargetInputs(context, node, &collection), kOk) << message_;
    sink_.ids.clear();
    uint32_t matched = 0;
    ASSERT_EQ(CollectTargetRows(context, node, collection, &matched), kOk);
    EXPECT_EQ(sink_.ids, c.expected);
  }
}

// INSERT ... SELECT: the source query runs through the query driver and
// each of its rows becomes an inserted row with the row's values; the OK
// packet gives the rows' count.
TEST_F(BoundWriteInputsTest, InsertSelectTakesTheSourceQuerysRows) {
  StoredRowsStorage storage;
  const ObjectInfo& source = *catalogue_.dictionary.FindObjectByID(kTableStamp);
  for (const auto& [k, v] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {3, 2}, {9, 1}}) {
    storage.tables[kTableStamp].records.push_back(Record(source, {IntCell(k), IntCell(v), IntCell(k * 10)}));
  }
  struct Case {
    const char* sql;
    std::vector<std::vector<int32_t>> rows;  // k2, w, changed2 of each row inserted
    const char* info;
  };
  const Case cases[] = {
      {"INSERT INTO st2 SELECT k, v, changed FROM st1 WHERE v = 1", {{5, 1, 50}, {9, 1, 90}},
       "Records: 2  Duplicates: 0  Warnings: 0"},
      {"INSERT INTO st2 (w, k2) SELECT k + 1, v FROM st1 ORDER BY k DESC LIMIT 1", {{1, 10, 0}},
       "Records: 1  Duplicates: 0  Warnings: 0"},
      {"INSERT INTO st2 SELECT k, v, changed FROM st1 WHERE v = 7", {}, "Records: 0  Duplicates: 0  Warnings: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(BindWrite(c.sql), kOk) << message_;
    DriverQueries queries(session_, catalogue_.dictionary, storage);
    sink_.handles.clear();
    HostWriteInputsParts parts = Parts();
    parts.queries = &queries.query;
    HostWriteInputs inputs(parts);
    CExecuteContext context = StatementContext(kTableStamp2);
    uint8_t* node = FirstTableNode(context);
    InsertCollection collection;
    ASSERT_EQ(inputs.InsertInputs(context, node, &collection), kOk) << message_;
    InsertResult result;
    ASSERT_EQ(CollectInsertRows(context, node, *context.current_object, collection, &result), kOk) << message_;
    ASSERT_EQ(sink_.handles.size(), c.rows.size());
    const ObjectColumns columns = ColumnsOfObject(*context.current_object);
    for (size_t row = 0; row < c.rows.size(); ++row) {
      const RecordHeadRecord* head = RecordHeadAt(context, sink_.handles[row]);
      ASSERT_NE(head, nullptr);
      std::vector<ValueCell> cells(columns.columnCount);
      ASSERT_EQ(LoadRowValues(context, head->saved_values, cells.data(), columns.columnCount,
                              columns.columnCount > context.current_object->m_nFieldNum),
                kOk);
      for (size_t column = 0; column < 3; ++column) {
        EXPECT_EQ(cells[column].type == ValueType::Null ? 0 : cells[column].Int(), c.rows[row][column])
            << row << "," << column;
      }
    }
    mysql::StatementOutcome outcome;
    DescribeWriteOutcome(inputs, StatementClass::kInsert, 0, false, result.rows, &outcome);
    EXPECT_EQ(outcome.Info(), c.info);
  }
}

}  // namespace
}  // namespace trelun
