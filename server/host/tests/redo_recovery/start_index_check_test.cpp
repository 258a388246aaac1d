// The start's check of every index after an unclean stop, over a real
// memory B-tree file: sound trees (one of several nodes, an empty one)
// pass untouched; a damaged one is emptied and filled again from its
// table, logged with its kind, index and table; a rebuild that fails stops
// the check with that failure and a line that says the server does not
// start. A memory hash file's index is checked the same way.
#include "server/host/start/start_index_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log/language.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/dictionary_hooks.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/schema/schema_files.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/host/start/start_index_restore.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/node_key_class.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_hash_rig.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using storage::testing::StampContext;

constexpr int64_t kStamp = 5000;
constexpr int32_t kTableId = 100;
constexpr uint8_t kNumericKind = 11;

// Records what the check asks of the files; each call answers `result`.
struct RecordingFiles : SchemaFileTable {
  uint8_t FileType(uint8_t) override { return 0; }
  int32_t FindFileByName(const char*, uint8_t*) override { return kOk; }
  int32_t CheckFile(uint8_t) override { return kOk; }
  int32_t CreateObject(uint8_t, int32_t, uint8_t, int64_t, ObjectInfo&, CreatedTableStorage*) override { return kOk; }
  int32_t CreateIndex(uint8_t slot, int32_t index_id, uint8_t parts, const uint8_t* types) override {
    std::string call = "create " + std::to_string(index_id) + " in " + std::to_string(slot) + ":";
    for (uint8_t k = 0; k < parts; ++k) call += " " + std::to_string(types[k]);
    calls.push_back(call);
    return create_result;
  }
  int32_t CreateHashIndex(uint8_t, int32_t, int32_t) override { return kOk; }
  int32_t DropObject(uint8_t, int32_t, ObjectInfo&) override { return kOk; }
  int32_t DropIndex(uint8_t, int32_t, SessionTransaction*) override { return kOk; }
  int32_t TruncateIndex(uint8_t, int32_t index_id, SessionTransaction*) override {
    calls.push_back("truncate " + std::to_string(index_id));
    return truncate_result;
  }
  int32_t BuildIndex(ObjectInfo& table, IndexInfo& index, const IndexBuildCall& call) override {
    calls.push_back("build " + std::to_string(index.m_nIndexID) + " of " + std::to_string(table.m_nObjectID) +
                    (call.newest && !call.unique ? " newest" : ""));
    if (call.exec != nullptr && call.exec->session != nullptr) build_snapshot = call.exec->session->snapshot;
    if (build_result != kOk && call.failed_row != nullptr) *call.failed_row = unreadable_row;
    return build_result;
  }
  std::vector<std::string> calls;
  SessionSnapshot build_snapshot;  // the reading session's, as the last build saw it
  int32_t truncate_result = kOk;
  int32_t create_result = kOk;
  int32_t build_result = kOk;
  uint64_t unreadable_row = 0;  // where a failing build says it stopped
};

// Binds what it is given to a stand-in file, and says so in the calls.
struct RecordingIndexFiles : IndexFileTable {
  explicit RecordingIndexFiles(std::vector<std::string>& calls) : calls(calls) {}
  int32_t AttachIndex(uint8_t file_no, IndexInfo* index) override {
    calls.push_back("attach " + std::to_string(index->m_nIndexID) + " to " + std::to_string(file_no));
    index->m_pIndexFile = this;
    return kOk;
  }
  std::vector<std::string>& calls;
};

// Whether a line of `code` holds every one of `parts` (the texts follow the
// server's language).
bool Logged(testing::TraceCapture& trace, int32_t code, const std::vector<std::string>& parts) {
  for (const testing::TraceCapture::Line& line : trace.Lines()) {
    if (line.code != code) continue;
    bool all = true;
    for (const std::string& part : parts) all = all && line.text.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

class StartIndexCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(image_.base(), nullptr);
    file_ = std::make_unique<CMemoryBTreeFile>(fakes_.services());
    ASSERT_EQ(file_->SetFileAddr(image_.base(), image_.size()), kOk);
    table_ = stand_.Register(kTableId, ObjectKind::MemoryTable, "t", 0);
    // The entry the harness builds each tree under before it moves.
    const uint8_t scratch[] = {static_cast<uint8_t>(ValueType::Int), static_cast<uint8_t>(ValueType::Bigint)};
    ASSERT_EQ(file_->AddIndexEntry(StampContext(kStamp), trelun::testing::kHarnessIndexId, 2, scratch), kOk);
    IndexInfo** tail = &table_->m_pIndexList;
    for (const int32_t id : {11, 12, 13}) {
      const uint8_t types[] = {static_cast<uint8_t>(ValueType::Int), static_cast<uint8_t>(ValueType::Bigint)};
      ASSERT_EQ(file_->AddIndexEntry(StampContext(kStamp), static_cast<uint32_t>(id), 2, types), kOk);
      IndexInfo* index = NewIndexInfo();
      ASSERT_NE(index, nullptr);
      indexes_.emplace_back(index);
      storage::testing::DescribeIntKeyIndex(*index, id, kNumericKind);
      testing::CopyField(index->m_sIndexName, ("k" + std::to_string(id)).c_str());
      file_->BindIndexInfo(index);
      *tail = index;
      tail = &index->m_pNext;
    }
    // Index 11 gets a tree of several nodes; 12 stays empty; 13 gets one leaf.
    FillTree(11, 3000);
    FillTree(13, 10);
    parts_.dictionary = &stand_.dictionary;
    parts_.files = &files_;
  }
  void TearDown() override {
    table_->m_pIndexList = nullptr;
    if (file_ != nullptr) (void)file_->Close();
  }

  void FillTree(uint32_t index_id, int32_t keys) {
    NodeKeyClass key_class(kNumericKind);
    ASSERT_EQ(key_class.PrepareColumns(indexes_.front().get()), kOk);
    trelun::testing::KeyTreeHarness harness(key_class.keys(), kNumericKind);
    MemoryBTreeNodeFile nodes(*file_, StampContext(kStamp));
    harness.nodes = &nodes;
    // The harness keeps its trees under its own index id: the root moves
    // to the index's entry once the keys are in.
    for (int32_t i = 0; i < keys; ++i) {
      ASSERT_EQ(harness.InsertKey(trelun::testing::RowKey({IntCell(i)}, i + 1)), kOk);
    }
    uint32_t leftmost[kTopLevel + 1];
    ASSERT_EQ(harness.Tree().LeftmostNodes(leftmost), kOk);
    leftmost_leaf_[index_id] = leftmost[kLeafLevel];
    const uint32_t root = nodes.GetRootBlock(trelun::testing::kHarnessIndexId);
    ASSERT_NE(root, 0u);
    ASSERT_EQ(file_->SetRootBlock(StampContext(kStamp), index_id, root), kOk);
    ASSERT_EQ(file_->SetRootBlock(StampContext(kStamp), trelun::testing::kHarnessIndexId, 0), kOk);
  }
  int32_t Check(StartIndexCheck* report) { return CheckIndexesAtStart(parts_, kStamp, report); }
  TableBTreeNode* Node(uint32_t block) {
    return AsNode(file_->ConvertBlockNotoAddr(StampContext(kStamp), nullptr, block, kBTreeNodeKind));
  }
  uint32_t Root(uint32_t index_id) {
    uint32_t root = 0;
    EXPECT_EQ(file_->GetRootBlock(&root, index_id), kOk);
    return root;
  }

  storage::testing::ZeroImage image_{size_t{64} << 20};
  storage::testing::BTreeFakes fakes_;
  std::unique_ptr<CMemoryBTreeFile> file_;
  testing::DictionaryStand stand_;
  ObjectInfo* table_ = nullptr;
  struct IndexDelete {
    void operator()(IndexInfo* index) const { DestroyIndexInfo(index); }
  };
  std::vector<std::unique_ptr<IndexInfo, IndexDelete>> indexes_;
  std::map<uint32_t, uint32_t> leftmost_leaf_;
  RecordingFiles files_;
  StartIndexParts parts_;
};

TEST_F(StartIndexCheckTest, SoundTreesPassUntouched) {
  testing::TraceCapture trace;
  StartIndexCheck report;
  ASSERT_EQ(Check(&report), kOk);
  EXPECT_EQ(report.checked, 3);
  EXPECT_EQ(report.rebuilt, 0);
  EXPECT_TRUE(files_.calls.empty());
  EXPECT_TRUE(Logged(trace, kIndexesChecked, {"3", "0"}));
}

TEST_F(StartIndexCheckTest, ADamagedTreeIsRebuiltFromItsTableAndTheSoundOnesAreLeft) {
  // A leaf of index 11 links back to itself: a walk would never end.
  ASSERT_GT(Node(Root(11))->Level, kLeafLevel);
  const uint32_t leaf = leftmost_leaf_[11];
  Node(leaf)->RightLink = leaf;
  testing::TraceCapture trace;
  StartIndexCheck report;
  ASSERT_EQ(Check(&report), kOk);
  EXPECT_EQ(report.checked, 3);
  EXPECT_EQ(report.rebuilt, 1);
  EXPECT_EQ(files_.calls, (std::vector<std::string>{"truncate 11", "build 11 of 100 newest"}));
  EXPECT_TRUE(Logged(trace, kIndexRebuilt, {LocalText("内存B树", "memory B-tree"), "[k11]", "[t]"}));
  EXPECT_TRUE(Logged(trace, kIndexesChecked, {"3", "1"}));
}

// The rebuild reads the rows as stored: under the start's session every
// version reads as ended, so a row a DELETE left as a delete mark gives no
// key, whoever deleted it. The session's own snapshot is its again after.
TEST_F(StartIndexCheckTest, ARebuildReadsEveryVersionAsEndedAndLeavesTheSessionsSnapshot) {
  SessionTransaction session;
  session.snapshot.low = 10;
  session.snapshot.high = 20;
  parts_.session = &session;
  Node(leftmost_leaf_[11])->RightLink = leftmost_leaf_[11];
  StartIndexCheck report;
  ASSERT_EQ(Check(&report), kOk);
  ASSERT_EQ(report.rebuilt, 1);
  EXPECT_EQ(files_.build_snapshot.low, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(files_.build_snapshot.high, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(session.snapshot.low, 10);
  EXPECT_EQ(session.snapshot.high, 20);
}

TEST_F(StartIndexCheckTest, ARebuildThatFailsStopsTheStartWithItsCode) {
  ASSERT_EQ(file_->SetRootBlock(StampContext(kStamp), 13, 100000), kOk);  // a root the file does not have
  files_.truncate_result = kMemoryFileTypeNotSupported;
  testing::TraceCapture trace;
  StartIndexCheck report;
  EXPECT_EQ(Check(&report), kMemoryFileTypeNotSupported);
  EXPECT_EQ(report.rebuilt, 0);
  EXPECT_EQ(files_.calls, (std::vector<std::string>{"truncate 13"}));
  EXPECT_TRUE(Logged(trace, kIndexRebuildFailed,
                     {LocalText("内存B树", "memory B-tree"), "[k13]", "[t]", std::to_string(kMemoryFileTypeNotSupported)}));
  EXPECT_FALSE(Logged(trace, kIndexesChecked, {}));
}

// A rebuild that stops at a row it cannot read names that row, so that
// an operator can find what is damaged.
TEST_F(StartIndexCheckTest, ARebuildThatFailsAtARowNamesTheRow) {
  ASSERT_EQ(file_->SetRootBlock(StampContext(kStamp), 13, 100000), kOk);
  files_.build_result = kIncorrectDataFormat;
  files_.unreadable_row = 558379302943;
  testing::TraceCapture trace;
  StartIndexCheck report;
  EXPECT_EQ(Check(&report), kIncorrectDataFormat);
  EXPECT_TRUE(Logged(trace, kIndexRebuildFailed,
                     {"[k13]", std::to_string(kIncorrectDataFormat),
                      LocalText("行DataID：558379302943", "row with DataID 558379302943")}));
}

// A hash index after a bucket move cut short: one of its nodes lies in no
// chain. The check finds it and the index is rebuilt from its table; a
// sound hash index beside it is left.
TEST(StartHashIndexCheck, AHashIndexWithANodeInNoChainIsRebuilt) {
  storage::testing::HashRig rig;
  ASSERT_EQ(rig.opened, kOk);
  testing::DictionaryStand stand;
  ObjectInfo* table = stand.Register(kTableId, ObjectKind::MemoryTable, "h", 0);
  struct IndexDelete {
    void operator()(IndexInfo* index) const { DestroyIndexInfo(index); }
  };
  std::vector<std::unique_ptr<IndexInfo, IndexDelete>> indexes;
  IndexInfo** tail = &table->m_pIndexList;
  for (const int32_t id : {21, 22}) {
    for (int64_t k = 0; k < 300; ++k) ASSERT_EQ(rig.InsertInt(static_cast<uint32_t>(id), k, static_cast<DataID>(k + 1)), kOk);
    IndexInfo* index = NewIndexInfo();
    ASSERT_NE(index, nullptr);
    indexes.emplace_back(index);
    index->m_nIndexID = id;
    index->m_nIndexType = kHashBigintKind;
    testing::CopyField(index->m_sIndexName, ("h" + std::to_string(id)).c_str());
    rig.file->BindIndexInfo(index);
    *tail = index;
    tail = &index->m_pNext;
  }
  // Bucket 5 of index 22 forgets its only node; the node block still counts it.
  uint8_t* bucket = rig.Table(22) + HashBucketOffset(0, 5);
  LAYOUT_STORE(bucket, HashBucket, first, int64_t{0});
  LAYOUT_STORE(bucket, HashBucket, count, 0);
  RecordingFiles files;
  StartIndexParts parts;
  parts.dictionary = &stand.dictionary;
  parts.files = &files;
  testing::TraceCapture trace;
  StartIndexCheck report;
  ASSERT_EQ(CheckIndexesAtStart(parts, kStamp, &report), kOk);
  table->m_pIndexList = nullptr;
  EXPECT_EQ(report.checked, 2);
  EXPECT_EQ(report.rebuilt, 1);
  EXPECT_EQ(files.calls, (std::vector<std::string>{"truncate 22", "build 22 of 100 newest"}));
  EXPECT_TRUE(Logged(trace, kIndexRebuilt, {LocalText("内存哈希", "memory hash"), "[h22]", "[h]"}));
}

// A key the load kept bound to no file (its file lost it, its table is
// whole) gets its entry again with its part types, is bound and filled
// from the rows; bound keys are left. A failure stops the start with its
// code and a line, and nothing is filled.
TEST(StartIndexRestore, AnUnboundKeyIsMadeAgainBoundAndFilledFromItsTable) {
  testing::DictionaryStand stand;
  ObjectInfo* table = stand.Register(kTableId, ObjectKind::MemoryTable, "t", 0);
  struct IndexDelete {
    void operator()(IndexInfo* index) const { DestroyIndexInfo(index); }
  };
  std::vector<std::unique_ptr<IndexInfo, IndexDelete>> indexes;
  RecordingFiles files;
  RecordingIndexFiles index_files(files.calls);
  IndexInfo** tail = &table->m_pIndexList;
  for (const int32_t id : {31, 32}) {
    IndexInfo* index = NewIndexInfo();
    ASSERT_NE(index, nullptr);
    indexes.emplace_back(index);
    storage::testing::DescribeIntKeyIndex(*index, id, kNumericKind);
    index->m_nFileNo = 7;
    testing::CopyField(index->m_sIndexName, ("k" + std::to_string(id)).c_str());
    *tail = index;
    tail = &index->m_pNext;
  }
  indexes[0]->m_pIndexFile = &index_files;  // bound: left alone
  StartIndexParts parts;
  parts.dictionary = &stand.dictionary;
  parts.files = &files;
  parts.index_files = &index_files;
  const std::string types = " " + std::to_string(indexes[1]->m_nKeyType[0]) + " " +
                            std::to_string(indexes[1]->m_nKeyType[1]);
  {
    testing::TraceCapture trace;
    files.create_result = kOutOfMemory;
    int32_t restored = -1;
    EXPECT_EQ(RestoreUnboundIndexes(parts, kStamp, &restored), kOutOfMemory);
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"create 32 in 7:" + types}));
    EXPECT_TRUE(Logged(trace, kIndexRestoreFailed, {"[k32]", "[t]"}));
    EXPECT_EQ(indexes[1]->m_pIndexFile, nullptr);
  }
  files.calls.clear();
  files.create_result = kOk;
  testing::TraceCapture trace;
  int32_t restored = 0;
  EXPECT_EQ(RestoreUnboundIndexes(parts, kStamp, &restored), kOk);
  table->m_pIndexList = nullptr;
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(files.calls, (std::vector<std::string>{"create 32 in 7:" + types, "attach 32 to 7", "truncate 32",
                                                    "build 32 of 100 newest"}));
  EXPECT_TRUE(Logged(trace, kIndexRestored, {"[k32]", "[t]"}));
  EXPECT_FALSE(Logged(trace, kIndexRestored, {"[k31]"}));
}

}  // namespace
}  // namespace trelun
