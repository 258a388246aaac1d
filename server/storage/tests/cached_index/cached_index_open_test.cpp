#include <gtest/gtest.h>

#include <cstring>

#include "server/storage/tests/support/cached_index_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexOpen = CachedIndexFixture;

formats::MapEntry* MapEntries(formats::FileMapBlock* map) {
  return reinterpret_cast<formats::MapEntry*>(reinterpret_cast<std::byte*>(map) + formats::kMapEntriesOffset);
}

TEST_F(CachedIndexOpen, AMaximumOfZeroDirectoryEntriesReadsAs676) {
  Build();
  header->MaxObjectCount = 0;
  Open();
  EXPECT_EQ(+header->MaxObjectCount, 676);
  EXPECT_EQ(file->GetFileHeader(), reinterpret_cast<uint8_t*>(header));
  EXPECT_EQ(file->GetFileType(), 11);
}

TEST_F(CachedIndexOpen, AWrongHeaderIsRefusedAndTheFileStaysUnbound) {
  Build();
  const uint32_t head = region.header()->FileHeadBlock[kIndexFileNumber];
  struct Case {
    const char* name;
    uint8_t file_number;
    void (*damage)(CachedIndexRig&);
    int32_t code;
    int32_t logged;
  };
  const Case cases[] = {
      {"wrong tag", kIndexFileNumber, [](CachedIndexRig& r) { std::memcpy(r.header->Tag, "CBDF", 4); },
       kCachedFileHeaderIncorrect, 120002011},
      {"other file number", kIndexFileNumber, [](CachedIndexRig& r) { r.header->FileNumber = 3; },
       kCachedFileHeaderIncorrect, 120002012},
      {"no header block", 17, [](CachedIndexRig&) {}, kHeaderBlockBeyondCache, 120002010},
      {"header past the last block", 18,
       [](CachedIndexRig& r) { r.region.header()->FileHeadBlock[18] = r.region.header()->LastBlock + 1; },
       kHeaderBlockBeyondCache, 120002010},
  };
  const formats::CachedFileHeader saved = *header;
  for (const Case& c : cases) {
    *header = saved;
    c.damage(*this);
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(file->Open(c.file_number), c.code) << c.name;
    EXPECT_EQ(file->GetFileHeader(), nullptr) << c.name;
    bool logged = false;
    for (const auto& line : trace.Lines()) logged = logged || line.code == c.logged;
    EXPECT_TRUE(logged) << c.name;
  }
  EXPECT_NE(head, 0u);
}

TEST_F(CachedIndexOpen, OnlyMapEntriesOfRealBlocksGetBlockObjectsAndStatisticsAreCountedAgain) {
  Build();
  formats::FileMapBlock* map = MapAt(built.maps[0]);
  formats::MapEntry* entries = MapEntries(map);
  const int64_t data = header->UsedEnd;
  // Block 1: a block of index 5. Block 2: number 0. Block 3: a position
  // inside the header. Block 4: a block of index 5. Block 5: behind the
  // header's next block number.
  entries[0] = {1, kIndexBlockSize, 0, 5, data};
  entries[1] = {0, kIndexBlockSize, 0, 5, data + kIndexBlockSize};
  entries[2] = {3, kIndexBlockSize, 0, 5, 100};
  entries[3] = {4, kIndexBlockSize, 0, 5, data + 2 * kIndexBlockSize};
  entries[4] = {5, kIndexBlockSize, 0, 5, data + 3 * kIndexBlockSize};
  map->UsedEntries = 5;
  header->NextBlockNumber = 5;
  IndexInfo* index = descriptors.Add(5);
  index->m_nBlockCount = 77;  // left from before: counted afresh
  index->m_nBlockBytes = 12345;
  Open();
  EXPECT_NE(file->GetBlockObject(1), nullptr);
  EXPECT_EQ(file->GetBlockObject(2), nullptr);
  EXPECT_EQ(file->GetBlockObject(3), nullptr);
  EXPECT_NE(file->GetBlockObject(4), nullptr);
  EXPECT_EQ(file->GetBlockObject(5), nullptr);
  // Blocks 1 and 4; the entries without a block object are not counted.
  EXPECT_EQ(index->m_nBlockCount, 2);
  EXPECT_EQ(index->m_nBlockBytes, 2 * int64_t{kIndexBlockSize});
}

TEST_F(CachedIndexOpen, DirectoryEntriesAreMappedAndBoundFromTheHeaderAndExtensionHeaders) {
  Build(1);
  auto entry_at = [this](int32_t i) {
    if (i < formats::kIndexHeaderCapacity) {
      return reinterpret_cast<formats::IndexObjectEntry*>(built.header + formats::kIndexHeaderDirectoryOffset) + i;
    }
    return reinterpret_cast<formats::IndexObjectEntry*>(region.CacheBlockAt(built.extensions[0]) +
                                                        formats::kExtensionDirectoryOffset) +
           (i - formats::kIndexHeaderCapacity);
  };
  entry_at(3)->IndexId = 40;
  entry_at(3)->RootBlock = 0;
  entry_at(3)->State = 7;
  entry_at(formats::kIndexHeaderCapacity + 2)->IndexId = 41;
  IndexInfo* index = descriptors.Add(41);
  Open();
  EXPECT_EQ(file->HasObject(40), kOk);
  EXPECT_EQ(file->HasObject(41), kOk);
  EXPECT_EQ(file->HasObject(42), kNullArgument);
  EXPECT_EQ(+entry_at(3)->State, 0);
  EXPECT_EQ(index->m_pIndexFile, file.get());
  EXPECT_EQ(index->m_pDirectoryEntry, entry_at(formats::kIndexHeaderCapacity + 2));
  EXPECT_EQ(file->highest_directory_index(), static_cast<uint32_t>(formats::kIndexHeaderCapacity + 2));
}

TEST_F(CachedIndexOpen, ABrokenMapChainIsRefused) {
  Build();
  std::memcpy(MapAt(built.maps[0])->Tag, "XXXX", 4);
  EXPECT_EQ(file->Open(kIndexFileNumber), kFailed);
  EXPECT_EQ(file->GetFileHeader(), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
