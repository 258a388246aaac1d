// Index steps writing real keys into a cached index file: keys built from
// stored records, the all-NULL primary key refused, a VARCHAR prefix cut
// in characters, unchanged keys left alone and reverts taking keys back;
// the CHAR length check of key builds.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "core/json/json_stored_value.h"
#include "core/session/ddl_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/cached_index_tree.h"
#include "server/storage/tests/support/int_text_record.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun::storage::testing {
namespace {

using trelun::testing::HeapRecordBuffers;
using trelun::testing::RecordTestTable;
using trelun::testing::TestStatement;
using trelun::testing::TextCell;

constexpr int32_t kPrimaryId = 31;
constexpr int32_t kNameId = 32;

// The writer over the rig's session and changed-block list.
class RigKeyWriter final : public CIndexKeyWriter {
 public:
  explicit RigKeyWriter(CachedIndexFixture& rig) : rig_(rig) {}

 protected:
  IndexFileContext IndexContextFor(const CExecuteContext& context) override { return rig_.Context(context.stamp); }

 private:
  CachedIndexFixture& rig_;
};

// The new record of each head.
class NewRecords final : public IStepRecordSource {
 public:
  int32_t BuildInsertedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord& head, RecordView* record) override {
    return Find(head, record);
  }
  int32_t BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord& head, RecordView* record) override {
    return Find(head, record);
  }
  std::map<const RecordHeadRecord*, std::string> records;

 private:
  int32_t Find(const RecordHeadRecord& head, RecordView* record) {
    const auto it = records.find(&head);
    if (it == records.end()) return kNullArgument;
    *record = {reinterpret_cast<const uint8_t*>(it->second.data()), static_cast<uint32_t>(it->second.size())};
    return kOk;
  }
};

// A table over one cached index file, with the writer, the step handler
// and the heads of one statement.
class KeyStepsRig : public CachedIndexTreeFixture {
 protected:
  KeyStepsRig(const std::vector<trelun::testing::ColumnSpec>& specs, bool extra_json)
      : columns_(specs, extra_json), column_count_(static_cast<uint8_t>(specs.size())), slots_(extra_json ? 1 : 0) {}

  void SetUp() override {
    key_services = &services;
    BuildAndOpen();
    ASSERT_FALSE(HasFatalFailure());
    table_ = NewObjectInfo();
    table_->m_pFieldInfo = &columns_.field(0);
    table_->m_nFieldNum = column_count_;
    table_->m_nFieldArraySize = static_cast<uint8_t>(column_count_ + slots_);
    build_.columns = columns_.columns();
    build_.buffers = &record_buffers_;
    build_.pool = &pool_;
    node_ = statement_.AddTableNode();
    step_services_.step_records = &records_;
    step_services_.index_keys = &writer_;
    context_ = statement_.Context(&step_services_);
    context_.current_object = table_;
    context_.table_node = node_;
    context_.stamp = 100;
  }
  void TearDown() override {
    table_->m_pFieldInfo = nullptr;
    table_->m_pIndexList = nullptr;
    FreeObjectInfo(table_);
    CachedIndexTreeFixture::TearDown();
  }
  IndexInfo* AddIndex(int32_t id, uint8_t key_kind, ValueType type, uint8_t column, uint16_t prefix) {
    const uint8_t types[] = {static_cast<uint8_t>(type), static_cast<uint8_t>(ValueType::Bigint)};
    EXPECT_EQ(file->AddIndexEntry(Context(), static_cast<uint32_t>(id), 2, types), kOk);
    IndexInfo* index = descriptors.Add(id);
    index->m_nIndexType = key_kind;
    index->m_nKeyPartNum = 2;
    index->m_nKeyType[0] = types[0];
    index->m_nKeyType[1] = types[1];
    index->m_nKeyFields[0] = column;
    index->m_nKeyLength[0] = prefix;
    file->BindIndexInfo(index);
    index->m_pNext = table_->m_pIndexList;
    table_->m_pIndexList = index;
    return index;
  }
  // A head of row `id` with its new record and its old image.
  RecordHeadRecord* Head(RecordHeadKind kind, uint64_t id, const std::string& new_record,
                         const std::string& old_image = {}) {
    RecordHeadRecord* head = statement_.AddRecordHead(node_, kind, id);
    if (!new_record.empty()) records_.records[head] = new_record;
    if (!old_image.empty()) {
      uint8_t* place = nullptr;
      uint32_t handle = 0;
      const auto length = static_cast<uint32_t>(old_image.size());
      EXPECT_EQ(context_.arena->AllocStringSpace(length, handle, place), kOk);
      std::memcpy(place, old_image.data(), length);
      head->old_image = handle;
      head->old_length = length;
    }
    return head;
  }
  // Runs (or reverts) the step of the last head on an index.
  int32_t Run(StepKind kind, const IndexInfo* index, bool revert = false) {
    StepRecord* step = nullptr;
    EXPECT_EQ(AppendStep(context_, node_, kind, statement_.Rows(node_).back(), &step), kOk);
    step->set_index_id(static_cast<uint32_t>(index->m_nIndexID));
    return revert ? handler_.RevertStep(context_, *step, node_) : handler_.ExecuteStep(context_, *step, node_);
  }
  // Takes the key out of the index: kOk when it was there,
  // kBtreeNoKeyMatched when it was not (an empty index answers kOk).
  int32_t Take(IndexInfo* index, const ValueCell& value, uint64_t row) {
    IndexSearchState state;
    state.index_id = static_cast<uint32_t>(index->m_nIndexID);
    state.key_kind = index->m_nIndexType;
    state.index = index;
    state.data_id = static_cast<DataID>(row);
    state.part_count = 1;
    state.parts[0].value_type = index->m_nKeyType[0];
    state.parts[0].low = value;
    state.parts[0].high = value;
    return file->DeleteIndex(Context(), state);
  }
  // The index holds the key of the row exactly once.
  void ExpectHeldOnce(IndexInfo* index, const ValueCell& value, uint64_t row) {
    EXPECT_EQ(Take(index, value, row), kOk);
    EXPECT_EQ(Take(index, value, row), kBtreeNoKeyMatched);
  }

  FakeKeyServices services;
  RecordTestTable columns_;
  uint8_t column_count_;
  uint8_t slots_;
  HeapRecordBuffers record_buffers_;
  CTrelunBufferPool pool_;
  RecordBuildContext build_;
  ObjectInfo* table_ = nullptr;
  TestStatement statement_{3};
  uint8_t* node_ = nullptr;
  NewRecords records_;
  RigKeyWriter writer_{*this};
  TableKindServices step_services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
};

// Table t (c1 INT primary key, c2 VARCHAR(20) with an index on its first
// three characters) over one cached index file.
class IndexKeyWriterSteps : public KeyStepsRig {
 protected:
  IndexKeyWriterSteps() : KeyStepsRig({{ValueType::Int}, {ValueType::Varchar, 20}}, false) {}

  void SetUp() override {
    KeyStepsRig::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    name_ = AddIndex(kNameId, 28, ValueType::Varchar, 2, 3);
    primary_ = AddIndex(kPrimaryId, 11, ValueType::Int, 1, 0);
    primary_->m_nIndexKind = 1;
  }
  std::string Record(std::optional<int32_t> number, std::string_view name) {
    return trelun::testing::IntTextRecord(build_, number, name);
  }
  // Row `id` inserted with its keys in both indexes.
  void InsertRow(uint64_t id, const std::string& record) {
    Head(RecordHeadKind::kInsert, id, record);
    ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
    ASSERT_EQ(Run(StepKind::kInsertIndex, name_), kOk);
  }
  // The last head's update steps on both indexes, old key first.
  void UpdateKeys() {
    for (IndexInfo* index : {primary_, name_}) {
      ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, index), kOk);
      ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, index), kOk);
    }
  }

  IndexInfo* primary_ = nullptr;
  IndexInfo* name_ = nullptr;
};

TEST_F(IndexKeyWriterSteps, InsertWritesKeysFromTheRecordWithPrefixesCutInCharacters) {
  Head(RecordHeadKind::kInsert, 1, Record(5, "abcdef"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
  ASSERT_EQ(Run(StepKind::kInsertIndex, name_), kOk);
  // Two-byte characters: the prefix keeps three characters, six bytes.
  Head(RecordHeadKind::kInsert, 2, Record(6, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, name_), kOk);
  // A second row with the same primary key is refused: row 1 is committed.
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted, 5});
  Head(RecordHeadKind::kInsert, 3, Record(5, "x"));
  EXPECT_EQ(Run(StepKind::kInsertIndex, primary_), kDuplicateEntry);

  EXPECT_EQ(Take(name_, TextCell("abcdef"), 1), kBtreeNoKeyMatched);
  ExpectHeldOnce(name_, TextCell("abc"), 1);
  EXPECT_EQ(Take(name_, TextCell("\xC3\xA9\xC3\xA9"), 2), kBtreeNoKeyMatched);
  ExpectHeldOnce(name_, TextCell("\xC3\xA9\xC3\xA9\xC3\xA9"), 2);
  ExpectHeldOnce(primary_, IntCell(5), 1);
  EXPECT_EQ(Take(primary_, IntCell(5), 3), kBtreeNoKeyMatched);
}

TEST_F(IndexKeyWriterSteps, AllNullPrimaryKeyIsRefusedAndLeavesTheIndexAlone) {
  Head(RecordHeadKind::kInsert, 1, Record(7, "a"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
  Head(RecordHeadKind::kInsert, 2, Record(std::nullopt, "b"));
  EXPECT_EQ(Run(StepKind::kInsertIndex, primary_), kNullPrimaryKey);
  EXPECT_EQ(Take(primary_, NullCell(), 2), kBtreeNoKeyMatched);
  ExpectHeldOnce(primary_, IntCell(7), 1);
}

TEST_F(IndexKeyWriterSteps, UpdateMovesChangedKeysOnlyAndItsRevertPutsThemBack) {
  const std::string before = Record(5, "abcdef");
  InsertRow(1, before);

  // c1 5 -> 6; c2 changes only past the prefix, so its key stays as it is.
  Head(RecordHeadKind::kUpdate, 1, Record(6, "abcxyz"), before);
  UpdateKeys();
  // Reverted, newest step first.
  for (IndexInfo* index : {name_, primary_}) {
    ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, index, true), kOk);
    ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, index, true), kOk);
  }
  EXPECT_EQ(Take(primary_, IntCell(6), 1), kBtreeNoKeyMatched);
  ExpectHeldOnce(primary_, IntCell(5), 1);
  ExpectHeldOnce(name_, TextCell("abc"), 1);
}

TEST_F(IndexKeyWriterSteps, UpdateChangingAKeyReplacesItAndUnindexedChangesLeaveTheIndexUntouched) {
  const std::string before = Record(5, "abcdef");
  InsertRow(1, before);
  const std::string after = Record(6, "abcdef");
  Head(RecordHeadKind::kUpdate, 1, after, before);
  UpdateKeys();
  // The unchanged key was neither removed nor inserted again: no key calls.
  const size_t calls = services.modes.size();
  Head(RecordHeadKind::kUpdate, 1, after, after);
  ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, name_), kOk);
  ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, name_), kOk);
  EXPECT_EQ(services.modes.size(), calls);

  EXPECT_EQ(Take(primary_, IntCell(5), 1), kBtreeNoKeyMatched);
  ExpectHeldOnce(primary_, IntCell(6), 1);
  ExpectHeldOnce(name_, TextCell("abc"), 1);
}

TEST_F(IndexKeyWriterSteps, DeleteRemovesTheKeyAndItsRevertPutsItBack) {
  const std::string row = Record(5, "abc");
  Head(RecordHeadKind::kInsert, 1, row);
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
  Head(RecordHeadKind::kDelete, 1, {}, row);
  ASSERT_EQ(Run(StepKind::kDeleteIndex, primary_), kOk);
  // A second removal finds nothing to remove.
  EXPECT_EQ(Run(StepKind::kDeleteIndex, primary_), kKeyNotFound);
  ASSERT_EQ(Run(StepKind::kDeleteIndex, primary_, true), kOk);
  ExpectHeldOnce(primary_, IntCell(5), 1);
}

// The head names the row where it lay; moved_to where the update put it.
TEST_F(IndexKeyWriterSteps, MovedRowsKeysGoUnderItsNewRowEvenWhenEqualAndItsRevertBringsThemBack) {
  for (const bool revert : {false, true}) {
    SCOPED_TRACE(revert ? "reverted" : "moved");
    const uint64_t base = revert ? 100 : 0;
    const int key = 5 + static_cast<int>(base);
    // Names of the 3-character key prefix and longer.
    const std::string short_name = revert ? "ab" : "de";
    const std::string long_name = revert ? "pqrstuvw" : "tuvwxyz";
    const std::string long_key = long_name.substr(0, 3);
    InsertRow(base + 1, Record(key, short_name));
    // Its primary key stays equal, its name key grows.
    RecordHeadRecord* moved = Head(RecordHeadKind::kUpdate, base + 1, Record(key, long_name), Record(key, short_name));
    moved->moved_to = base + 12;
    UpdateKeys();
    if (revert) {
      for (IndexInfo* index : {name_, primary_}) {
        ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, index, true), kOk);
        ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, index, true), kOk);
      }
    }
    const uint64_t held = revert ? base + 1 : base + 12;
    const uint64_t gone = revert ? base + 12 : base + 1;
    EXPECT_EQ(Take(primary_, IntCell(key), gone), kBtreeNoKeyMatched);
    EXPECT_EQ(Take(name_, TextCell(short_name), base + 12), kBtreeNoKeyMatched);
    EXPECT_EQ(Take(name_, TextCell(long_key), base + 1), kBtreeNoKeyMatched);
    ExpectHeldOnce(primary_, IntCell(key), held);
    ExpectHeldOnce(name_, TextCell(revert ? short_name : long_key), held);
  }
}

TEST_F(IndexKeyWriterSteps, DeleteRevertOfAKeyStillThereKeepsItOnce) {
  const std::string row = Record(5, "abc");
  Head(RecordHeadKind::kInsert, 1, row);
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
  // The delete failed before its key went: the revert finds it in place,
  // and the row's own committed key is no duplicate of it.
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted, 5});
  Head(RecordHeadKind::kDelete, 1, {}, row);
  EXPECT_EQ(Run(StepKind::kDeleteIndex, primary_, true), kOk);
  ExpectHeldOnce(primary_, IntCell(5), 1);
}

TEST_F(IndexKeyWriterSteps, InsertRevertTakesTheKeyBack) {
  Head(RecordHeadKind::kInsert, 1, Record(5, "abc"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_), kOk);
  ASSERT_EQ(Run(StepKind::kInsertIndex, primary_, true), kOk);
  EXPECT_EQ(Take(primary_, IntCell(5), 1), kBtreeNoKeyMatched);
}

// A recovery takes back every logged statement newest first, but the log
// need not explain a row: an older change of the same transaction may be
// gone from it. A deleted or updated row's old key then goes back only
// where the file holds a row with that key; a statement's own revert is
// not checked.
TEST_F(IndexKeyWriterSteps, TakeBackOnReplayPutsAnOldKeyBackOnlyWithItsStoredRow) {
  trelun::testing::FakeTables tables;
  trelun::testing::RecordingDataFile data_file;
  tables.data_file = &data_file;
  step_services_.tables = &tables;
  data_file.stored_rows_known = true;
  InsertRow(900, Record(900, "zzz"));  // an index never empty: a missing key is told apart
  enum class Stored { kSameRow, kOtherRow, kNone, kCannotTell };
  struct Case {
    const char* what;
    RecordHeadKind head_kind;
    StepKind step;
    Stored stored;
    bool replay;
    bool key_back;
  } cases[] = {
      {"delete, its row restored", RecordHeadKind::kDelete, StepKind::kDeleteIndex, Stored::kSameRow, true, true},
      {"delete, another row at the slot", RecordHeadKind::kDelete, StepKind::kDeleteIndex, Stored::kOtherRow, true,
       false},
      {"delete, no row at the slot", RecordHeadKind::kDelete, StepKind::kDeleteIndex, Stored::kNone, true, false},
      {"delete, the file cannot tell", RecordHeadKind::kDelete, StepKind::kDeleteIndex, Stored::kCannotTell, true,
       true},
      {"delete, a statement's own revert", RecordHeadKind::kDelete, StepKind::kDeleteIndex, Stored::kOtherRow, false,
       true},
      {"update, its old image back", RecordHeadKind::kUpdate, StepKind::kUpdateDeleteIndex, Stored::kSameRow, true,
       true},
      {"update, the slot holds another image", RecordHeadKind::kUpdate, StepKind::kUpdateDeleteIndex,
       Stored::kOtherRow, true, false},
  };
  const uint32_t kept_flags = context_.flags;
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const uint64_t row = static_cast<uint64_t>(n);
    const std::string old_image = Record(n, "abc");
    const std::string other = Record(100 + n, "xyz");
    data_file.stored_rows.erase(row);
    data_file.stored_rows_known = c.stored != Stored::kCannotTell;
    if (c.stored == Stored::kSameRow) data_file.stored_rows[row] = old_image;
    if (c.stored == Stored::kOtherRow) data_file.stored_rows[row] = other;
    context_.flags = kept_flags | (c.replay ? kContextReplay | kContextTakingBack : 0u);
    Head(c.head_kind, row, c.head_kind == RecordHeadKind::kUpdate ? other : std::string{}, old_image);
    ASSERT_EQ(Run(c.step, primary_, true), kOk);
    context_.flags = kept_flags;
    if (c.key_back) {
      ExpectHeldOnce(primary_, IntCell(n), row);
    } else {
      EXPECT_EQ(Take(primary_, IntCell(n), row), kBtreeNoKeyMatched);
    }
  }
  ExpectHeldOnce(primary_, IntCell(900), 900);
}


// Keys on JSON paths into the table's extra JSON column: t (c1 INT, $),
// with the multi-valued keys $."tags"[ANY] (text) and $."n"[ANY] (BIGINT),
// and the single-valued key $."a"."b" (text).
class JsonPathKeySteps : public KeyStepsRig {
 protected:
  JsonPathKeySteps() : KeyStepsRig({{ValueType::Int}}, true) {}

  void SetUp() override {
    KeyStepsRig::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    tags_ = PathIndex(41, 28, ValueType::Varchar, {{"tags", kAnySubscript}});
    numbers_ = PathIndex(42, 12, ValueType::Bigint, {{"n", kAnySubscript}});
    single_ = PathIndex(43, 28, ValueType::Varchar, {{"a", -1}, {"b", -1}});
  }
  // An index on the path of (name, subscript) steps, -1 no subscript.
  IndexInfo* PathIndex(int32_t id, uint8_t key_kind, ValueType type,
                       const std::vector<std::pair<std::string, int>>& steps) {
    IndexInfo* index = AddIndex(id, key_kind, type, kKeyOnJsonColumn, 0);
    auto* path = static_cast<IndexKeyPath*>(std::calloc(1, sizeof(IndexKeyPath)));
    path->m_pSteps = static_cast<char**>(std::calloc(steps.size(), sizeof(char*)));
    path->m_pStepInfo = static_cast<IndexKeyPathStep*>(std::calloc(steps.size(), sizeof(IndexKeyPathStep)));
    for (size_t k = 0; k < steps.size(); ++k) {
      path->m_pSteps[k] = strdup(steps[k].first.c_str());
      path->m_pStepInfo[k] = IndexKeyPathStep{static_cast<uint8_t>(steps[k].first.size()),
                                              static_cast<uint8_t>(steps[k].second >= 0 ? 1 : 0),
                                              static_cast<uint16_t>(steps[k].second >= 0 ? steps[k].second : 0)};
      path->m_nStepCount = static_cast<int32_t>(k + 1);
    }
    index->m_pKeyPath = path;
    return index;
  }
  // Row (id, document) as the insert record builder stores it.
  std::string Record(int32_t id, std::string_view json) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(MakeStoredJsonValue(pool_, json.data(), static_cast<int32_t>(json.size()), &bytes, &size), kOk);
    const std::string document(reinterpret_cast<const char*>(bytes), size);
    const ValueCell cells[2] = {IntCell(id), trelun::testing::JsonCell(document)};
    return trelun::testing::BuiltRecord(build_, cells);
  }
  // The keys of `index` the row holds, each taken out once: what is left
  // after them is checked by the caller.
  void ExpectKeys(IndexInfo* index, const std::vector<ValueCell>& keys, uint64_t row) {
    for (const ValueCell& key : keys) ExpectHeldOnce(index, key, row);
  }
  int32_t RunAll(StepKind kind, bool revert = false) {
    for (IndexInfo* index : {tags_, numbers_, single_}) {
      if (const int32_t code = Run(kind, index, revert); code != kOk) return code;
    }
    return kOk;
  }
  // The index holds none of these keys of the row.
  void ExpectAbsent(IndexInfo* index, const std::vector<ValueCell>& keys, uint64_t row) {
    for (const ValueCell& key : keys) EXPECT_EQ(Take(index, key, row), kBtreeNoKeyMatched);
  }
  // The shared path's wildcard reads as it did before any key was built.
  void ExpectPathUnchanged() {
    EXPECT_EQ(tags_->m_pKeyPath->m_pStepInfo[0].m_nArrayIndex, kAnySubscript);
    EXPECT_EQ(numbers_->m_pKeyPath->m_pStepInfo[0].m_nArrayIndex, kAnySubscript);
  }

  IndexInfo* tags_ = nullptr;
  IndexInfo* numbers_ = nullptr;
  IndexInfo* single_ = nullptr;
};

using trelun::testing::TextCell;

TEST_F(JsonPathKeySteps, AnArrayOfThreeGivesThreeKeysAndThePathIsLeftAsItWas) {
  Head(RecordHeadKind::kInsert, 1, Record(1, R"({"tags":["x","y","z"],"n":[7],"a":{"b":"deep"}})"));
  ASSERT_EQ(RunAll(StepKind::kInsertIndex), kOk);
  ExpectPathUnchanged();
  ExpectKeys(tags_, {TextCell("x"), TextCell("y"), TextCell("z")}, 1);
  ExpectKeys(numbers_, {BigintCell(7)}, 1);
  ExpectKeys(single_, {TextCell("deep")}, 1);
}

TEST_F(JsonPathKeySteps, ElementsOfAnotherTypeGiveNoKeyAndEscapesAreResolved) {
  struct Case {
    const char* document;
    std::vector<ValueCell> tags;
    std::vector<ValueCell> numbers;
    std::vector<ValueCell> absent_tags;
    std::vector<ValueCell> absent_numbers;
  };
  const std::vector<Case> cases = {
      // Only strings under a text key, only whole numbers under a BIGINT
      // key (1e2 is 100, as it compares equal to it).
      {R"({"tags":["x",1,null,true,{"y":1},["z"]],"n":[1,2.5,"3",-4,1e2]})",
       {TextCell("x")},
       {BigintCell(1), BigintCell(-4), BigintCell(100)},
       {TextCell("1"), TextCell("true"), TextCell("null"), TextCell("z"), TextCell("[\"z\"]"), TextCell("")},
       {BigintCell(2), BigintCell(3), BigintCell(0)}},
      // A string's escapes are resolved, as a lookup's text is written.
      {R"({"tags":["a\"b","\u0063"]})", {TextCell("a\"b"), TextCell("c")}, {},
       {TextCell("a\\\"b"), TextCell("\\u0063")}, {}},
      // No array at the path, or no such member: no key at all.
      {R"({"tags":"x","n":5})", {}, {}, {TextCell("x")}, {BigintCell(5)}},
      {R"([1,2,3])", {}, {}, {TextCell("1")}, {BigintCell(1)}},
      {R"({"tags":[],"n":[]})", {}, {}, {TextCell("")}, {BigintCell(0)}},
      // The empty string is a key, once however often the array holds it.
      {R"({"tags":["","a",""]})", {TextCell(""), TextCell("a")}, {}, {TextCell("")}, {}},
      // Integers beyond BIGINT are no BIGINT key.
      {R"({"n":[9223372036854775807,9223372036854775808]})", {}, {BigintCell(9223372036854775807)}, {},
       {BigintCell(-9223372036854775807 - 1)}},
  };
  uint64_t row = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    ++row;
    Head(RecordHeadKind::kInsert, row, Record(static_cast<int32_t>(row), c.document));
    ASSERT_EQ(Run(StepKind::kInsertIndex, tags_), kOk);
    ASSERT_EQ(Run(StepKind::kInsertIndex, numbers_), kOk);
    ExpectKeys(tags_, c.tags, row);
    ExpectKeys(numbers_, c.numbers, row);
    ExpectAbsent(tags_, c.absent_tags, row);
    ExpectAbsent(numbers_, c.absent_numbers, row);
  }
  ExpectPathUnchanged();
}

TEST_F(JsonPathKeySteps, DeleteTakesEveryKeyAndItsRevertPutsThemBack) {
  const std::string row = Record(1, R"({"tags":["x","y","z"],"n":[1,2]})");
  Head(RecordHeadKind::kInsert, 1, row);
  ASSERT_EQ(RunAll(StepKind::kInsertIndex), kOk);
  Head(RecordHeadKind::kDelete, 1, {}, row);
  ASSERT_EQ(RunAll(StepKind::kDeleteIndex), kOk);
  ExpectAbsent(tags_, {TextCell("x"), TextCell("y"), TextCell("z")}, 1);
  ExpectAbsent(numbers_, {BigintCell(1), BigintCell(2)}, 1);
  // A second removal finds none of them.
  EXPECT_EQ(Run(StepKind::kDeleteIndex, tags_), kKeyNotFound);
  ASSERT_EQ(RunAll(StepKind::kDeleteIndex, true), kOk);
  ExpectKeys(tags_, {TextCell("x"), TextCell("y"), TextCell("z")}, 1);
  ExpectKeys(numbers_, {BigintCell(1), BigintCell(2)}, 1);
  ExpectPathUnchanged();
}

TEST_F(JsonPathKeySteps, InsertRevertTakesEveryKeyBack) {
  Head(RecordHeadKind::kInsert, 2, Record(2, R"({"tags":["y","w"]})"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, tags_), kOk);
  ASSERT_EQ(Run(StepKind::kInsertIndex, tags_, true), kOk);
  ExpectAbsent(tags_, {TextCell("y"), TextCell("w")}, 2);
}

TEST_F(JsonPathKeySteps, UpdateReplacesTheArraysKeysAndLeavesAnUnchangedArrayAlone) {
  const std::string before = Record(1, R"({"tags":["x","y"],"a":{"b":"p"}})");
  Head(RecordHeadKind::kInsert, 1, before);
  ASSERT_EQ(RunAll(StepKind::kInsertIndex), kOk);
  // The same array in a document that changed elsewhere: no key call.
  const std::string same_tags = Record(1, R"({"tags":["x","y"],"a":{"b":"p"},"other":1})");
  Head(RecordHeadKind::kUpdate, 1, same_tags, before);
  const size_t calls = services.modes.size();
  for (IndexInfo* index : {tags_, single_}) {
    ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, index), kOk);
    ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, index), kOk);
  }
  EXPECT_EQ(services.modes.size(), calls);
  // The same elements in another order are other keys in another order,
  // and an element gone or new changes the keys.
  for (const char* after_text : {R"({"tags":["y","x"]})", R"({"tags":["y","z"]})"}) {
    SCOPED_TRACE(after_text);
    const std::string after = Record(1, after_text);
    Head(RecordHeadKind::kUpdate, 1, after, before);
    ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, tags_), kOk);
    ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, tags_), kOk);
    // The revert, newest step first, puts the old keys back.
    ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, tags_, true), kOk);
    ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, tags_, true), kOk);
  }
  const std::string after = Record(1, R"({"tags":["y","z"]})");
  Head(RecordHeadKind::kUpdate, 1, after, before);
  ASSERT_EQ(Run(StepKind::kUpdateDeleteIndex, tags_), kOk);
  ASSERT_EQ(Run(StepKind::kUpdateInsertIndex, tags_), kOk);
  EXPECT_EQ(Take(tags_, TextCell("x"), 1), kBtreeNoKeyMatched);
  ExpectKeys(tags_, {TextCell("y"), TextCell("z")}, 1);
  ExpectPathUnchanged();
}


TEST_F(JsonPathKeySteps, AnElementTwiceInOneArrayIsOneKeyOfTheRow) {
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "plain");
    tags_->m_nIndexKind = unique ? 2 : 0;
    const uint64_t row = unique ? 2 : 1;
    const std::string record = Record(static_cast<int32_t>(row), R"({"tags":["x","y","x"]})");
    Head(RecordHeadKind::kInsert, row, record);
    ASSERT_EQ(Run(StepKind::kInsertIndex, tags_), kOk);
    // Removed once, it is gone: the row's delete leaves nothing behind.
    Head(RecordHeadKind::kDelete, row, {}, record);
    ASSERT_EQ(Run(StepKind::kDeleteIndex, tags_), kOk);
    ExpectAbsent(tags_, {TextCell("x"), TextCell("y")}, row);
  }
}


TEST_F(JsonPathKeySteps, AUniqueKeyRefusesARowWhoseElementAnotherRowHolds) {
  tags_->m_nIndexKind = 2;
  Head(RecordHeadKind::kInsert, 1, Record(1, R"({"tags":["x"]})"));
  ASSERT_EQ(Run(StepKind::kInsertIndex, tags_), kOk);
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted, 1});
  // Row 2's second element meets row 1's key.
  Head(RecordHeadKind::kInsert, 2, Record(2, R"({"tags":["y","x"]})"));
  EXPECT_EQ(Run(StepKind::kInsertIndex, tags_), kDuplicateEntry);
  // Its first element's key, put in before, went out again with the refusal.
  ExpectAbsent(tags_, {TextCell("y"), TextCell("x")}, 2);
  // Elements no other row holds go in.
  Head(RecordHeadKind::kInsert, 3, Record(3, R"({"tags":["z","w"]})"));
  EXPECT_EQ(Run(StepKind::kInsertIndex, tags_), kOk);
  ExpectKeys(tags_, {TextCell("x")}, 1);
  ExpectKeys(tags_, {TextCell("z"), TextCell("w")}, 3);
}

// A build checks the whole stored value of each CHAR key column against
// the characters its column declares, however many bytes they take: the
// records are written for columns of no known length (the builder cuts
// nothing) and read as CHAR(4) and VARCHAR(2).
TEST(CharKeyLengths, ACharValueOfMoreCharactersThanItsColumnIsRefusedWhateverItsBytes) {
  RecordTestTable written({{ValueType::Int}, {ValueType::Char, 0, 0, 0, true}, {ValueType::Varchar, 0}});
  RecordTestTable declared({{ValueType::Int}, {ValueType::Char, 4, 0, 0, true}, {ValueType::Varchar, 2}});
  HeapRecordBuffers buffers;
  CTrelunBufferPool pool;
  RecordBuildContext build;
  build.columns = written.columns();
  build.buffers = &buffers;
  build.pool = &pool;
  IndexInfo index{};
  index.m_nKeyFields[0] = 3;  // the VARCHAR column first: never checked
  index.m_nKeyFields[1] = 2;
  IndexInfo prefix{};
  prefix.m_nKeyFields[0] = 2;
  prefix.m_nKeyLength[0] = 2;  // a prefix key: the whole value still counts
  const std::string four_wide = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  struct Case {
    std::string text;  // the CHAR column's value; "-" for NULL
    int32_t code;
  };
  const Case cases[] = {
      {"abcd", kOk},
      {four_wide, kOk},  // 16 bytes, four characters
      {std::string("abcd") + '\0', kOk},  // a terminating NUL is no character
      {"", kOk},
      {"-", kOk},
      {"abcde", kInvalidStringLength},
      {"abcdef", kInvalidStringLength},
      {four_wide + "a", kInvalidStringLength},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", kInvalidStringLength},  // 10 bytes, five characters
  };
  for (const Case& c : cases) {
    const ValueCell cells[3] = {IntCell(1), c.text == "-" ? NullCell() : TextCell(c.text), TextCell("longer")};
    const std::string record = trelun::testing::BuiltRecord(build, cells);
    const RecordView view{reinterpret_cast<const uint8_t*>(record.data()), static_cast<uint32_t>(record.size())};
    CTrelunBufferPool reads;
    EXPECT_EQ(CheckCharKeyLengths(declared.columns(), index, view, reads), c.code) << c.text;
    EXPECT_EQ(CheckCharKeyLengths(declared.columns(), prefix, view, reads), c.code) << c.text;
    // Read as columns of no known length, nothing is refused.
    EXPECT_EQ(CheckCharKeyLengths(written.columns(), index, view, reads), kOk) << c.text;
  }
}

}  // namespace
}  // namespace trelun::storage::testing
