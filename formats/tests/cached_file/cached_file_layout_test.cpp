#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/cached_block_check.h"
#include "formats/cached_file.h"
#include "formats/row_block.h"

namespace trelun::formats {
namespace {

TEST(CachedFileLayout, ExtensionHeadersAndFirstMapOfANewFile) {
  struct Case {
    const CachedFileKind* kind;
    int32_t max_objects;
    int32_t extensions;
    int64_t first_map;
  };
  const Case cases[] = {
      {&kCachedDataFileKind, 506, 0, 16384},   {&kCachedDataFileKind, 507, 1, 32768},
      {&kCachedDataFileKind, 1017, 1, 32768},  {&kCachedDataFileKind, 1018, 2, 49152},
      {&kCachedIndexFileKind, 677, 0, 16384},  {&kCachedIndexFileKind, 678, 1, 32768},
      {&kCachedIndexFileKind, 1358, 1, 32768}, {&kCachedIndexFileKind, 1359, 2, 49152},
  };
  for (const Case& c : cases) {
    const int32_t e = ExtensionHeaderCount(*c.kind, c.max_objects);
    EXPECT_EQ(e, c.extensions) << c.max_objects;
    // The first Map block lies right behind the header and its extensions.
    EXPECT_EQ(FirstBlocksSize(e) - kCachedFileUnit, c.first_map) << c.max_objects;
  }
}

TEST(CachedFileLayout, MapPlaceOfABlockNumber) {
  struct Case {
    uint32_t block;
    uint32_t map_number;
    int32_t entry;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {680, 1, 679}, {681, 2, 0}, {1360, 2, 679}, {1361, 3, 0}};
  for (const Case& c : cases) {
    const MapPlace place = MapPlaceOf(c.block);
    EXPECT_EQ(place.map_number, c.map_number) << c.block;
    EXPECT_EQ(place.entry, c.entry) << c.block;
  }
}

TEST(CachedFileLayout, DirectoryEntryInHeaderOrExtension) {
  struct Case {
    const CachedFileKind* kind;
    int32_t n;
    int32_t sequence;
    int32_t index;
    int32_t byte_offset;
  };
  const Case cases[] = {
      {&kCachedDataFileKind, 0, 0, 0, 162},
      {&kCachedDataFileKind, 505, 0, 505, 162 + 505 * 32},
      {&kCachedDataFileKind, 506, 1, 0, 26},
      {&kCachedDataFileKind, 1016, 1, 510, 26 + 510 * 32},
      {&kCachedDataFileKind, 1017, 2, 0, 26},
      {&kCachedIndexFileKind, 676, 0, 676, 126 + 676 * 24},
      {&kCachedIndexFileKind, 677, 1, 0, 26},
      {&kCachedIndexFileKind, 1358, 2, 0, 26},
  };
  for (const Case& c : cases) {
    const DirectoryPlace place = DirectoryPlaceOf(*c.kind, c.n);
    EXPECT_EQ(place.sequence, c.sequence) << c.n;
    EXPECT_EQ(place.index, c.index) << c.n;
    EXPECT_EQ(place.byte_offset, c.byte_offset) << c.n;
    // Every entry fits inside its 16 KiB block.
    EXPECT_LE(place.byte_offset + c.kind->directory_entry_size, kCachedFileUnit);
  }
  // A header count stored in the file wins over the kind's default.
  EXPECT_EQ(DirectoryPlaceOf(kCachedDataFileKind, 100, 100).sequence, 1);
}

TEST(CachedFileLayout, FreeChainClassOfABlockSize) {
  const std::pair<int32_t, int32_t> cases[] = {
      {16384, 0}, {16385, 1}, {32768, 1}, {65536, 2}, {8388608, 9}, {16777216, 9}, {1, 0}};
  for (const auto& [size, expected] : cases) EXPECT_EQ(FreeChainClassOf(size), expected) << size;
}

TEST(CachedBlockCheck, LoadedBlockAgainstItsMapEntry) {
  std::vector<std::byte> block(16384);
  auto* head = reinterpret_cast<BlockHeader*>(block.data());
  std::memcpy(head->Tag, kRowBlockTag, 4);
  head->BlockNumber = 7;
  head->FileNumber = 3;
  head->BlockSize = 16384;
  MapEntry entry{7, 16384, 0, 1, 131072};
  EXPECT_TRUE(BlockMatchesMapEntry(block.data(), block.size(), entry, 3));
  struct Case {
    const char* what;
    void (*spoil)(BlockHeader*, MapEntry*);
  };
  const Case cases[] = {
      {"tag", [](BlockHeader* h, MapEntry*) { h->Tag[0] = 'X'; }},
      {"block number", [](BlockHeader* h, MapEntry*) { h->BlockNumber = 8; }},
      {"file number", [](BlockHeader* h, MapEntry*) { h->FileNumber = 4; }},
      {"size", [](BlockHeader*, MapEntry* e) { e->Size = 32768; }},
      {"unused entry", [](BlockHeader* h, MapEntry* e) { e->BlockNumber = h->BlockNumber = 0; }},
      {"fewer bytes than the block", [](BlockHeader* h, MapEntry* e) { h->BlockSize = e->Size = 32768; }},
  };
  for (const Case& c : cases) {
    std::vector<std::byte> copy = block;
    MapEntry spoilt = entry;
    c.spoil(reinterpret_cast<BlockHeader*>(copy.data()), &spoilt);
    EXPECT_FALSE(BlockMatchesMapEntry(copy.data(), copy.size(), spoilt, 3)) << c.what;
  }
  EXPECT_FALSE(BlockMatchesMapEntry(block.data(), 10, entry, 3));
}

}  // namespace
}  // namespace trelun::formats
