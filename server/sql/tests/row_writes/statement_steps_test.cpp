// A write statement's steps over a table and its indexes: applied in order,
// and on a failure reverted last first, leaving rows and keys as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/replay_data_file.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using testing::FakeRecordHeads;
using testing::FakeTables;
using testing::TestStatement;

// A row's values as the statement sees them: its key before and after.
struct RowValues {
  std::string old_key;
  std::string new_key;
};

// A table whose rows are their keys, and its indexes as sets of (key, row),
// changed by the steps. Calls of a kind can be made to fail.
class MemoryTable final : public ITableDataFile, public IIndexKeyWriter, public IReplayDataFile {
 public:
  std::map<uint64_t, std::string> rows;
  std::map<uint32_t, std::set<std::pair<std::string, uint64_t>>> keys;  // by index id
  std::map<const RecordHeadRecord*, RowValues> values;
  std::vector<std::string> calls;
  // The call (its text's first word and count) that fails, and with what.
  std::string fail_word;
  int fail_at = 0;
  int32_t fail_code = kFailed;
  TestStatement* statement = nullptr;
  CExecuteContext* context = nullptr;
  uint64_t next_id = 100;
  uint32_t remove_flags = 0;

  int32_t PlaceNewRows(CExecuteContext&, uint8_t* node, uint32_t) override {
    for (uint32_t handle : statement->Rows(node)) {
      RecordHeadRecord* head = RecordHeadAt(*context, handle);
      if (head->kind == static_cast<uint8_t>(RecordHeadKind::kInsert) && head->data_id == 0) head->data_id = next_id++;
    }
    return kOk;
  }
  uint64_t move_to = 0;  // where RewriteRow moves an updated row; 0 in place
  int32_t RewriteRow(CExecuteContext&, RecordHeadRecord& head) override {
    head.moved_to = move_to;
    return kOk;
  }
  // Record heads are packed: their row is read into a value, never bound.
  int32_t InsertData(CExecuteContext&, RecordHeadRecord& head, RecordView) override {
    return Call("insert", head, [&] { rows[RowOf(head)] = values[&head].new_key; });
  }
  int32_t DeleteRow(CExecuteContext&, RecordHeadRecord& head) override {
    return Call("delete", head, [&] { rows.erase(RowOf(head)); });
  }
  int32_t UpdateData(CExecuteContext&, RecordHeadRecord& head, RecordView) override {
    return Call("update", head, [&] { rows[RowOf(head)] = values[&head].new_key; });
  }
  int32_t MoveRow(CExecuteContext&, RecordHeadRecord& head, uint64_t, RecordView) override {
    return Call("move", head, [] {});
  }
  int32_t MoveRowBack(CExecuteContext&, RecordHeadRecord& head, uint64_t, RecordView) override {
    return Call("move back", head, [] {});
  }
  int32_t RemoveInsertedRow(CExecuteContext& seen, RecordHeadRecord& head) override {
    remove_flags = seen.flags;
    return Call("remove", head, [&] { rows.erase(RowOf(head)); });
  }
  int32_t RestoreDeletedRow(CExecuteContext&, RecordHeadRecord& head) override {
    return Call("restore", head, [&] { rows[RowOf(head)] = values[&head].old_key; });
  }
  void SetFileModified(CExecuteContext&) override {}
  int32_t CountVisibleRows(CExecuteContext&, int64_t, int64_t, uint64_t*) override { return kOk; }

  // ---- Replay: the counter, the recorded places and the backups ----
  uint64_t auto_increment = 1;
  std::set<uint64_t> reserved;
  std::set<uint64_t> deleted_after_restore;  // rows a backup after their restore finds deleted
  int32_t blocks_code = kOk;
  int32_t RaiseAutoIncrement(CExecuteContext&, uint64_t last) override {
    calls.push_back("raise " + std::to_string(last));
    if (last >= auto_increment) auto_increment = last + 1;
    return kOk;
  }
  int32_t TakeRecordedBlocks(CExecuteContext&, uint8_t*) override {
    calls.push_back("blocks");
    return blocks_code;
  }
  int32_t ReserveRow(CExecuteContext&, const RecordHeadRecord& head) override {
    return Call("reserve", head, [&] { reserved.insert(RowOf(head)); });
  }
  std::vector<int32_t> unnamed_keys;  // told by NoteKeyWithoutSteps, by index id
  int32_t NoteKeyWithoutSteps(CExecuteContext&, const IndexInfo& index) override {
    unnamed_keys.push_back(index.m_nIndexID);
    return kOk;
  }
  int32_t BackupRow(CExecuteContext&, const RecordHeadRecord& head, bool deleting) override {
    return Call(deleting ? "backup-delete" : "backup", head, [&]() -> int32_t {
      if (rows.count(RowOf(head)) == 0) return kReadDataIdInvalid;
      return deleted_after_restore.count(RowOf(head)) != 0 ? kRowGoneAfterRestore : kOk;
    });
  }

  int32_t ApplyKey(CExecuteContext&, uint8_t*, const IndexKeyRequest& request) override {
    const RowValues& row = values[request.head];
    const std::string& key = request.image == KeyImage::kNew ? row.new_key : row.old_key;
    auto& index = keys[static_cast<uint32_t>(request.index->m_nIndexID)];
    const char* word = request.operation == KeyOperation::kInsert ? "key+" : "key-";
    return Call(word, *request.head, [&]() -> int32_t {
      if (request.operation != KeyOperation::kInsert) {
        return index.erase({key, request.data_id}) == 1 ? kOk : kKeyNotFound;
      }
      if (request.check_unique) {
        for (const auto& entry : index) {
          if (entry.first == key && entry.second != request.data_id) return kDuplicateEntry;
        }
      }
      index.insert({key, request.data_id});
      return kOk;
    });
  }

 private:
  static uint64_t RowOf(const RecordHeadRecord& head) { return head.data_id; }
  template <typename Work>
  int32_t Call(const std::string& word, const RecordHeadRecord& head, Work work) {
    calls.push_back(word + " " + std::to_string(RowOf(head)));
    if (word == fail_word && --fail_at == 0) return fail_code;
    if constexpr (std::is_same_v<decltype(work()), void>) {
      work();
      return kOk;
    } else {
      return work();
    }
  }
};

class StatementSteps : public ::testing::Test {
 protected:
  StatementSteps() {
    tables_.AddIndex(11, 1)->m_nIndexKind = 1;  // primary key
    tables_.AddIndex(12, 2);                    // plain
    tables_.data_file = &table_;
    services_.tables = &tables_;
    services_.index_keys = &table_;
    services_.step_records = &records_;
    services_.replay = &table_;
    // Rows 1 and 2 with their keys in both indexes.
    for (uint64_t id : {1, 2}) {
      const std::string key = "k" + std::to_string(id);
      table_.rows[id] = key;
      table_.keys[11].insert({key, id});
      table_.keys[12].insert({key, id});
    }
  }

  // A statement of the class with one node (`node_flags` its flags) and a
  // head per row: (data id, old key, new key).
  uint8_t* Statement(StatementClass statement_class, RecordHeadKind kind,
                     const std::vector<std::tuple<uint64_t, std::string, std::string>>& heads,
                     uint8_t node_flags = 0) {
    statement_ = std::make_unique<TestStatement>(static_cast<uint8_t>(statement_class));
    statement_->head()->flush_target_or_records = static_cast<uint32_t>(heads.size());
    uint8_t* node = statement_->AddTableNode();
    AsTableNode(node)->node_flags = node_flags;
    for (const auto& [id, old_key, new_key] : heads) {
      table_.values[statement_->AddRecordHead(node, kind, id)] = {old_key, new_key};
    }
    heads_ = std::make_unique<FakeRecordHeads>(*statement_);
    services_.record_heads = heads_.get();
    context_ = statement_->Context(&services_);
    table_.statement = statement_.get();
    table_.context = &context_;
    EXPECT_EQ(handler_.PrepareStatement(context_), kOk);
    EXPECT_EQ(services_.tables->BindTableRef(context_, node), kOk);
    table_.calls.clear();
    return node;
  }

  struct NoRecords final : IStepRecordSource {
    int32_t BuildInsertedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
      *record = {nullptr, 0};
      return kOk;
    }
    int32_t BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
      *record = {nullptr, 0};
      return kOk;
    }
  } records_;
  FakeTables tables_;
  MemoryTable table_;
  std::unique_ptr<TestStatement> statement_;
  std::unique_ptr<FakeRecordHeads> heads_;
  TableKindServices services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
};

using Calls = std::vector<std::string>;

TEST_F(StatementSteps, TheThirdOfFiveStepsFailingCountsThreeAndRevertsThreeTwoOne) {
  FakeTables bare;  // no index: five row steps
  bare.data_file = &table_;
  services_.tables = &bare;
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert,
                            {{0, "", "a"}, {0, "", "b"}, {0, "", "c"}, {0, "", "d"}, {0, "", "e"}});
  ASSERT_EQ(uint32_t{AsTableNode(node)->step_count}, 5u);
  table_.fail_word = "insert";
  table_.fail_at = 3;
  EXPECT_EQ(handler_.ExecuteTableSteps(context_, node), kFailed);
  EXPECT_EQ(uint32_t{AsTableNode(node)->steps_applied}, 3u);
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_EQ(table_.calls,
            (Calls{"insert 100", "insert 101", "insert 102", "remove 102", "remove 101", "remove 100"}));
  EXPECT_EQ(table_.rows.size(), 2u);
}

TEST_F(StatementSteps, AnInsertMeetingAUniqueKeyLeavesTableAndIndexesAsBefore) {
  const auto rows = table_.rows;
  const auto keys = table_.keys;
  uint8_t* node =
      Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k7"}, {0, "", "k8"}, {0, "", "k1"}});
  EXPECT_EQ(handler_.ExecuteTableSteps(context_, node), kDuplicateEntry);
  EXPECT_EQ(table_.calls.back(), "key+ 102");
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_EQ(table_.rows, rows);
  EXPECT_EQ(table_.keys, keys);
}

TEST_F(StatementSteps, AFailedIndexDeleteFailsAndRevertsItsDelete) {
  const auto rows = table_.rows;
  const auto keys = table_.keys;
  uint8_t* node = Statement(StatementClass::kDelete, RecordHeadKind::kDelete, {{1, "k1", ""}, {2, "k2", ""}});
  // Steps: rows 1 and 2, then per row the keys of indexes 11 and 12; the
  // key of row 2 in index 12 cannot be removed.
  table_.fail_word = "key-";
  table_.fail_at = 4;
  EXPECT_EQ(handler_.ExecuteTableSteps(context_, node), kFailed);
  EXPECT_EQ(uint32_t{AsTableNode(node)->steps_applied}, 6u);
  EXPECT_TRUE(table_.rows.empty());
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_EQ(table_.rows, rows);
  // The key whose removal failed was put back over itself.
  EXPECT_EQ(table_.keys, keys);
}

TEST_F(StatementSteps, ASecondRevertChangesNothing) {
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  EXPECT_EQ(table_.rows.size(), 3u);
  ASSERT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  const auto rows = table_.rows;
  const auto keys = table_.keys;
  table_.calls.clear();
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_TRUE(table_.calls.empty());
  EXPECT_EQ(table_.rows, rows);
  EXPECT_EQ(table_.keys, keys);
  EXPECT_EQ(rows.size(), 2u);
}

TEST_F(StatementSteps, ARevertThatFailsIsReportedAfterTheOthersAreUndone) {
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}, {0, "", "k6"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  table_.fail_word = "remove";
  table_.fail_at = 1;  // the row inserted last cannot be removed
  testing::TraceCapture trace;
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kStatementRevertIncomplete);
  // Every key is gone again and the other row too.
  EXPECT_EQ(table_.keys[11].size(), 2u);
  EXPECT_EQ(table_.keys[12].size(), 2u);
  EXPECT_EQ(table_.rows.count(100), 0u);
  EXPECT_EQ(table_.rows.count(101), 1u);
  bool logged = false;
  for (const auto& line : trace.Lines()) {
    if (line.code == CCommonMemObject::kRevertStepFailed && line.text.find("DataID") != std::string::npos &&
        line.text.find("101") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

class Release final : public IStatementRelease {
 public:
  std::vector<std::string> calls;
  bool transaction = false;
  int32_t UnlockTable(CExecuteContext& context, uint8_t*) override {
    calls.push_back("unlock " + std::to_string(context.current_object->m_nObjectID));
    return kOk;
  }
  bool InTransaction(CExecuteContext&) override { return transaction; }
  void ReleaseModifiedFiles(CExecuteContext&) override { calls.push_back("files"); }
};

TEST_F(StatementSteps, RollbackStepRevertsAFailedStatementAndReleasesItsTables) {
  struct Case {
    const char* what;
    int32_t statement_code;
    int32_t object_id;
    bool transaction;
    size_t rows_after;
    Calls released;
    int32_t logged;
  } cases[] = {
      {"failed, user table", kDuplicateEntry, 120, false, 2, {"unlock 120", "files"},
       CCommonMemObject::kRollbackDone},
      {"failed inside a transaction: its files stay", kDuplicateEntry, 120, true, 2, {"unlock 120"},
       CCommonMemObject::kRollbackDone},
      {"succeeded: its rows stay", kOk, 120, false, 3, {"unlock 120", "files"}, 0},
      {"failed, the server's own table: not reverted", kDuplicateEntry, 7, false, 3, {"unlock 7", "files"}, 0},
  };
  for (const Case& c : cases) {
    table_.next_id = 100;  // a row the case before kept is taken away
    table_.rows.erase(100);
    table_.keys[11].erase({"k5", 100});
    table_.keys[12].erase({"k5", 100});
    tables_.object().m_nObjectID = c.object_id;
    std::memcpy(tables_.object().m_sObjectName, "orders", 7);
    Release release;
    release.transaction = c.transaction;
    services_.release = &release;
    uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}});
    ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk) << c.what;
    testing::TraceCapture trace;
    EXPECT_EQ(handler_.RollbackStep(context_, c.statement_code), kOk) << c.what;
    EXPECT_EQ(table_.rows.size(), c.rows_after) << c.what;
    EXPECT_EQ(release.calls, c.released) << c.what;
    bool logged = false;
    for (const auto& line : trace.Lines()) {
      if (line.code == c.logged && line.text.find("orders") != std::string::npos) logged = true;
    }
    EXPECT_EQ(logged, c.logged != 0) << c.what;
  }
}

TEST_F(StatementSteps, RollbackStepReportsARevertThatFailedAndMarksLackOfRowSpace) {
  tables_.object().m_nObjectID = 120;
  Release release;
  services_.release = &release;
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  table_.fail_word = "remove";
  table_.fail_at = 1;
  testing::TraceCapture trace;
  EXPECT_EQ(handler_.RollbackStep(context_, kAllocateRowSpaceFailed), kStatementRevertIncomplete);
  // The row space failure is told to the data file's undo, on a copy.
  EXPECT_NE(table_.remove_flags & kContextRollbackAfterTimeout, 0u);
  EXPECT_EQ(context_.flags & kContextRollbackAfterTimeout, 0u);
  EXPECT_EQ(release.calls, (Calls{"unlock 120", "files"}));
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == CCommonMemObject::kRollbackFailed;
  EXPECT_TRUE(logged);
}

// A logged plan replayed and taken back by parts: the index steps alone,
// the row steps alone, or everything; takes back go newest first.
TEST_F(StatementSteps, ReplayedPlansAreTakenBackAndReplayedByParts) {
  struct Case {
    const char* name;
    int32_t (*run)(CCommonMemObject&, CExecuteContext&);
    Calls calls;
    size_t rows;         // rows of the table afterwards
    size_t index_keys;   // keys in each index afterwards
  };
  const Case cases[] = {
      {"index steps back", [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertIndexSteps(c); },
       {"key- 101", "key- 101", "key- 100", "key- 100"}, 4, 2},
      {"row steps back", [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertSteps(c, 1); },
       {"remove 101", "remove 100"}, 2, 4},
      {"everything back", [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertSteps(c, 0); },
       {"remove 101", "remove 100", "key- 101", "key- 101", "key- 100", "key- 100"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_.rows.erase(100);
    table_.rows.erase(101);
    table_.next_id = 100;
    for (uint32_t index : {11u, 12u}) {
      table_.keys[index].erase({"k7", 100});
      table_.keys[index].erase({"k8", 101});
    }
    uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k7"}, {0, "", "k8"}});
    ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
    table_.calls.clear();
    EXPECT_EQ(c.run(handler_, context_), kOk);
    EXPECT_EQ(table_.calls, c.calls);
    EXPECT_EQ(table_.rows.size(), c.rows);
    EXPECT_EQ(table_.keys[11].size(), c.index_keys);
    EXPECT_EQ(table_.keys[12].size(), c.index_keys);
  }
  // The index steps taken back come again, in their order, rows untouched.
  table_.calls.clear();
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k9"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  ASSERT_EQ(handler_.RevertIndexSteps(context_), kOk);
  table_.calls.clear();
  EXPECT_EQ(handler_.ReplayIndexSteps(context_), kOk);
  EXPECT_EQ(table_.calls, (Calls{"key+ 102", "key+ 102"}));
  EXPECT_TRUE(table_.keys[11].count({"k9", 102}) == 1 && table_.keys[12].count({"k9", 102}) == 1);
}

TEST_F(StatementSteps, ATakeBackGoesOnPastAFailingStepAndSaysSo) {
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}, {0, "", "k6"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  table_.fail_word = "remove";
  table_.fail_at = 1;  // the newest row cannot be removed
  testing::TraceCapture trace;
  EXPECT_EQ(handler_.RevertSteps(context_, 0), kStatementRevertIncomplete);
  EXPECT_EQ(table_.rows.count(100), 0u);  // the older row and every key are gone all the same
  EXPECT_EQ(table_.keys[11].size(), 2u);
  EXPECT_EQ(table_.keys[12].size(), 2u);
  // Nothing counts as applied any more: the statement's own revert does nothing.
  table_.calls.clear();
  EXPECT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_TRUE(table_.calls.empty());
}

TEST_F(StatementSteps, AFailingIndexStepEndsTheIndexReplay) {
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{0, "", "k5"}, {0, "", "k6"}});
  ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
  ASSERT_EQ(handler_.RevertIndexSteps(context_), kOk);
  table_.calls.clear();
  table_.fail_word = "key+";
  table_.fail_at = 2;
  table_.fail_code = kDuplicateEntry;
  EXPECT_EQ(handler_.ReplayIndexSteps(context_), kDuplicateEntry);
  EXPECT_EQ(table_.calls, (Calls{"key+ 100", "key+ 100"}));
}

TEST(StatementWalks, DamagedChainsEndInsteadOfLooping) {
  TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* first = statement.AddTableNode();
  uint8_t* second = statement.AddTableNode();
  CExecuteContext context = statement.Context(nullptr);
  EXPECT_EQ(NextTableNode(context, first), second);
  AsTableNode(second)->next_node = statement.OffsetOf(first);  // back to the first
  EXPECT_EQ(NextTableNode(context, second), nullptr);
  AsTableNode(second)->next_node = statement.OffsetOf(second);  // itself
  EXPECT_EQ(NextTableNode(context, second), nullptr);
  // A chained statement claiming to be as long as the one holding it.
  std::vector<uint8_t> chained(64, 0);
  const uint32_t claimed = statement.arena().GetSerializedSize() + 100;
  std::memcpy(chained.data(), &claimed, sizeof claimed);
  statement.Chain(chained);
  bool done = false;
  EXPECT_EQ(MoveToChainedStatement(context, &done), kBadArgument);
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// A logged plan applied again: the rows land at their recorded DataIDs,
// the counter ends above the highest recorded value, and a row the plan
// changes but the table lacks is put back from the plan's old image.
class PlanReplay : public StatementSteps {
 protected:
  // Gives the head its old image (the bytes do not matter to the table).
  void GiveOldImage(RecordHeadRecord* head) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    ASSERT_EQ(statement_->arena().AllocStringSpace(8, handle, place), kOk);
    std::memset(place, 'x', 8);
    head->old_image = handle;
    head->old_length = 8;
  }
  RecordHeadRecord* HeadOf(uint8_t* node, size_t n) { return RecordHeadAt(context_, statement_->Rows(node)[n]); }
  bool HasKey(const std::string& key, uint64_t row) {
    return table_.keys[11].count({key, row}) == 1 && table_.keys[12].count({key, row}) == 1;
  }
};

TEST_F(PlanReplay, AReplayedInsertTakesItsRecordedRowsAndRaisesTheCounter) {
  struct Case {
    const char* name;
    uint8_t rows_only;
    bool keys_after;
  };
  for (const Case& c : {Case{"rows and keys", 0, true}, Case{"rows only", 1, false}}) {
    SCOPED_TRACE(c.name);
    table_.rows.erase(500);
    table_.rows.erase(501);
    table_.auto_increment = 3;  // lower than what the plan assigned
    uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{500, "", "k500"}, {501, "", "k501"}});
    AsTableNode(node)->highest_auto_increment = 41;
    for (uint32_t index : {11u, 12u}) {
      table_.keys[index].erase({"k500", 500});
      table_.keys[index].erase({"k501", 501});
    }
    ASSERT_EQ(handler_.ReplaySteps(context_, c.rows_only), kOk);
    EXPECT_NE(context_.flags & kContextReplay, 0u);
    EXPECT_EQ(table_.auto_increment, 42u);
    EXPECT_EQ(table_.rows[500], "k500");
    EXPECT_EQ(table_.rows[501], "k501");
    EXPECT_EQ(table_.next_id, 100u) << "no new row slot was taken";
    EXPECT_EQ(HasKey("k500", 500) && HasKey("k501", 501), c.keys_after);
    const Calls head_calls(table_.calls.begin(), table_.calls.begin() + 6);
    EXPECT_EQ(head_calls, (Calls{"raise 41", "blocks", "reserve 500", "reserve 501", "insert 500", "insert 501"}));
    EXPECT_EQ(AsTableNode(node)->steps_applied, AsTableNode(node)->step_count);
    if (c.rows_only != 0) {
      // The index steps come after, by themselves.
      ASSERT_EQ(handler_.ReplayIndexSteps(context_), kOk);
      EXPECT_TRUE(HasKey("k500", 500) && HasKey("k501", 501));
    }
  }
}

// A key made after a logged statement has no step in it: applying the
// statement again or taking it back under the replay tells that key (once
// per node), never the keys the steps name; a statement's own take-back
// outside a replay, and a plan with no row step, tell none.
TEST_F(PlanReplay, AKeyTheStepsDoNotNameIsToldByTheReplay) {
  struct Case {
    const char* name;
    bool key_made_after;
    bool replay;
    int32_t (*run)(CCommonMemObject&, CExecuteContext&);
    std::vector<int32_t> told;
  };
  const auto apply = [](CCommonMemObject& h, CExecuteContext& c) { return h.ReplaySteps(c, 0); };
  const auto apply_rows = [](CCommonMemObject& h, CExecuteContext& c) { return h.ReplaySteps(c, 1); };
  const auto take_back = [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertSteps(c, 0); };
  const auto take_back_keys = [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertIndexSteps(c); };
  const auto recover = [](CCommonMemObject& h, CExecuteContext& c) { return h.ExecuteRecover(c, 0); };
  const Case cases[] = {
      {"applied, key made after", true, true, apply, {13}},
      {"rows applied, key made after", true, true, apply_rows, {13}},
      {"recovered, key made after", true, true, recover, {13}},
      {"taken back, key made after", true, true, take_back, {13}},
      {"only keys taken back", true, true, take_back_keys, {}},
      {"applied, every key named", false, true, apply, {}},
      {"own take-back outside a replay", true, false, take_back, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTables tables;
    tables.AddIndex(11, 1)->m_nIndexKind = 1;
    tables.AddIndex(12, 2);
    tables.data_file = &table_;
    services_.tables = &tables;
    table_.rows.erase(700);
    uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{700, "", "k700"}});
    ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
    if (c.key_made_after) tables.AddIndex(13, 3);
    if (c.replay) context_.flags |= kContextReplay;
    table_.unnamed_keys.clear();
    EXPECT_EQ(c.run(handler_, context_), kOk);
    EXPECT_EQ(table_.unnamed_keys, c.told);
  }
  services_.tables = &tables_;
}

// An UPDATE that rewrote its rows in place and assigned none of a key's
// columns left every entry of that key as it was, so the replay tells no
// such key made after it, nor the keys the statement had no step for. A
// key whose column it assigned, a row it moved, values triggers set, a SET
// list the log cannot tell, and every INSERT and DELETE are told as before.
TEST_F(PlanReplay, AKeyOverColumnsAnUpdateLeftIsNotTold) {
  struct Case {
    const char* name;
    StatementClass statement_class;
    RecordHeadKind kind;
    std::vector<uint8_t> changed;      // the SET list's columns
    std::vector<uint8_t> key_columns;  // of key 13, made after the statement
    std::vector<int32_t> told;
    uint64_t moved_to = 0;
    bool triggers = false;
    bool generated = false;  // column 3 is generated
    bool prefix = false;     // key 13 holds the first bytes of its column
  };
  using K = RecordHeadKind;
  constexpr StatementClass kUpdate = StatementClass::kUpdate;
  const Case cases[] = {
      {"a column no key names", kUpdate, K::kUpdate, {4}, {3}, {}},
      {"the key's column", kUpdate, K::kUpdate, {3}, {3}, {13}},
      {"the second of the key's columns", kUpdate, K::kUpdate, {4}, {3, 4}, {13}},
      {"a key of two columns left", kUpdate, K::kUpdate, {4}, {3, 2}, {}},
      {"a prefix key's column left", kUpdate, K::kUpdate, {4}, {3}, {}, 0, false, false, true},
      {"a prefix key's column", kUpdate, K::kUpdate, {3}, {3}, {13}, 0, false, false, true},
      {"a JSON path key, the document left", kUpdate, K::kUpdate, {4}, {kKeyOnJsonColumn}, {}},
      {"a JSON path key, the document assigned", kUpdate, K::kUpdate, {kKeyOnJsonColumn}, {kKeyOnJsonColumn}, {13}},
      {"a key on a generated column", kUpdate, K::kUpdate, {4}, {3}, {13}, 0, false, true},
      {"a row moved", kUpdate, K::kUpdate, {4}, {3}, {13}, 900},
      {"values set by triggers", kUpdate, K::kUpdate, {4}, {3}, {13}, 0, true},
      // What the log cannot tell: every key the steps do not name.
      {"a SET list naming no column", kUpdate, K::kUpdate, {}, {3}, {11, 12, 13}},
      {"a SET list naming a column the table lacks", kUpdate, K::kUpdate, {4, 9}, {3}, {11, 12, 13}},
      {"an upsert's updated rows", StatementClass::kInsert, K::kUpdate, {4}, {3}, {13}},
      {"inserted rows", StatementClass::kInsert, K::kInsert, {4}, {3}, {13}},
      {"deleted rows", StatementClass::kDelete, K::kDelete, {4}, {3}, {13}},
  };
  struct Run {
    const char* name;
    bool on_disk;  // the statement's rows and keys are in the table when the run starts
    int32_t (*run)(CCommonMemObject&, CExecuteContext&);
  };
  const Run runs[] = {
      {"applied", false, [](CCommonMemObject& h, CExecuteContext& c) { return h.ReplaySteps(c, 0); }},
      {"taken back", true, [](CCommonMemObject& h, CExecuteContext& c) { return h.RevertSteps(c, 0); }},
      {"recovered", false,
       [](CCommonMemObject& h, CExecuteContext& c) {
         if (const int32_t code = h.PreRecover(c, 0); code != kOk) return code;
         return h.ExecuteRecover(c, 0);
       }},
  };
  // Rows 1 and 2 under both keys, as before the statement.
  const auto rows_before = [&] {
    table_.rows = {{1, "k1"}, {2, "k2"}};
    table_.keys[11] = {{"k1", 1}, {"k2", 2}};
    table_.keys[12] = {{"k1", 1}, {"k2", 2}};
  };
  for (const Case& c : cases) {
    for (const Run& run : runs) {
      SCOPED_TRACE(std::string(c.name) + ", " + run.name);
      FakeTables tables;
      tables.AddIndex(11, 1)->m_nIndexKind = 1;
      tables.AddIndex(12, 2);
      tables.object().m_pFieldInfo[2].m_bExpression = c.generated ? 1 : 0;
      tables.changed_columns = c.changed;
      tables.data_file = &table_;
      services_.tables = &tables;
      rows_before();
      const std::tuple<uint64_t, std::string, std::string> row =
          c.kind == K::kInsert ? std::make_tuple(uint64_t{700}, std::string(), std::string("k700"))
          : c.kind == K::kDelete ? std::make_tuple(uint64_t{2}, std::string("k2"), std::string())
                                 : std::make_tuple(uint64_t{2}, std::string("k2"), std::string("k2b"));
      table_.move_to = c.moved_to;
      uint8_t* node = Statement(c.statement_class, c.kind, {row}, c.triggers ? kNodeValuesSetByTriggers : 0);
      table_.move_to = 0;
      if (c.kind != K::kInsert) GiveOldImage(HeadOf(node, 0));
      ASSERT_EQ(handler_.ExecuteTableSteps(context_, node), kOk);
      if (!run.on_disk) rows_before();
      IndexInfo* made_after = tables.AddIndex(13, c.key_columns[0]);
      for (size_t k = 1; k < c.key_columns.size(); ++k) made_after->m_nKeyFields[k] = c.key_columns[k];
      if (c.prefix) made_after->m_nKeyLength[0] = 3;
      context_.flags |= kContextReplay;
      table_.unnamed_keys.clear();
      EXPECT_EQ(run.run(handler_, context_), kOk);
      EXPECT_EQ(table_.unnamed_keys, c.told);
    }
  }
  services_.tables = &tables_;
}

TEST_F(PlanReplay, AFailingStepEndsTheReplayAndItsRevertTakesBackWhatWasApplied) {
  uint8_t* node = Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{600, "", "k600"}, {601, "", "k1"}});
  table_.fail_word = "key+";
  table_.fail_at = 3;  // the second row's primary key
  table_.fail_code = kDuplicateEntry;
  EXPECT_EQ(handler_.ReplaySteps(context_, 0), kDuplicateEntry);
  table_.fail_word.clear();
  ASSERT_EQ(handler_.RevertTableSteps(context_, node), kOk);
  EXPECT_EQ(table_.rows.count(600) + table_.rows.count(601), 0u);
  EXPECT_FALSE(HasKey("k600", 600));
  EXPECT_EQ(table_.keys[11].size(), 2u);
}

TEST_F(PlanReplay, AMissingRowIsRestoredFromItsOldImageBeforeTheUpdateApplies) {
  tables_.changed_columns = {1, 2};
  uint8_t* node = Statement(StatementClass::kUpdate, RecordHeadKind::kUpdate, {{7, "k7", "k7b"}, {1, "k1", "k1b"}});
  GiveOldImage(HeadOf(node, 0));
  testing::TraceCapture trace;
  ASSERT_EQ(handler_.PreRecover(context_, 0), kOk);
  EXPECT_EQ(table_.rows.count(7), 1u);
  EXPECT_TRUE(HasKey("k7", 7)) << "the restored row has its keys";
  int restored = 0;
  for (const auto& line : trace.Lines()) restored += line.code == CCommonMemObject::kMissingRowRestored ? 1 : 0;
  EXPECT_EQ(restored, 1);
  ASSERT_EQ(handler_.ExecuteRecover(context_, 0), kOk);
  EXPECT_EQ(table_.rows[7], "k7b");
  EXPECT_EQ(table_.rows[1], "k1b");
  EXPECT_TRUE(HasKey("k7b", 7) && !HasKey("k7", 7));
  EXPECT_TRUE(HasKey("k1b", 1) && !HasKey("k1", 1));
}

TEST_F(PlanReplay, AReplayedUpdateTakesAgainTheSlotItsMovedRowWentTo) {
  tables_.changed_columns = {1, 2};
  uint8_t* node = Statement(StatementClass::kUpdate, RecordHeadKind::kUpdate, {{7, "k7", "k7b"}, {1, "k1", "k1b"}});
  HeadOf(node, 0)->moved_to = 900;
  ASSERT_EQ(handler_.PreRecover(context_, 0), kOk);
  const auto reserved = [&](const char* call) { return std::count(table_.calls.begin(), table_.calls.end(), call); };
  EXPECT_EQ(reserved("reserve 900"), 1);
  EXPECT_EQ(reserved("reserve 7") + reserved("reserve 1"), 0) << "rows changed in place keep their slots";
}

// What the backup of each head leads to, by the head and the table.
TEST_F(PlanReplay, HeadsThatCannotOrNeedNotBeRestoredArePassedOver) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool old_image;
    bool deleted_after_restore;
    Calls calls_on_row;  // the row calls of PreRecover about row 7
  };
  const Case cases[] = {
      {"skipped", kRecordHeadSkipped, true, false, {}},
      {"no old image", 0, false, false, {"backup 7"}},
      {"deleted after its restore", 0, true, true, {"backup 7", "insert 7", "backup 7"}},
  };
  tables_.changed_columns = {1, 2};
  const auto row_calls = [&] {
    Calls on_row;
    for (const std::string& call : table_.calls) {
      const bool row_call = call.compare(0, 3, "key") != 0;
      if (row_call && call.size() > 2 && call.compare(call.size() - 2, 2, " 7") == 0) on_row.push_back(call);
    }
    return on_row;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_.rows.erase(7);
    table_.deleted_after_restore.clear();
    if (c.deleted_after_restore) table_.deleted_after_restore.insert(7);
    uint8_t* node = Statement(StatementClass::kUpdate, RecordHeadKind::kUpdate, {{7, "k7", "k7b"}, {2, "k2", "k2b"}});
    if (c.old_image) GiveOldImage(HeadOf(node, 0));
    HeadOf(node, 0)->flags |= c.flags;
    testing::TraceCapture trace;
    ASSERT_EQ(handler_.PreRecover(context_, 0), kOk);
    EXPECT_EQ(row_calls(), c.calls_on_row);
    bool logged = false;
    for (const auto& line : trace.Lines()) logged = logged || line.code == CCommonMemObject::kMissingRowRestored;
    EXPECT_EQ(logged, c.deleted_after_restore);
    if (c.deleted_after_restore) {
      // The row's steps are disabled; the statement's other row applies.
      table_.calls.clear();
      ASSERT_EQ(handler_.ExecuteRecover(context_, 0), kOk);
      EXPECT_TRUE(row_calls().empty());
      EXPECT_EQ(table_.rows[2], "k2b");
      EXPECT_TRUE(HasKey("k2b", 2));
    }
  }
}

TEST_F(PlanReplay, TheFirstFailureOfTheCatchUpIsAnswered) {
  Statement(StatementClass::kInsert, RecordHeadKind::kInsert, {{700, "", "k700"}});
  table_.blocks_code = kRecycledBlockSizeIncorrect;
  EXPECT_EQ(handler_.PreRecover(context_, 0), kRecycledBlockSizeIncorrect);
  EXPECT_EQ(handler_.ReplaySteps(context_, 0), kRecycledBlockSizeIncorrect);
  EXPECT_EQ(table_.rows.count(700), 0u);
  table_.blocks_code = kOk;
  services_.replay = nullptr;
  EXPECT_EQ(handler_.ReplaySteps(context_, 0), kNullArgument);
  tables_.data_file = nullptr;
  services_.replay = &table_;
  EXPECT_EQ(handler_.PreRecover(context_, 0), kNullArgument);
}

}  // namespace
}  // namespace trelun
