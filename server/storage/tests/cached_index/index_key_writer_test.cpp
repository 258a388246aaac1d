// Index steps writing real keys into a cached index file: keys built from
// stored records, the all-NULL primary key refused, a VARCHAR prefix cut
// in characters, unchanged keys left alone and reverts taking keys back.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tablekinds/common_mem_object.h"
#include "server/storage/tablekinds/index_key_writer.h"
#include "server/storage/tablekinds/step_lists.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/cached_index_tree.h"
#include "server/storage/tests/support/int_text_record.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/storage/tests/support/table_statement_fakes.h"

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

// Table t (c1 INT primary key, c2 VARCHAR(20) with an index on its first
// three characters) over one cached index file.
class IndexKeyWriterSteps : public CachedIndexTreeFixture {
 protected:
  void SetUp() override {
    key_services = &services;
    BuildAndOpen();
    ASSERT_FALSE(HasFatalFailure());
    primary_ = AddIndex(kPrimaryId, 11, ValueType::Int, 1, 0);
    primary_->m_nIndexKind = 1;
    name_ = AddIndex(kNameId, 28, ValueType::Varchar, 2, 3);
    primary_->m_pNext = name_;
    table_ = NewObjectInfo();
    table_->m_pFieldInfo = &columns_.field(0);
    table_->m_nFieldNum = 2;
    table_->m_pIndexList = primary_;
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
    return index;
  }
  std::string Record(std::optional<int32_t> number, std::string_view name) {
    return trelun::testing::IntTextRecord(build_, number, name);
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
  RecordTestTable columns_{{{ValueType::Int}, {ValueType::Varchar, 20}}};
  HeapRecordBuffers record_buffers_;
  CTrelunBufferPool pool_;
  RecordBuildContext build_;
  ObjectInfo* table_ = nullptr;
  IndexInfo* primary_ = nullptr;
  IndexInfo* name_ = nullptr;
  TestStatement statement_{3};
  uint8_t* node_ = nullptr;
  NewRecords records_;
  RigKeyWriter writer_{*this};
  TableKindServices step_services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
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

}  // namespace
}  // namespace trelun::storage::testing
