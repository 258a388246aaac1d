// The object directory of a cached table file: entries made (and the
// directory grown) for new tables, emptied by truncate, freed by drop, and
// the blocks of a dropped table back on the free chains.
#include <algorithm>
#include <string>
#include <vector>

#include "server/catalog/dictionary/auto_increment.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/data_file_auto_increment.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;
using formats::TableObjectEntry;

constexpr int32_t kTable = static_cast<int32_t>(trelun::testing::kRowObjectId);

// The directory entries of a file that name `id`.
int EntriesNaming(CCacheTableFile& file, std::byte* header, int32_t id) {
  int entries = 0;
  for (int32_t i = 0; i < BYTE_LAYOUT_LOAD(header, CachedFileHeader, MaxObjectCount); ++i) {
    entries += BYTE_LAYOUT_LOAD(file.DirectoryEntry(i), TableObjectEntry, ObjectId) == id ? 1 : 0;
  }
  return entries;
}

class CachedTableDirectory : public CachedTableFixture {
 protected:
  void SetUp() override {
    CachedTableFixture::SetUp();
    MakeFile();
    ASSERT_EQ(Open(), kOk);
    writer_ = &Writer();
  }
  void FillRows(CTableManage* manager, int rows) {
    BlockContext context = ContextFor(*writer_, manager);
    const std::string bytes(300, 'd');
    for (int i = 0; i < rows; ++i) {
      DataID id = 0;
      ASSERT_EQ(file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(bytes.data()), 300, &id), kOk);
    }
  }
  uint32_t FreeChainHead() { return LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset); }
  Txn* writer_ = nullptr;
};

TEST_F(CachedTableDirectory, AGraphNodeObjectWithOneFreeEntryLeftGrowsTheDirectory) {
  const int32_t max = BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, MaxObjectCount);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, ObjectCount, max - 1);
  for (int32_t i = 0; i < max - 1; ++i) PutEntry(i, 1000 + i, 1);
  CTableManage* node = nullptr;
  CTableManage* companion = nullptr;
  ASSERT_EQ(file_->AddObjectEntry(CallFor(*writer_), 4242, kGraphNodeKind, 9, &node, &companion), kOk);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, MaxObjectCount), max + 511);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(companion, nullptr);
  // The pair went to the first two free entries: the header's last and
  // the extension header's first.
  std::byte* first = file_->DirectoryEntry(max - 1);
  std::byte* second = file_->DirectoryEntry(max);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(first, TableObjectEntry, ObjectId), 4242);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(first, TableObjectEntry, ObjectKind), kGraphNodeKind);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(first, TableObjectEntry, CounterB), 9);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(second, TableObjectEntry, ObjectKind), kRelationCompanionKind);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), max + 1);
  EXPECT_EQ(file_->HasObject(4242), kOk);
}

TEST_F(CachedTableDirectory, TruncateKeepsTheObjectAndDropFreesItsEntry) {
  CTableManage* manager = AddTable(*writer_);
  FillRows(manager, 200);
  const int64_t blocks = manager->GetBlockCount();
  ASSERT_GT(blocks, 2);
  const StorageCallContext call = CallFor(*writer_);
  ASSERT_EQ(file_->TruncateObject(call, kTable), kOk);
  EXPECT_EQ(file_->HasObject(kTable), kOk);
  EXPECT_EQ(manager->GetBlockCount(), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, ObjectId), kTable);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, FreeSpaceChainHead), 0);
  FileUsage usage;
  ASSERT_EQ(file_->GetFileUsage(call, &usage), kOk);
  EXPECT_EQ(usage.free, usage.size - BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, UsedEnd) + blocks * kBlock);

  // The emptied table takes its blocks back from the free chain.
  FillRows(manager, 10);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), static_cast<int32_t>(blocks) + 1);

  ASSERT_EQ(file_->DropObject(call, kTable), kOk);
  EXPECT_EQ(file_->HasObject(kTable), kNullArgument);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, ObjectId), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), 0);
  EXPECT_EQ(file_->DropObject(call, kTable), kNullArgument);  // no manager any more
}

TEST_F(CachedTableDirectory, DroppingAPartlyCachedTableFreesItsCopiesBeforeRecyclingItsBlocks) {
  CTableManage* manager = AddTable(*writer_);
  FillRows(manager, 120);
  std::vector<uint32_t> numbers;
  manager->VisitBlocks([&](TableBlockNode& node) { numbers.push_back(node.block_number); });
  ASSERT_GE(numbers.size(), 2u);
  // One block loses its copy, as an eviction would leave it.
  CTableBlock* uncached = file_->FindTableBlock(numbers[0]);
  uncached->SetHolder(nullptr, kHoldNothing, nullptr);
  ASSERT_EQ(file_->DropObject(CallFor(*writer_), kTable), kOk);
  std::vector<uint32_t> chain;
  for (uint32_t at = FreeChainHead(); at != 0 && chain.size() < 100;) {
    chain.push_back(at);
    const formats::MapEntry entry = MapEntryBytes(at);
    EXPECT_EQ(entry.OwnerTableId, 0u);
    at = entry.NextBlockNumber;
  }
  EXPECT_EQ(chain.size(), numbers.size());
  for (uint32_t n : numbers) {
    void* entry = nullptr;
    uint8_t hold = 0;
    file_->FindTableBlock(n)->GetHolder(&entry, &hold);
    EXPECT_EQ(entry, nullptr) << n;
  }
}

// A table's creation that a crash cut short leaves its directory entry
// (and blocks it filled); the catalogue hands the same object id out again
// after the restart. The new table gets the one entry, empty: two entries
// of one id gave the table two sets of chains, its rows in one, and a
// TRUNCATE emptied the other.
TEST_F(CachedTableDirectory, ATableMadeAgainUnderTheIdOfAnInterruptedCreationGetsItsOneEntryEmpty) {
  CTableManage* left = AddTable(*writer_);
  FillRows(left, 40);
  std::vector<uint32_t> numbers;
  left->VisitBlocks([&](TableBlockNode& node) { numbers.push_back(node.block_number); });
  ASSERT_FALSE(numbers.empty());
  CTableManage* made = AddTable(*writer_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(EntriesNaming(*file_, Header(), kTable), 1);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), 1);
  EXPECT_EQ(file_->ManagerOf(kTable, 1), made);
  EXPECT_EQ(made->GetBlockCount(), 0);
  for (const uint32_t n : numbers) EXPECT_EQ(MapEntryBytes(n).OwnerTableId, 0u) << "block " << n;
  // Emptying the table leaves nothing of it, and its next rows take the
  // freed blocks.
  ASSERT_EQ(file_->TruncateObject(CallFor(*writer_), kTable), kOk);
  FillRows(made, 1);
  EXPECT_EQ(made->GetBlockCount(), 1);
  BlockContext context = ContextFor(*writer_, made);
  int64_t count = 0;
  ASSERT_EQ(file_->CountRecords(context, *made, &count), kOk);
  EXPECT_EQ(count, 1);
}

TEST_F(CachedTableDirectory, DropAllObjectsDropsEachThroughTheCatalogue) {
  AddTable(*writer_);
  CTableManage* other = nullptr;
  ASSERT_EQ(file_->AddObjectEntry(CallFor(*writer_), 88, 1, 0, &other), kOk);
  ASSERT_EQ(file_->DropAllObjects(CallFor(*writer_)), kNullArgument);  // 88 is not in the catalogue
  EXPECT_EQ(catalog_.dropped, (std::vector<int32_t>{kTable, 88}));
  EXPECT_EQ(file_->HasObject(kTable), kNullArgument);
}

// A counter set by the catalogue lands in the table's entry and marks the
// header changed at a new stamp, so the next collection saves it; without
// a readable index the counter is never lowered.
TEST_F(CachedTableDirectory, AnAutoIncrementCounterSetByTheCatalogueMarksTheHeader) {
  AddTable(*writer_);
  // Bound as the table's creation binds it: the entry's second counter.
  table_->m_pDataFile = static_cast<IVirtualMemoryFile*>(file_.get());
  table_->m_pAutoIncrement = reinterpret_cast<uint64_t*>(Entry(0) + offsetof(TableObjectEntry, CounterB));
  DataFileAutoIncrement store(&stamps_source_);
  struct Case {
    uint64_t asked;
    int64_t kept;
  };
  for (const Case c : {Case{500, 500}, Case{10, 500}, Case{501, 501}}) {
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, Changed, uint8_t{0});
    const int64_t before = stamps_source_.next;
    ASSERT_EQ(SetAutoIncrement(*table_, c.asked, store), kOk);
    EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, CounterB), c.kept) << c.asked;
    EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, Changed), 1) << c.asked;
    EXPECT_GT(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NewestChange), before) << c.asked;
  }
}

TEST_F(CachedTableDirectory, FindObjectEntryGivesTheCounters) {
  AddTable(*writer_);
  int64_t* counter_a = nullptr;
  int64_t* counter_b = nullptr;
  uint8_t* entry = nullptr;
  ASSERT_EQ(file_->FindObjectEntry(kTable, 1, &counter_a, &counter_b, &entry), kOk);
  EXPECT_EQ(reinterpret_cast<std::byte*>(entry), Entry(0));
  EXPECT_NE(counter_b, nullptr);
  EXPECT_EQ(file_->FindObjectEntry(kTable, 2, &counter_a, &counter_b, &entry), kFailed);
}


// A block the Map gives a table but none of the table's chains holds (a
// chain a crash cut short) goes with the table's other blocks when the
// table is emptied or dropped: the chains are rebuilt from the Map's
// owners after an unclean stop, and would hand it back to the emptied
// table with its old rows.
class CachedTableUnchainedBlock : public CachedTableFixture {
 protected:
  // Blocks 1 and 2 are the table's by the Map, its full chain holds block 1
  // only; block 3 is free.
  void SetUp() override {
    CachedTableFixture::SetUp();
    MakeFile();
    PutMapEntry(1, kTable, 0);
    PutMapEntry(2, kTable, 0);
    PutMapEntry(3, 0, 0);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 4);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{8} * kBlock);
    PutEntry(0, kTable, 1, 1, 0);
    ASSERT_EQ(Open(), kOk);
    writer_ = &Writer();
    CTableManage* manager = file_->ManagerOf(kTable, 1);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->HasBlock(1, kOnFullChain));
    ASSERT_FALSE(manager->HasBlock(2, 0));
  }
  // Both blocks are free by the Map, on the free chain once each; block 3
  // is not on it (it was never chained as free).
  void ExpectBlocksOneAndTwoRecycled() {
    for (const uint32_t n : {1u, 2u}) {
      EXPECT_EQ(MapEntryBytes(n).OwnerTableId, 0u) << "block " << n;
      EXPECT_EQ(file_->FindTableBlock(n)->object_id(), 0u) << "block " << n;
    }
    std::vector<uint32_t> chain;
    for (uint32_t at = LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset);
         at != 0 && chain.size() < 10; at = MapEntryBytes(at).NextBlockNumber) {
      chain.push_back(at);
    }
    std::sort(chain.begin(), chain.end());
    EXPECT_EQ(chain, (std::vector<uint32_t>{1, 2}));
  }
  Txn* writer_ = nullptr;
};

TEST_F(CachedTableUnchainedBlock, EmptyingTheTableRecyclesIt) {
  ASSERT_EQ(file_->TruncateObject(CallFor(*writer_), kTable), kOk);
  ExpectBlocksOneAndTwoRecycled();
  EXPECT_EQ(file_->ManagerOf(kTable, 1)->GetBlockCount(), 0);
}

// Its owner may be what did not reach the disk of a recycling that did
// link it as free: it is then not linked a second time (a loop in the free
// chain).
TEST_F(CachedTableUnchainedBlock, ABlockLinkedAsFreeAlreadyIsNotLinkedAgain) {
  StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, 2);
  ASSERT_EQ(file_->TruncateObject(CallFor(*writer_), kTable), kOk);
  ExpectBlocksOneAndTwoRecycled();
}

// The entry of an interrupted creation the catalogue did not know at the
// open has no manager; its blocks are the Map's only.
TEST_F(CachedTableUnchainedBlock, AnEntryNoManagerWalkedIsFreedWithItsBlocksWhenItsIdIsMadeAgain) {
  file_.reset();
  cache_.reset();
  catalog_.objects.erase(kTable);  // unknown at the open: logged and passed over
  ASSERT_EQ(Open(), kOk);
  ASSERT_EQ(file_->ManagerOf(kTable, 1), nullptr);
  catalog_.objects[kTable] = table_;
  CTableManage* made = AddTable(*writer_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(EntriesNaming(*file_, Header(), kTable), 1);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, ObjectCount), 1);
  EXPECT_EQ(file_->ManagerOf(kTable, 1), made);
  EXPECT_EQ(made->GetBlockCount(), 0);
  ExpectBlocksOneAndTwoRecycled();
}

TEST_F(CachedTableUnchainedBlock, DroppingTheTableRecyclesIt) {
  ASSERT_EQ(file_->DropObject(CallFor(*writer_), kTable), kOk);
  ExpectBlocksOneAndTwoRecycled();
}

}  // namespace
}  // namespace trelun::storage::testing
