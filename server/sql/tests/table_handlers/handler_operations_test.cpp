// The table-kind handlers: what each kind answers, the dispatch of a write
// statement by class, statements chained in one buffer, the row steps and
// the query path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/sql/tablekinds/register_table_kinds.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/registry/storage_handler_registry.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using testing::FakeRecordHeads;
using testing::FakeTables;
using testing::RecordingDataFile;
using testing::TestStatement;

// Kinds 1, 3 and 4 are checked by the class behind the interface the registry returns. Kind 0 has
// no handler of its own but answers with kind 2's, and kind 5 has none, so a lookup for it gives
// null.
TEST(TableKindHandlers, RegistrationGivesOneHandlerPerKind) {
  StorageHandlerRegistry registry;
  ASSERT_EQ(RegisterTableKinds(registry), kOk);
  // Kept as the reference for what follows: the later checks compare addresses, so a handler
  // replaced by an equal new one would fail them as well.
  IVirtualMemObject* common = registry.Find(2, false);
  EXPECT_NE(dynamic_cast<CSysMemObject*>(registry.Find(1, false)), nullptr);
  EXPECT_NE(common, nullptr);
  EXPECT_EQ(registry.Find(0, false), common);
  EXPECT_NE(dynamic_cast<CHBTreeMemObject*>(registry.Find(3, false)), nullptr);
  EXPECT_NE(dynamic_cast<CGraphMemObject*>(registry.Find(4, false)), nullptr);
  EXPECT_EQ(registry.Find(5, false), nullptr);
  // Registering again keeps the same handlers.
  ASSERT_EQ(RegisterTableKinds(registry), kOk);
  EXPECT_EQ(registry.Find(2, false), common);
  // A registered handler outlives a release.
  EXPECT_EQ(common->Release(), kOk);
  EXPECT_EQ(registry.Find(2, false), common);
}

// The calls run on a blank context with no statement, node or services, so a handler that began
// real work instead of answering at once would have nothing to work on. Reserved operation 50 is
// the one that answers 1.
TEST(TableKindHandlers, KindsAnswerWhatTheyDoNotDo) {
  CSysMemObject system;
  CHBTreeMemObject btree;
  CExecuteContext context;
  struct Case {
    const char* what;
    // Wrapping each call in a function without arguments lets operations with different parameters
    // share one table. The lambdas hold references to the locals above, so they can run only
    // inside this test.
    std::function<int32_t()> call;
    int32_t code;
  } cases[] = {
      {"system CountRows", [&] { return system.CountRows(context, 0, 0); }, 0},
      {"system PrepareStatement", [&] { return system.PrepareStatement(context); }, 0},
      {"system ExecuteRowTriggers", [&] { return system.ExecuteRowTriggers(context, 0); }, 0},
      {"system RebuildIndexes", [&] { return system.RebuildIndexes(context, nullptr); }, 0},
      {"system RollbackStep", [&] { return system.RollbackStep(context, 5); }, 0},
      {"system RevertSteps", [&] { return system.RevertSteps(context, 0); }, 0},
      {"system RevertIndexSteps", [&] { return system.RevertIndexSteps(context); }, 0},
      {"system ReplayIndexSteps", [&] { return system.ReplayIndexSteps(context); }, 0},
      {"B-tree SelectTable", [&] { return btree.SelectTable(context, 0); }, 0},
      {"B-tree ExecuteInsert", [&] { return btree.ExecuteInsert(context, 0, 0); }, 0},
      {"B-tree ExecuteDelete", [&] { return btree.ExecuteDelete(context, 0, 0); }, 0},
      {"B-tree ExecuteUpdate", [&] { return btree.ExecuteUpdate(context, 0, 0); }, 0},
      {"B-tree ExecuteLoadBatch", [&] { return btree.ExecuteLoadBatch(context, 0, 0); }, 0},
      {"B-tree reserved 48", [&] { return btree.ReservedOperation48(context); }, 0},
      {"B-tree reserved 49", [&] { return btree.ReservedOperation49(context); }, 0},
      {"B-tree reserved 50", [&] { return btree.ReservedOperation50(context); }, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
}

// A handler whose drivers and table steps say what they were asked.
class RecordingHandler : public CCommonMemObject {
 public:
  // One log for drivers and table steps alike. ExecuteTableSteps also takes its position in
  // step_codes from the log's length, so a test that uses step_codes must not mix driver calls in.
  std::vector<std::string> calls;
  // Codes of the table-step runs in turn (0 when the list runs out).
  std::vector<int32_t> step_codes;

  int32_t ExecuteInsert(CExecuteContext&, int64_t, int64_t pass) override { return Driver("insert", pass); }
  int32_t ExecuteUpdate(CExecuteContext&, int64_t, int64_t pass) override { return Driver("update", pass); }
  int32_t ExecuteDelete(CExecuteContext&, int64_t, int64_t pass) override { return Driver("delete", pass); }
  int32_t ExecuteReplace(CExecuteContext&, int64_t, int64_t pass) override { return Driver("replace", pass); }
  int32_t ExecuteLoadBatch(CExecuteContext&, int64_t, int64_t pass) override { return Driver("batch", pass); }
  // Stands in for the run over a node's rows, so chains can be tested without data. The tag is
  // added to affected_rows before the code is chosen, so a statement that fails has already
  // counted its rows.
  int32_t ExecuteTableSteps(CExecuteContext& context, uint8_t* node) override {
    // The node's tag tells the statements apart; each adds its rows.
    const uint32_t tag = AsTableNode(node)->select_columns;
    calls.push_back("steps " + std::to_string(tag));
    context.affected_rows += tag;
    // The entry just pushed makes the first run index 0. With step_codes {kOk, kFailed} the second
    // run has a log of two entries, reads index 1 and fails; a third would find no code and
    // succeed.
    const size_t run = calls.size() - 1;
    return run < step_codes.size() ? step_codes[run] : kOk;
  }
  // The three index steps fail on purpose: a caller that swallowed an index step's code would then
  // return kOk and be noticed.
  int32_t ExecuteDeleteIndex(CExecuteContext&, uint8_t*, StepRecord&) override { return kFailed; }
  int32_t ExecuteInsertIndex(CExecuteContext&, uint8_t*, StepRecord&) override { return kFailed; }
  int32_t ExecuteUpdateDeleteIndex(CExecuteContext&, uint8_t*, StepRecord&) override { return kFailed; }

 private:
  // Logs the name with the pass number, so one string proves both which driver was chosen and that
  // the pass argument reached it unchanged.
  int32_t Driver(const char* name, int64_t pass) {
    calls.push_back(std::string(name) + " " + std::to_string(pass));
    return kOk;
  }
};

// The pass is 9 and the argument before it 0, so a driver given the wrong one would log 0. Classes
// 1 and 8 are refused before any driver runs, and no case needs services, which are null here.
TEST(StatementEntry, ExecuteDmlDispatchesByClass) {
  struct Case {
    uint8_t statement_class;
    int32_t code;
    const char* call;
  } cases[] = {{2, kOk, "insert 9"}, {3, kOk, "update 9"}, {4, kOk, "delete 9"}, {5, kOk, "batch 9"},
               {7, kOk, "replace 9"}, {8, kInvalidCommandType, nullptr}, {1, kInvalidCommandType, nullptr}};
  for (const Case& c : cases) {
    TestStatement statement(c.statement_class);
    CExecuteContext context = statement.Context(nullptr);
    // A new handler for each case keeps the log to that case's calls; the comparison below expects
    // exactly one entry.
    RecordingHandler handler;
    EXPECT_EQ(handler.ExecuteDML(context, 0, 9), c.code) << int(c.statement_class);
    if (c.call == nullptr) {
      EXPECT_TRUE(handler.calls.empty());
    } else {
      EXPECT_EQ(handler.calls, (std::vector<std::string>{c.call}));
    }
  }
}

// A chain of INSERT statements, each with one table node tagged 1, 2, 3...,
// the later ones carried inside the earlier ones' buffers.
class StatementChain : public ::testing::Test {
 protected:
  // Built from the last statement to the first: the second must already carry the third when it is
  // serialized into the first, or the chain would end after two. The tags 10, 20 and 30 give each
  // partial sum a value of its own: 10, 30, 60.
  void SetUp() override {
    services_.tables = &tables_;
    third_ = std::make_unique<TestStatement>(2);
    AsTableNode(third_->AddTableNode())->select_columns = 30;
    second_ = std::make_unique<TestStatement>(2);
    AsTableNode(second_->AddTableNode())->select_columns = 20;
    second_->Chain(third_->Serialized());
    first_ = std::make_unique<TestStatement>(2);
    AsTableNode(first_->AddTableNode())->select_columns = 10;
    first_->Chain(second_->Serialized());
  }

  FakeTables tables_;
  TableKindServices services_;
  std::unique_ptr<TestStatement> first_;
  std::unique_ptr<TestStatement> second_;
  std::unique_ptr<TestStatement> third_;
};

TEST_F(StatementChain, RunsInOrderAndSumsAffectedRows) {
  RecordingHandler handler;
  // The context starts on the first statement only; the other two are reached through the chain
  // inside its buffer. The checks at the end make sure that walking there leaves the context's
  // head and arena as they were.
  CExecuteContext context = first_->Context(&services_);
  ASSERT_EQ(handler.ExecuteTable(context, 0, 0), kOk);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"steps 10", "steps 20", "steps 30"}));
  EXPECT_EQ(context.affected_rows, 60u);
  // The caller's statement is still its own.
  EXPECT_EQ(context.statement_head, first_->head());
  EXPECT_EQ(context.arena, &first_->arena());
}

TEST_F(StatementChain, AFailingStatementStopsTheChain) {
  RecordingHandler handler;
  // The first statement adds 10 rows and the second 20 before it fails. The third is not run, and
  // the context reports 0 affected rows, not 30: a failed chain leaves no partial count.
  handler.step_codes = {kOk, kFailed};
  CExecuteContext context = first_->Context(&services_);
  EXPECT_EQ(handler.ExecuteTable(context, 0, 0), kFailed);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"steps 10", "steps 20"}));
  EXPECT_EQ(context.affected_rows, 0u);
}

// The statement is of class 3, so the insert runner refuses it by class, while the update runner
// accepts the class and then misses a table node. The single logged call at the end shows that
// neither refusal reached the table steps.
TEST(StatementEntry, StepRunnersServeTheirClassOnly) {
  RecordingHandler handler;
  FakeTables tables;
  TableKindServices services;
  services.tables = &tables;
  TestStatement statement(3);
  CExecuteContext context = statement.Context(&services);
  EXPECT_EQ(handler.ExecuteInsertSteps(context), kBadArgument);
  EXPECT_EQ(handler.ExecuteUpdateSteps(context, 0, 0), kNullArgument);  // no first record
  statement.AddTableNode();
  EXPECT_EQ(handler.ExecuteUpdateSteps(context, 0, 0), kOk);
  EXPECT_EQ(handler.calls.size(), 1u);
}

// A class 4 statement with one table node, wired to fakes for record heads, tables, records and
// the data file. Tests add a record head first, then hand single steps to ExecuteStep or
// RevertStep, without the statement drivers.
class RowSteps : public ::testing::Test {
 protected:
  RowSteps() : statement_(4) {
    node_ = statement_.AddTableNode();
    heads_ = std::make_unique<FakeRecordHeads>(statement_);
    services_.record_heads = heads_.get();
    services_.tables = &tables_;
    services_.step_records = &records_;
    tables_.data_file = &data_file_;
    context_ = statement_.Context(&services_);
  }
  // Gives the head an old image of `length` bytes in the statement.
  void GiveOldImage(RecordHeadRecord* head, uint32_t length) {
    // The head stores a handle into the statement's string space and not a pointer. ASSERT_EQ
    // requires this helper to return void, and its failure leaves only the helper, not the test
    // that called it.
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    ASSERT_EQ(statement_.arena().AllocStringSpace(length, handle, place), kOk);
    head->old_image = handle;
    head->old_length = length;
  }
  // A step of the last row added.
  StepRecord* Step(StepKind kind) {
    // Needs a row in the node already, since the step is tied to the last of Rows(node_).
    // EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value.
    StepRecord* step = nullptr;
    EXPECT_EQ(AppendStep(context_, node_, kind, statement_.Rows(node_).back(), &step), kOk);
    return step;
  }

  // Inserted records are 12 bytes and updated ones 10, so the length in the data file's log tells
  // which of the two builders supplied the record.
  struct FixedRecords final : IStepRecordSource {
    uint8_t bytes[12] = {};
    int32_t BuildInsertedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
      *record = {bytes, 12};
      return kOk;
    }
    int32_t BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
      *record = {bytes, 10};
      return kOk;
    }
  } records_;
  // Order matters: members are destroyed last to first, so the context goes before the services it
  // points to, and those before the statement, tables and record heads they serve.
  TestStatement statement_;
  uint8_t* node_;
  FakeTables tables_;
  RecordingDataFile data_file_;
  std::unique_ptr<FakeRecordHeads> heads_;
  TableKindServices services_;
  CExecuteContext context_;
  RecordingHandler handler_;
};

TEST_F(RowSteps, EachStepReachesItsDataFileOperation) {
  // Row 42 has a new length of 10 and an old image of 30 bytes, two values that cannot be confused
  // in the log when an update is run and then reverted.
  RecordHeadRecord* head = statement_.AddRecordHead(node_, RecordHeadKind::kUpdate, 42);
  head->new_length = 10;
  GiveOldImage(head, 30);
  struct Case {
    StepKind kind;
    uint64_t replacement;
    bool revert;
    const char* call;
  } cases[] = {
      {StepKind::kInsertRow, 0, false, "insert 42 12"},
      {StepKind::kDeleteRow, 0, false, "delete 42"},
      {StepKind::kUpdateRow, 0, false, "update 42 10 10"},
      {StepKind::kUpdateRow, 43, false, "move 42 43"},
      {StepKind::kInsertRow, 0, true, "remove 42"},
      {StepKind::kDeleteRow, 0, true, "restore 42"},
      // The old image's length stands in the head while the file works.
      {StepKind::kUpdateRow, 0, true, "update 42 30 30"},
  };
  for (const Case& c : cases) {
    data_file_.calls.clear();
    StepRecord* step = Step(c.kind);
    // The replacement decides how an update runs: 0 rewrites row 42 in place, while 43 makes it a
    // move from row 42 to row 43.
    step->set_replacement(c.replacement);
    const int32_t code = c.revert ? handler_.RevertStep(context_, *step, node_)
                                  : handler_.ExecuteStep(context_, *step, node_);
    EXPECT_EQ(code, kOk) << c.call;
    EXPECT_EQ(data_file_.calls, (std::vector<std::string>{c.call}));
    // All cases share this head, so a revert that left the old image's 30 in it would spoil later
    // steps. The length must read 10 again after each case.
    EXPECT_EQ(head->new_length, 10u) << c.call;
  }
}

TEST_F(RowSteps, DeletedRowOfAFreshHeadTableIsInsertedAgain) {
  // The node's head kind changes how a delete is undone: here the row is inserted anew from its
  // 30-byte old image, where the default kind of the test above asks the data file to restore row
  // 42.
  AsTableNode(node_)->head_kind = kHeadKindFreshSixteen;
  RecordHeadRecord* head = statement_.AddRecordHead(node_, RecordHeadKind::kDelete, 42);
  head->new_length = 0;
  GiveOldImage(head, 30);
  ASSERT_EQ(handler_.RevertStep(context_, *Step(StepKind::kDeleteRow), node_), kOk);
  EXPECT_EQ(data_file_.calls, (std::vector<std::string>{"insert 42 30"}));
  EXPECT_EQ(head->new_length, 0u);
  // A head whose old image is not in the statement cannot be put back.
  head->old_image = 0;
  // Emptied so that the check below shows the refused revert stopped before it touched the data
  // file.
  data_file_.calls.clear();
  EXPECT_EQ(handler_.RevertStep(context_, *Step(StepKind::kDeleteRow), node_), kNullArgument);
  EXPECT_TRUE(data_file_.calls.empty());
}

TEST_F(RowSteps, IndexStepFailuresFailTheStepDeletesToo) {
  statement_.AddRecordHead(node_, RecordHeadKind::kDelete, 42);
  // RecordingHandler fails each index operation with kFailed, and ExecuteStep must hand that code
  // on. An empty step has no work and succeeds.
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kDeleteIndex), node_), kFailed);
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kUpdateDeleteIndex), node_), kFailed);
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kInsertIndex), node_), kFailed);
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kEmpty), node_), kOk);
  StepRecord* unknown = Step(StepKind::kEmpty);
  // Made as an empty step, then given a kind outside the known ones. Executing it is refused, but
  // reverting it succeeds, as there is nothing of it to undo.
  unknown->kind = 42;
  EXPECT_EQ(handler_.ExecuteStep(context_, *unknown, node_), kInvalidStepType);
  EXPECT_EQ(handler_.RevertStep(context_, *unknown, node_), kOk);
  // A step whose head is gone, or a table without data file.
  StepRecord* orphan = Step(StepKind::kDeleteRow);
  orphan->record_head = 0;
  EXPECT_EQ(handler_.ExecuteStep(context_, *orphan, node_), kNullArgument);
  tables_.data_file = nullptr;
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kDeleteRow), node_), kNullArgument);
}

TEST_F(RowSteps, RevertOfARowNeverInsertedDoesNothing) {
  // The row id 0 marks a head whose row never reached the data file. The head has no old image
  // either, yet all three reverts answer kOk and make no data file call.
  statement_.AddRecordHead(node_, RecordHeadKind::kInsert, 0);
  for (StepKind kind : {StepKind::kInsertRow, StepKind::kDeleteRow, StepKind::kUpdateRow}) {
    EXPECT_EQ(handler_.RevertStep(context_, *Step(kind), node_), kOk);
  }
  EXPECT_TRUE(data_file_.calls.empty());
}

TEST_F(RowSteps, ARevertThatFailsIsLoggedAndReported) {
  // The 8-byte old image is needed for the update's revert to get as far as the data file; without
  // one it would not test the failure set on the next line.
  GiveOldImage(statement_.AddRecordHead(node_, RecordHeadKind::kUpdate, 42), 8);
  data_file_.fail_code = kFailed;
  testing::TraceCapture trace;
  for (StepKind kind : {StepKind::kInsertRow, StepKind::kDeleteRow, StepKind::kUpdateRow}) {
    EXPECT_EQ(handler_.RevertStep(context_, *Step(kind), node_), kFailed);
  }
  EXPECT_EQ(data_file_.calls, (std::vector<std::string>{"remove 42", "restore 42", "update 42 8 8"}));
  std::vector<std::string> logged;
  for (const auto& line : trace.Lines()) {
    // Other trace lines are skipped by code. Each of the three that remain must contain the data
    // file's own code, so the log tells why the revert failed.
    if (line.code == CCommonMemObject::kRevertStepFailed) logged.push_back(line.text);
  }
  ASSERT_EQ(logged.size(), 3u);
  for (const std::string& text : logged) {
    EXPECT_NE(text.find(std::to_string(kFailed)), std::string::npos) << text;
  }
}

TEST_F(RowSteps, CountsAndIndexRebuilds) {
  ASSERT_EQ(handler_.CountRows(context_, 0, 10), kOk);
  EXPECT_EQ(context_.row_count, 7u);
  // Index 11 is of kind 2 and index 13 of kind 0; index 12, added with 0 as its last argument, is
  // passed over by both rebuilds below.
  tables_.AddIndex(11, 1, 11)->m_nIndexKind = 2;
  tables_.AddIndex(12, 2, 0);
  tables_.AddIndex(13, 3, 11)->m_nIndexKind = 0;
  ASSERT_EQ(handler_.RebuildIndexes(context_, &tables_.object()), kOk);
  // With import_checks off, index 11 is built without the unique check it had in the first
  // rebuild; index 13 is built the same way both times.
  context_.import_checks = false;
  ASSERT_EQ(handler_.RebuildIndexes(context_, &tables_.object()), kOk);
  // Each index is cleared directly before it is built, one index after another, and not all
  // cleared first.
  EXPECT_EQ(tables_.index_calls, (std::vector<std::string>{"clear 11", "build 11 unique", "clear 13", "build 13",
                                                           "clear 11", "build 11", "clear 13", "build 13"}));
  tables_.data_file = nullptr;
  EXPECT_EQ(handler_.CountRows(context_, 0, 10), kNullArgument);
}

// ---- The query path ----

struct FakeQuery final : IQueryRunner {
  // The fields above the methods are the answers a case sets, or what the run leaves behind.
  // streamed_to stays null when the query was run without a writer or not run at all.
  bool stream = true;
  bool into = false;
  int32_t run_code = kOk;
  IResultWriter* streamed_to = nullptr;
  int released = 0;
  bool CanStream(CExecuteContext&, uint32_t) override { return stream; }
  bool HasInto(CExecuteContext&, uint32_t) override { return into; }
  int32_t ExecuteQueryChain(CExecuteContext&, uint32_t, IResultWriter* streaming) override {
    streamed_to = streaming;
    return run_code;
  }
  // A value used for nothing else in the cases, so seeing it come back from SelectTable proves the
  // INTO assignment ran and its code was passed on.
  int32_t AssignSelectInto(CExecuteContext&, uint32_t) override { return 1305; }
  void ReleaseQueryObjects(CExecuteContext&) override { ++released; }
};

struct FakeWriter final : IResultWriter {
  // Set by the case and not changed by Write, so a test can pretend that part of a result has
  // already gone out before the query fails.
  bool started = false;
  std::vector<int> written;
  int32_t Prepare(CExecuteContext&) override { return kOk; }
  bool Started() const override { return started; }
  int32_t Write(CExecuteContext&, uint8_t form) override {
    written.push_back(form);
    return kOk;
  }
};

TEST(SelectTable, RunsTheQueryAndWritesItsResult) {
  struct Case {
    const char* what;
    uint8_t statement_class;
    // Streaming takes both this form and the runner's consent: with 255 a willing runner gets the
    // writer, with 0 it does not, even though CanStream says yes.
    uint8_t form;
    bool stream, into, started;
    // A code of -6 after the writer has started means the result was ended early, and SelectTable
    // turns it into kOk with nothing more written. kFailed is returned as it is.
    int32_t run_code;
    int32_t code;
    bool streamed;
    std::vector<int> written;
    // The query's objects are released here only when the run returned something other than kOk,
    // the early end included; after a good run they are left alone.
    int released;
    // Set only when a failure comes after the result began: the writer is then called once more,
    // with the failure in note_code. Before a result, the returned code alone carries it.
    int32_t note;
  } cases[] = {
      {"streamed select", 1, 255, true, false, false, kOk, kOk, true, {255}, 0, 0},
      {"result-wide block", 1, 255, false, false, false, kOk, kOk, false, {255}, 0, 0},
      {"result form 0", 1, 0, true, false, false, kOk, kOk, false, {0}, 0, 0},
      {"explain", 6, 255, true, false, false, kOk, kOk, false, {}, 0, 0},
      {"into", 1, 255, false, true, false, kOk, 1305, false, {}, 0, 0},
      {"ended early by the writer", 1, 255, true, false, true, -6, kOk, true, {}, 1, 0},
      {"failure before a result", 1, 255, true, false, false, kFailed, kFailed, true, {}, 1, 0},
      {"failure after a result began", 1, 255, true, false, true, kFailed, kFailed, true, {255}, 1, kFailed},
      {"not a query", 3, 255, true, false, false, kOk, kBadArgument, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    TestStatement statement(c.statement_class);
    statement.AddTableNode();  // stands for the query block
    statement.head()->server_parsed = c.form;
    FakeQuery query;
    query.stream = c.stream;
    query.into = c.into;
    query.run_code = c.run_code;
    FakeWriter writer;
    writer.started = c.started;
    TableKindServices services;
    services.queries = &query;
    services.result_writer = &writer;
    CExecuteContext context = statement.Context(&services);
    // The real handler, not RecordingHandler, since SelectTable itself is under test; only the
    // query runner and the writer are fakes.
    CCommonMemObject handler;
    EXPECT_EQ(handler.SelectTable(context, 0), c.code) << c.what;
    EXPECT_EQ(query.streamed_to != nullptr, c.streamed) << c.what;
    EXPECT_EQ(writer.written, c.written) << c.what;
    EXPECT_EQ(query.released, c.released) << c.what;
    EXPECT_EQ(context.note_code, c.note) << c.what;
  }
}

}  // namespace
}  // namespace trelun
