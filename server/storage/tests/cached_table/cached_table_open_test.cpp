// Opening a cached table file from its header chain in the block cache:
// which headers are refused, which Map entries become blocks, and how the
// directory binds its tables.
#include <functional>

#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;

class CachedTableOpen : public CachedTableFixture {};

TEST_F(CachedTableOpen, RefusesAHeaderThatIsNotThisFilesOrNotInTheCache) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    int32_t code;
  };
  const Case cases[] = {
      {"wrong tag", [this] { std::memcpy(Header(), "CBBF", 4); }, kCachedFileHeaderIncorrect},
      {"other file number",
       [this] { BYTE_LAYOUT_STORE(Header(), CachedFileHeader, FileNumber, uint8_t{8}); },
       kCachedFileHeaderIncorrect},
      {"index 0", [this] { region_.view().header()->FileHeadBlock[kTableFileNumber] = 0; },
       kHeaderBlockBeyondCache},
      {"index one past the cache's blocks",
       [this] {
         formats::CacheBufferHeader* head = region_.view().header();
         head->FileHeadBlock[kTableFileNumber] = head->LastBlock + 1;
       },
       kHeaderBlockBeyondCache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile();
    c.damage();
    EXPECT_EQ(Open(), c.code);
    EXPECT_EQ(file_->header(), nullptr);
    file_.reset();
    cache_.reset();
    region_.view().header()->FileHeadBlock[kTableFileNumber] = 0;
  }
}

TEST_F(CachedTableOpen, WithoutACacheTheFileCannotOpen) {
  CachedTableServices services;
  CCacheTableFile file(services);
  EXPECT_EQ(file.OpenFile(kTableFileNumber), kNoBufferCache);
}

TEST_F(CachedTableOpen, DirectoryBoundsComeFromTheHeader) {
  MakeFile();
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, MaxObjectCount, 0);
  ASSERT_EQ(Open(), kOk);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, MaxObjectCount), 505);

  // 600 entries, 506 in the header and no extension header: the directory
  // ends before its stated end.
  file_.reset();
  cache_.reset();
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, MaxObjectCount, 600);
  EXPECT_EQ(Open(), kFailed);
}

TEST_F(CachedTableOpen, UsedMapEntriesBecomeBlocksAndRaiseTheNextBlockNumber) {
  MakeFile(2);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 5);
  PutMapEntry(1, 0, 0);
  PutMapEntry(2, 0, 0);
  PutMapEntry(1000, 0, 0);
  // Entry 3 names no block; entry 4 lies inside the header block.
  PutMapEntry(3, 0, 0);
  std::byte* map = MapBlock(1);
  BYTE_LAYOUT_STORE(map + formats::kMapEntriesOffset + 2 * formats::kCachedMapEntrySize, formats::MapEntry,
                    BlockNumber, uint32_t{0});
  PutMapEntry(4, 0, 0);
  BYTE_LAYOUT_STORE(map + formats::kMapEntriesOffset + 3 * formats::kCachedMapEntrySize, formats::MapEntry,
                    FilePosition, int64_t{16383});
  ASSERT_EQ(Open(), kOk);
  EXPECT_NE(file_->FindTableBlock(1), nullptr);
  EXPECT_NE(file_->FindTableBlock(2), nullptr);
  EXPECT_NE(file_->FindTableBlock(1000), nullptr);
  EXPECT_EQ(file_->FindTableBlock(3), nullptr);
  EXPECT_EQ(file_->FindTableBlock(4), nullptr);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), 1001);
  int32_t size = 0;
  EXPECT_EQ(file_->GetBlockSize(1000, &size), kOk);
  EXPECT_EQ(size, kBlock);
  EXPECT_EQ(file_->GetBlockSize(3, &size), kDataIdToPointerFailed);
}

// A kill between a Map block's write and its header's leaves the header
// counting blocks 1 and 2 and ending its used part behind block 1, while
// the Map lists blocks 2 and 3 too. The next new block must not be placed
// where block 2 or 3 lies.
TEST_F(CachedTableOpen, BlocksTheMapListsBeyondTheHeaderMoveItsUsedEndPastThem) {
  MakeFile();
  PutMapEntry(1, 77, 0);
  PutMapEntry(2, 77, 0);
  PutMapEntry(3, 78, 0);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 2);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{6} * kBlock);  // block 1's end
  ASSERT_EQ(Open(), kOk);
  EXPECT_NE(file_->FindTableBlock(3), nullptr);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), 4);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, UsedEnd), int64_t{8} * kBlock);  // block 3's end
}

TEST_F(CachedTableOpen, AMapChainBlockWithoutItsTagFails) {
  MakeFile(2);
  std::memcpy(MapBlock(2), "XXXX", 4);
  EXPECT_EQ(Open(), kCachedMapBlockIncorrect);
}

TEST_F(CachedTableOpen, DirectoryBindsKnownTablesAndSkipsUnknownOnes) {
  MakeFile();
  PutMapEntry(1, 77, 0);
  PutEntry(0, 999, 1);  // unknown to the catalogue: logged and skipped
  PutEntry(3, 77, 1, 1, 0);
  trelun::testing::TraceCapture trace;
  ASSERT_EQ(Open(), kOk);
  int logged_unknown = 0;
  for (const auto& line : trace.Lines()) logged_unknown += line.code == 119018003 ? 1 : 0;
  EXPECT_EQ(logged_unknown, 1);
  EXPECT_EQ(file_->highest_directory_index(), 3);
  EXPECT_EQ(file_->HasObject(999), kOk);
  EXPECT_EQ(file_->HasObject(77), kOk);
  EXPECT_EQ(file_->HasObject(5), kNullArgument);
  CTableManage* manager = file_->ManagerOf(77, 1);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(table_->m_pObjectManage, static_cast<IVirtualObjectManage*>(manager));
  EXPECT_EQ(table_->m_nFileType, kCachedTableFileKind);
  EXPECT_EQ(manager->GetBlockCount(), 1);
  EXPECT_TRUE(manager->HasBlock(1, kOnFullChain));
}

TEST_F(CachedTableOpen, ClosingTheFileUnbindsOnlyTheDescriptorsItBound) {
  MakeFile();
  PutEntry(3, 77, 1);
  ASSERT_EQ(Open(), kOk);
  ASSERT_NE(table_->m_pObjectManage, nullptr);
  ASSERT_NE(table_->m_pRowCount, nullptr);
  ASSERT_EQ(file_->Close(), kOk);
  EXPECT_EQ(table_->m_pObjectManage, nullptr);
  EXPECT_EQ(table_->m_pDataFile, nullptr);
  EXPECT_EQ(table_->m_pFileEntry, nullptr);
  EXPECT_EQ(table_->m_pRowCount, nullptr);
  EXPECT_EQ(table_->m_pAutoIncrement, nullptr);
  // A descriptor another file bound meanwhile keeps its binding.
  ASSERT_EQ(file_->OpenFile(kTableFileNumber), kOk);
  CTableManage other(TableLockViewOf(*table_), TableLockServices{});
  table_->m_pObjectManage = static_cast<IVirtualObjectManage*>(&other);
  ASSERT_EQ(file_->Close(), kOk);
  EXPECT_EQ(table_->m_pObjectManage, static_cast<IVirtualObjectManage*>(&other));
  table_->m_pObjectManage = nullptr;
}

TEST_F(CachedTableOpen, ACompanionEntryWhoseObjectHasNoCompanionFails) {
  MakeFile();
  PutEntry(0, 77, kRelationCompanionKind);
  EXPECT_EQ(Open(), kNullArgument);
}

TEST_F(CachedTableOpen, AnEntryInAnExtensionHeaderIsReached) {
  MakeFile(1, 4194304, 1);
  ASSERT_EQ(Open(), kOk);
  std::byte* entry = file_->DirectoryEntry(506 + 7);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, region_.view().CacheBlockAt(built_.extensions[0]) + formats::kExtensionDirectoryOffset +
                       7 * static_cast<int32_t>(sizeof(formats::TableObjectEntry)));
  EXPECT_EQ(file_->DirectoryEntry(506 + 511), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
