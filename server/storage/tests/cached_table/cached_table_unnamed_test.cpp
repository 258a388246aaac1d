// What a start gives back after recovery: the directory entries and blocks
// of a cached table file that no table of the catalogue names, and only
// those.
#include <algorithm>
#include <string>
#include <vector>

#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;
using formats::TableObjectEntry;

constexpr int32_t kTable = static_cast<int32_t>(trelun::testing::kRowObjectId);
constexpr int32_t kDropped = 91;  // a table whose records are gone

// The file as a kill in a DROP TABLE of table 91 leaves it, beside a live
// table of the catalogue:
//   block 1: the live table's, on its full chain;
//   blocks 2, 3: the dropped table's, on its entry's full chain;
//   block 4: no owner and on no free chain (its recycling reached the Map
//            block on disk, the free chain's head in the header did not);
//   block 5: free, on the free chain;
//   block 6: the dropped table's by the Map, yet on the free chain already;
//   block 7: the live table's by the Map, on none of its chains (the live
//            table's own business: left alone).
// Entries 1 and 2 are the dropped table's (a graph node and its companion).
class CachedTableUnnamed : public CachedTableFixture {
 protected:
  void SetUp() override {
    CachedTableFixture::SetUp();
    MakeFile();
    PutMapEntry(1, kTable, 0);
    PutMapEntry(2, kDropped, 3);
    PutMapEntry(3, kDropped, 0);
    PutMapEntry(4, 0, 0);
    PutMapEntry(5, 0, 6);
    PutMapEntry(6, kDropped, 0);
    PutMapEntry(7, kTable, 0);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 8);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{12} * kBlock);
    SetFreeHead(5);
    PutEntry(0, kTable, 1, 1, 0);
    PutEntry(1, kDropped, kGraphNodeKind, 2, 0);
    PutEntry(2, kDropped, kRelationCompanionKind, 0, 0);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, ObjectCount, 3);
    trelun::testing::TraceCapture trace;
    const int32_t opened = Open();
    std::string logged;
    for (const auto& line : trace.Lines()) logged += std::to_string(line.code) + " " + line.text + "\n";
    ASSERT_EQ(opened, kOk) << logged;
    writer_ = &Writer();
  }
  void SetFreeHead(uint32_t number) {
    StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, number);
  }
  // The blocks the free chain of the blocks' size links, in number order.
  std::vector<uint32_t> FreeChain() {
    std::vector<uint32_t> chain;
    for (uint32_t at = LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset);
         at != 0 && chain.size() < 20; at = MapEntryBytes(at).NextBlockNumber) {
      chain.push_back(at);
    }
    std::sort(chain.begin(), chain.end());
    return chain;
  }
  int EntriesNaming(int32_t id) {
    int entries = 0;
    for (int32_t i = 0; i < BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, MaxObjectCount); ++i) {
      entries += BYTE_LAYOUT_LOAD(file_->DirectoryEntry(i), TableObjectEntry, ObjectId) == id ? 1 : 0;
    }
    return entries;
  }
  Txn* writer_ = nullptr;
};

TEST_F(CachedTableUnnamed, FreesTheEntriesAndBlocksOfNoTableAndKeepsTheCataloguesOwn) {
  trelun::testing::TraceCapture trace;
  int32_t entries = 0;
  int32_t blocks = 0;
  ASSERT_EQ(file_->FreeUnnamedStorage(CallFor(*writer_), &entries, &blocks), kOk);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(blocks, 4);  // 2, 3 and 4 linked as free; 6 only loses its owner
  EXPECT_EQ(EntriesNaming(kDropped), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), 1);
  // Each block of no table is on the free chain once, without an owner.
  EXPECT_EQ(FreeChain(), (std::vector<uint32_t>{2, 3, 4, 5, 6}));
  for (const uint32_t n : {2u, 3u, 4u, 6u}) {
    EXPECT_EQ(MapEntryBytes(n).OwnerTableId, 0u) << "block " << n;
    EXPECT_EQ(file_->FindTableBlock(n)->object_id(), 0u) << "block " << n;
  }
  // The live table keeps its entry, its chained block and its stray one.
  CTableManage* live = file_->ManagerOf(kTable, 1);
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->HasBlock(1, kOnFullChain));
  EXPECT_EQ(MapEntryBytes(1).OwnerTableId, static_cast<uint32_t>(kTable));
  EXPECT_EQ(MapEntryBytes(7).OwnerTableId, static_cast<uint32_t>(kTable));
  // The change reaches the disk with the header and the Map block.
  EXPECT_NE(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, Changed), 0);
  EXPECT_NE(BYTE_LAYOUT_LOAD(MapBlock(1), formats::FileMapBlock, Changed), 0);
  int logged = 0;
  for (const auto& line : trace.Lines()) logged += line.code == 119018012 ? 1 : 0;
  EXPECT_EQ(logged, 1);

  // A second start finds nothing more to free.
  ASSERT_EQ(file_->FreeUnnamedStorage(CallFor(*writer_), &entries, &blocks), kOk);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(FreeChain(), (std::vector<uint32_t>{2, 3, 4, 5, 6}));
}

// The freed blocks serve the next rows: the live table's next block is
// one the dropped table held, not one appended at the file's end.
TEST_F(CachedTableUnnamed, TheFreedBlocksServeTheNextRows) {
  int32_t entries = 0;
  int32_t blocks = 0;
  ASSERT_EQ(file_->FreeUnnamedStorage(CallFor(*writer_), &entries, &blocks), kOk);
  CTableManage* live = file_->ManagerOf(kTable, 1);
  ASSERT_NE(live, nullptr);
  PlaceRow(*writer_, live, std::string(300, 'n'));
  std::vector<uint32_t> held;
  live->VisitBlocks([&](TableBlockNode& node) { held.push_back(node.block_number); });
  std::sort(held.begin(), held.end());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], 1u);
  EXPECT_TRUE(held[1] >= 2 && held[1] <= 4) << "took block " << held[1];
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), 8) << "a block was appended";
}

// Without a catalogue nothing can tell a dropped table from a live one:
// nothing is freed.
TEST_F(CachedTableUnnamed, WithoutACatalogueNothingIsFreed) {
  file_.reset();
  cache_.reset();
  ASSERT_EQ(Open(false), kOk);
  int32_t entries = -1;
  int32_t blocks = -1;
  ASSERT_EQ(file_->FreeUnnamedStorage(CallFor(*writer_), &entries, &blocks), kOk);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), 3);
  EXPECT_EQ(FreeChain(), (std::vector<uint32_t>{5, 6}));
}

}  // namespace
}  // namespace trelun::storage::testing
