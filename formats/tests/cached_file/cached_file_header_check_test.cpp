// The header check of a cached file at open: a header that agrees with its
// file and Map passes; each damaged field is refused by name, with the
// bound it broke.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cached_file_header_check.h"

namespace trelun::formats {
namespace {

constexpr int64_t kUnit = kCachedFileUnit;
constexpr int64_t kFileSize = 64 * kUnit;

// An index file of one Map block (unit 1) that hands out blocks 1 to 3 at
// units 2 to 4, the header counting them.
struct SmallFile {
  std::vector<std::byte> header = std::vector<std::byte>(kUnit);
  std::vector<std::byte> map = std::vector<std::byte>(kUnit);

  SmallFile() {
    std::byte* h = header.data();
    std::memcpy(h, kCachedIndexFileTag, 4);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FileType, static_cast<uint8_t>(DataFileType::kCachedIndexFile));
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FileSize, kFileSize);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, BlockSize, static_cast<int32_t>(kUnit));
    BYTE_LAYOUT_STORE(h, CachedFileHeader, MapEntrySize, kCachedMapEntrySize);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, MapBlockSize, static_cast<int32_t>(kUnit));
    BYTE_LAYOUT_STORE(h, CachedFileHeader, FirstMapPosition, static_cast<int32_t>(kUnit));
    BYTE_LAYOUT_STORE(h, CachedFileHeader, InitialMark, 2 * kUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, 4);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, 5 * kUnit);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
    BYTE_LAYOUT_STORE(h, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kIndexHeaderCapacity));
    std::memcpy(map.data(), kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(map.data(), FileMapBlock, UsedEntries, 3);
    for (uint32_t k = 0; k < 3; ++k) {
      std::byte* entry = map.data() + kMapEntriesOffset + k * sizeof(MapEntry);
      BYTE_LAYOUT_STORE(entry, MapEntry, BlockNumber, k + 1);
      BYTE_LAYOUT_STORE(entry, MapEntry, Size, static_cast<int32_t>(kUnit));
      BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, k == 1 ? 0u : 7u);  // the second one freed again
      BYTE_LAYOUT_STORE(entry, MapEntry, FilePosition, (2 + k) * kUnit);
    }
  }

  bool Check(CachedHeaderRefusal* refusal) const {
    CachedMapFacts facts;
    facts.file_size = kFileSize;
    AddMapBlockFacts(map.data(), kUnit, &facts);
    return CheckCachedFileHeader(header.data(), kCachedIndexFileKind, kFileSize, facts, refusal);
  }
};

TEST(CachedFileHeaderCheck, AHeaderThatAgreesPassesAndEachDamagedFieldIsNamed) {
  CachedHeaderRefusal refusal;
  ASSERT_TRUE(SmallFile().Check(&refusal)) << refusal.field;
  const struct {
    const char* field;
    void (*damage)(std::byte* header);
    int64_t bound;
  } kCases[] = {
      {"Tag", [](std::byte* h) { std::memcpy(h, kCachedDataFileTag, 4); }, 0},
      {"FileSize", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, FileSize, kFileSize * 2); }, kFileSize},
      {"BlockSize", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, BlockSize, 8192); }, kUnit},
      {"FirstMapPosition",
       [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, FirstMapPosition, static_cast<int32_t>(kUnit + 7)); },
       kFileSize},
      {"UsedEnd", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, int64_t{0}); }, 5 * kUnit},
      // Inside the blocks the Map places: a new block would land on block 3.
      {"UsedEnd", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, 4 * kUnit); }, 5 * kUnit},
      {"UsedEnd", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, UsedEnd, kFileSize + kUnit); }, 5 * kUnit},
      // At or below a number handed out, freed ones included.
      {"NextBlockNumber", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, 1); }, 4},
      {"NextBlockNumber", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, 3); }, 4},
      {"NextBlockNumber", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, NextBlockNumber, -5); }, 4},
      {"InitialMark", [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, InitialMark, int64_t{0}); }, 2 * kUnit},
      {"DirectoryCapacity",
       [](std::byte* h) { BYTE_LAYOUT_STORE(h, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(9)); },
       kIndexHeaderCapacity},
  };
  for (const auto& c : kCases) {
    SmallFile file;
    c.damage(file.header.data());
    CachedHeaderRefusal named;
    EXPECT_FALSE(file.Check(&named)) << c.field;
    ASSERT_NE(named.field, nullptr) << c.field;
    EXPECT_EQ(std::string(named.field), c.field);
    EXPECT_EQ(named.bound, c.bound) << c.field;
  }
  // A larger counter than the Map needs is a file's own business.
  SmallFile roomy;
  BYTE_LAYOUT_STORE(roomy.header.data(), CachedFileHeader, NextBlockNumber, 900);
  BYTE_LAYOUT_STORE(roomy.header.data(), CachedFileHeader, UsedEnd, 20 * kUnit);
  EXPECT_TRUE(roomy.Check(&refusal)) << refusal.field;
  // A growth killed before its header was written: the file is longer
  // than the header says.
  SmallFile grown;
  BYTE_LAYOUT_STORE(grown.header.data(), CachedFileHeader, FileSize, kFileSize - 8 * kUnit);
  EXPECT_TRUE(grown.Check(&refusal)) << refusal.field;
}

}  // namespace
}  // namespace trelun::formats
