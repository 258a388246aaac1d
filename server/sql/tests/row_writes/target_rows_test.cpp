// The rows an UPDATE or DELETE collects: LIMIT's window, a joined row met
// twice, rows deleted or changed by another transaction after the query
// read them, and UPDATE's matched and changed counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/statement_rows/target_rows.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::FakeRecordHeads;
using testing::FakeTables;
using testing::TestStatement;

class ListedRows final : public ITargetRowSet {
 public:
  explicit ListedRows(std::vector<uint64_t> ids) : m_ids(std::move(ids)) {}
  int32_t Next(uint64_t* data_id, bool* more) override {
    *more = m_next < m_ids.size();
    *data_id = *more ? m_ids[m_next++] : 0;
    return kOk;
  }

 private:
  std::vector<uint64_t> m_ids;
  size_t m_next = 0;
};

// The query's rows in rounds: the first list, then one list per run of
// the query over the rows committed by then; each run first lets the
// other transactions commit what they did meanwhile.
class RowsInRounds final : public ITargetRowSet {
 public:
  RowsInRounds(std::vector<std::vector<uint64_t>> rounds, std::function<void(size_t)> between)
      : m_rounds(std::move(rounds)), m_between(std::move(between)) {}
  int32_t Next(uint64_t* data_id, bool* more) override {
    const std::vector<uint64_t>& ids = m_rounds[m_round];
    *more = m_next < ids.size();
    *data_id = *more ? ids[m_next++] : 0;
    return kOk;
  }
  int32_t RunAgain(CExecuteContext&) override {
    if (m_round + 1 >= m_rounds.size()) return kBadArgument;
    m_between(++m_round);
    m_next = 0;
    return kOk;
  }
  size_t runs() const { return m_round; }

 private:
  std::vector<std::vector<uint64_t>> m_rounds;
  std::function<void(size_t)> m_between;
  size_t m_round = 0;
  size_t m_next = 0;
};

// Stored rows as text ("n=1 m=0"); what a row lock finds when it is
// granted: the row as read, gone, or changed and committed meanwhile.
class CommittedRows final : public ITargetRowReader {
 public:
  struct Row {
    TargetRead read = TargetRead::kAsRead;
    std::string image;
  };
  std::map<uint64_t, Row> rows;
  std::vector<uint64_t> read;

  int32_t ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* how) override {
    const uint64_t id = head.data_id;  // a packed field: read, not bound
    read.push_back(id);
    const Row& row = rows[id];
    *how = row.read;
    if (row.read == TargetRead::kGone) return kOk;
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    const auto length = static_cast<uint32_t>(row.image.size());
    if (const int32_t code = context.arena->AllocStringSpace(length, handle, place); code != kOk) return code;
    std::memcpy(place, row.image.data(), length);
    head.old_image = handle;
    head.old_length = length;
    return kOk;
  }
};

std::string ImageOf(const RowSource& row) {
  return std::string(static_cast<const char*>(row.data), row.length);
}

// The statement's WHERE: n = 1.
class NIsOne final : public IRowRecheck {
 public:
  std::vector<std::string> asked;
  int32_t Matches(CExecuteContext&, const RowSource& row, bool* matches) override {
    asked.push_back(ImageOf(row));
    *matches = asked.back().rfind("n=1 ", 0) == 0;
    return kOk;
  }
};

class StatementRows final : public IRecordHeadSink {
 public:
  explicit StatementRows(TestStatement& statement) : m_statement(statement) {}
  int32_t Append(CExecuteContext&, uint8_t* node, uint32_t handle) override {
    m_statement.AppendRow(node, handle);
    return kOk;
  }

 private:
  TestStatement& m_statement;
};

class TargetRows : public ::testing::Test {
 protected:
  TargetRows() : statement_(static_cast<uint8_t>(StatementClass::kDelete)), sink_(statement_), heads_(statement_) {
    node_ = statement_.AddTableNode();
    services_.record_heads = &heads_;
    services_.tables = &tables_;
    context_ = statement_.Context(&services_);
    for (uint64_t id = 1; id <= 5; ++id) reader_.rows[id] = {TargetRead::kAsRead, "n=1 m=0"};
  }
  uint32_t Collect(std::vector<uint64_t> ids, RecordHeadKind kind, TargetLimit limit = {}, bool joined = false,
                   IRowRecheck* recheck = nullptr) {
    ListedRows rows(std::move(ids));
    TargetCollection collection;
    collection.rows = &rows;
    collection.reader = &reader_;
    collection.recheck = recheck;
    collection.sink = &sink_;
    collection.kind = kind;
    collection.limit = limit;
    collection.joined = joined;
    uint32_t matched = 0;
    EXPECT_EQ(CollectTargetRows(context_, node_, collection, &matched), kOk);
    return matched;
  }
  std::vector<RecordHeadRecord*> Heads() {
    std::vector<RecordHeadRecord*> heads;
    for (uint32_t handle : statement_.Rows(node_)) heads.push_back(RecordHeadAt(context_, handle));
    return heads;
  }
  std::vector<uint64_t> HeadRows() {
    std::vector<uint64_t> ids;
    for (RecordHeadRecord* head : Heads()) ids.push_back(uint64_t{head->data_id});
    return ids;
  }

  TestStatement statement_;
  StatementRows sink_;
  FakeRecordHeads heads_;
  FakeTables tables_;
  CommittedRows reader_;
  TableKindServices services_;
  CExecuteContext context_;
  uint8_t* node_;
};

TEST_F(TargetRows, LimitWithAnOffsetTakesItsWindowOnly) {
  struct Case {
    TargetLimit limit;
    std::vector<uint64_t> taken;
  } cases[] = {
      {{1, 2}, {2, 3}},
      {{-1, 2}, {1, 2}},
      {{3, 0}, {4, 5}},
      {{-1, 0}, {1, 2, 3, 4, 5}},
      {{7, 2}, {}},
  };
  for (const Case& c : cases) {
    TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
    StatementRows sink(statement);
    uint8_t* node = statement.AddTableNode();
    ListedRows rows({1, 2, 3, 4, 5});
    reader_.read.clear();
    TargetCollection collection;
    collection.rows = &rows;
    collection.reader = &reader_;
    collection.sink = &sink;
    collection.limit = c.limit;
    CExecuteContext context = statement.Context(&services_);
    uint32_t matched = 0;
    ASSERT_EQ(CollectTargetRows(context, node, collection, &matched), kOk);
    EXPECT_EQ(reader_.read, c.taken) << c.limit.offset << " " << c.limit.count;
    EXPECT_EQ(matched, c.taken.size());
    EXPECT_EQ(statement.Rows(node).size(), c.taken.size());
  }
}

TEST_F(TargetRows, AJoinedRowMetTwiceIsChangedOnce) {
  EXPECT_EQ(Collect({1, 2, 1, 0, 2, 3}, RecordHeadKind::kUpdate, {}, true), 3u);
  EXPECT_EQ(HeadRows(), (std::vector<uint64_t>{1, 2, 3}));
  for (RecordHeadRecord* head : Heads()) EXPECT_EQ(head->kind, static_cast<uint8_t>(RecordHeadKind::kUpdate));
}

TEST_F(TargetRows, ARowDeletedAfterTheQueryKeepsDataIdZeroAndChangesNothing) {
  reader_.rows[2].read = TargetRead::kGone;
  EXPECT_EQ(Collect({1, 2, 3}, RecordHeadKind::kDelete), 2u);
  EXPECT_EQ(HeadRows(), (std::vector<uint64_t>{1, 0, 3}));
  tables_.data_file = nullptr;
  ASSERT_EQ(tables_.BindTableRef(context_, node_), kOk);
  ASSERT_EQ(AddRowSteps(context_, node_, StepKind::kDeleteRow), kOk);
  EXPECT_EQ(uint32_t{AsTableNode(node_)->step_count}, 2u);
}

// B runs `UPDATE t SET n = n + 100 WHERE n = 1` (or the DELETE) over rows 1
// and 2 with n = 1; its query read both before A's change to row 1 was
// committed, and its lock on row 1 was granted after A ended.
TEST_F(TargetRows, RowsChangedAfterTheQueryAreCheckedAgain) {
  struct Case {
    const char* what;
    CommittedRows::Row row1;  // row 1 when B's lock is granted
    std::vector<bool> changed;
    std::string row1_image;  // what B's change starts from
  } cases[] = {
      {"A set n = 10 and committed", {TargetRead::kChangedSinceRead, "n=10 m=0"}, {false, true}, "n=10 m=0"},
      {"A changed another column", {TargetRead::kChangedSinceRead, "n=1 m=5"}, {true, true}, "n=1 m=5"},
      {"A rolled back", {TargetRead::kAsRead, "n=1 m=0"}, {true, true}, "n=1 m=0"},
  };
  for (RecordHeadKind kind : {RecordHeadKind::kUpdate, RecordHeadKind::kDelete}) {
    for (const Case& c : cases) {
      TestStatement statement(static_cast<uint8_t>(kind == RecordHeadKind::kUpdate ? StatementClass::kUpdate
                                                                                    : StatementClass::kDelete));
      StatementRows sink(statement);
      FakeRecordHeads heads(statement);
      services_.record_heads = &heads;
      uint8_t* node = statement.AddTableNode();
      CExecuteContext context = statement.Context(&services_);
      reader_.rows[1] = c.row1;
      ListedRows rows({1, 2});
      NIsOne where;
      TargetCollection collection;
      collection.rows = &rows;
      collection.reader = &reader_;
      collection.recheck = &where;
      collection.sink = &sink;
      collection.kind = kind;
      uint32_t matched = 0;
      ASSERT_EQ(CollectTargetRows(context, node, collection, &matched), kOk) << c.what;
      std::vector<bool> changed;
      for (uint32_t handle : statement.Rows(node)) changed.push_back(IsLiveRecordHead(*RecordHeadAt(context, handle)));
      EXPECT_EQ(changed, c.changed) << c.what;
      const RecordHeadRecord* first = RecordHeadAt(context, statement.Rows(node)[0]);
      const RowSource image{RowSourceKind::kStoredImage, first->old_length, ArenaItem(context, first->old_image)};
      EXPECT_EQ(ImageOf(image), c.row1_image) << c.what;
      // Only a row changed since the query is checked again.
      EXPECT_EQ(where.asked.size(), c.row1.read == TargetRead::kChangedSinceRead ? 1u : 0u) << c.what;
      if (kind == RecordHeadKind::kUpdate) {
        UpdateCounts counts;
        ASSERT_EQ(CountUpdateRows(context, node, &counts), kOk);
        const auto live = static_cast<uint32_t>(std::count(changed.begin(), changed.end(), true));
        EXPECT_EQ(counts.matched, live) << c.what;
        EXPECT_EQ(counts.changed, live) << c.what;
        EXPECT_EQ(matched, live) << c.what;
      }
    }
  }
}

// B's UPDATE of one key waits while other transactions each delete the
// key's row and put a new one back: every round finds the row it locked
// gone and runs the query again. A DataID whose row was gone names a new
// row once its slot is taken again, and that row is B's to change, however
// late it comes; a row B holds is never collected twice.
TEST_F(TargetRows, ARowPutBackUnderTheDataIdOfOneGoneIsCollected) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint64_t>> rounds;  // the query's rows, run after run
    std::vector<uint64_t> heads;                // the statement's rows at the end
  } cases[] = {
      {"a new DataID each time", {{1}, {2}, {3}, {4}}, {0, 0, 0, 4}},
      {"the first one's slot taken again", {{1}, {2}, {1}}, {0, 0, 1}},
      {"a later one's slot taken again", {{1}, {2}, {3}, {2}}, {0, 0, 0, 2}},
      {"gone twice under one DataID", {{1}, {2}, {3}, {2}, {3}}, {0, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestStatement statement(static_cast<uint8_t>(StatementClass::kUpdate));
    StatementRows sink(statement);
    FakeRecordHeads heads(statement);
    services_.record_heads = &heads;
    uint8_t* node = statement.AddTableNode();
    CExecuteContext context = statement.Context(&services_);
    reader_.rows.clear();
    // Every row but the last one found is gone by the time B's lock on it
    // is granted; the last one is as its run of the query read it.
    const size_t last = c.rounds.size() - 1;
    reader_.rows[c.rounds[0][0]] = {TargetRead::kGone, ""};
    RowsInRounds rows(c.rounds, [&](size_t round) {
      reader_.rows[c.rounds[round][0]] = {round == last ? TargetRead::kAsRead : TargetRead::kGone, "n=1 m=0"};
    });
    NIsOne where;
    TargetCollection collection;
    collection.rows = &rows;
    collection.reader = &reader_;
    collection.recheck = &where;
    collection.sink = &sink;
    collection.kind = RecordHeadKind::kUpdate;
    uint32_t matched = 0;
    ASSERT_EQ(CollectTargetRows(context, node, collection, &matched), kOk);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(rows.runs(), last);
    std::vector<uint64_t> ids;
    for (uint32_t handle : statement.Rows(node)) ids.push_back(uint64_t{RecordHeadAt(context, handle)->data_id});
    EXPECT_EQ(ids, c.heads);
  }
}

// A row B already holds, met again by a later run of the query, is not
// collected a second time, even after the row it was collected with moved.
TEST_F(TargetRows, ARowHeldIsCollectedOnceWhateverTheLaterRunsFind) {
  reader_.rows.clear();
  reader_.rows[1] = {TargetRead::kChangedSinceRead, "n=1 m=5"};
  reader_.rows[2] = {TargetRead::kGone, ""};
  RowsInRounds rows({{1, 2}, {1, 3}, {3, 1}}, [&](size_t round) {
    reader_.rows[3] = {round == 1 ? TargetRead::kChangedSinceRead : TargetRead::kAsRead, "n=1 m=7"};
  });
  NIsOne where;
  TargetCollection collection;
  collection.rows = &rows;
  collection.reader = &reader_;
  collection.recheck = &where;
  collection.sink = &sink_;
  collection.kind = RecordHeadKind::kUpdate;
  uint32_t matched = 0;
  ASSERT_EQ(CollectTargetRows(context_, node_, collection, &matched), kOk);
  EXPECT_EQ(matched, 2u);
  EXPECT_EQ(HeadRows(), (std::vector<uint64_t>{1, 0, 3}));
  EXPECT_EQ(reader_.read, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(TargetRows, AnUpdateLeavingARowAsItWasMatchesWithoutChanging) {
  statement_.head()->statement_class = static_cast<uint8_t>(StatementClass::kUpdate);
  reader_.rows[3].read = TargetRead::kGone;
  ASSERT_EQ(Collect({1, 2, 3}, RecordHeadKind::kUpdate), 2u);
  MarkUnchangedRow(*Heads()[1]);
  UpdateCounts counts;
  ASSERT_EQ(CountUpdateRows(context_, node_, &counts), kOk);
  EXPECT_EQ(counts.matched, 2u);
  EXPECT_EQ(counts.changed, 1u);
  ASSERT_EQ(tables_.BindTableRef(context_, node_), kOk);
  ASSERT_EQ(AddRowSteps(context_, node_, StepKind::kUpdateRow), kOk);
  EXPECT_EQ(uint32_t{AsTableNode(node_)->step_count}, 1u);
}

// The front end's side of a DELETE over two joined tables: each node's
// rows from the query, read through the same reader.
class JoinInputs final : public IWriteStatementInputs {
 public:
  std::vector<std::unique_ptr<ListedRows>> sets;
  CommittedRows* reader = nullptr;
  StatementRows* sink = nullptr;
  size_t next = 0;
  int32_t LockTables(CExecuteContext&, uint8_t*) override { return kOk; }
  int32_t InsertInputs(CExecuteContext&, uint8_t*, InsertCollection*) override { return kBadArgument; }
  int32_t TargetInputs(CExecuteContext&, uint8_t*, TargetCollection* inputs) override {
    inputs->rows = sets[next++].get();
    inputs->reader = reader;
    inputs->sink = sink;
    inputs->joined = true;
    inputs->kind = RecordHeadKind::kUpdate;  // the driver sets its own kind
    return kOk;
  }
  int32_t UpdateInputs(CExecuteContext&, uint8_t*, UpdateAssignments*) override { return kBadArgument; }
  void SetLastInsertId(CExecuteContext&, uint64_t) override {}
  void SetUpdateCounts(CExecuteContext&, const UpdateCounts&) override {}
};

TEST_F(TargetRows, ExecuteDeleteCollectsEveryTableOfTheJoin) {
  uint8_t* second = statement_.AddTableNode();
  JoinInputs inputs;
  inputs.sets.push_back(std::make_unique<ListedRows>(std::vector<uint64_t>{1, 1, 2}));
  inputs.sets.push_back(std::make_unique<ListedRows>(std::vector<uint64_t>{3, 4, 4}));
  inputs.reader = &reader_;
  inputs.sink = &sink_;
  reader_.rows[4].read = TargetRead::kGone;
  services_.write_inputs = &inputs;
  CCommonMemObject handler;
  ASSERT_EQ(handler.ExecuteDML(context_, 0, 0), kOk);
  EXPECT_EQ(HeadRows(), (std::vector<uint64_t>{1, 2}));
  ASSERT_EQ(statement_.Rows(second).size(), 2u);
  EXPECT_EQ(uint64_t{RecordHeadAt(context_, statement_.Rows(second)[1])->data_id}, 0u);
  EXPECT_EQ(context_.affected_rows, 3u);
  for (RecordHeadRecord* head : Heads()) EXPECT_EQ(head->kind, static_cast<uint8_t>(RecordHeadKind::kDelete));
}

}  // namespace
}  // namespace trelun
