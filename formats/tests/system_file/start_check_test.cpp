// The start-up check of a system file: what it takes, and the defect it
// describes for each kind of damage or truncation.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/system_file_start_check.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Runs the start-up check on images of ten blocks that are sound, cut short or damaged in one
// place, and compares the defect it returns. A defect names a fault, the value found and, for most
// faults, the value expected; a wrong field is also named. CheckFirst passes the check a chosen
// number of leading bytes, which is how a truncated file is imitated without changing the buffer.
constexpr int32_t kBlocks = 10;
constexpr int64_t kImageSize = kSystemFirstBlockOffset + int64_t{kBlocks} * kSystemBlockSize;

// Block numbers start at 1, so BlockStart(1) is the first block offset and BlockStart(9) lies
// behind eight whole blocks.
constexpr int64_t BlockStart(int32_t number) {
  return kSystemFirstBlockOffset + int64_t{number - 1} * kSystemBlockSize;
}

// The length may be less than the image but not more, because the check would then read past the
// buffer.
SystemFileDefect CheckFirst(const SystemImage& file, int64_t length) {
  return CheckSystemFileAtStart(SystemFileImage(file.base(), static_cast<uint64_t>(length)));
}

TEST(SystemFileStartCheck, TakesSoundFilesAndLongerOnes) {
  SystemImage file(kBlocks);
  // Before the first block the map block is not laid out yet.
  EXPECT_TRUE(CheckFirst(file, kImageSize).sound());
  AllocateNewFileKinds(file.image());
  EXPECT_TRUE(CheckFirst(file, kImageSize).sound());
  // A file that grew before its header said so.
  LAYOUT_STORE(file.header(), SystemFileHeader, file_size, BlockStart(9));
  // The header now states eight blocks' worth while the file has ten. Extra length is accepted as
  // long as the blocks in use lie within the stated size.
  EXPECT_TRUE(CheckFirst(file, kImageSize).sound());
}

TEST(SystemFileStartCheck, ATruncatedFileGivesItsLengthAndTheStatedSize) {
  SystemImage file(kBlocks);
  AllocateNewFileKinds(file.image());
  // 37 and 38 lie on either side of the point where the stated size becomes readable. The rest cut
  // the file in the header, in the map block, inside a block, between two blocks and one byte
  // before the end.
  for (int64_t length : {int64_t{0}, int64_t{37}, int64_t{38}, kSystemHeaderSize - 1, kSystemHeaderSize,
                         kSystemMapBlockOffset + 20, kSystemFirstBlockOffset - 1, BlockStart(3) + 100,
                         BlockStart(8), kImageSize - 1}) {
    SCOPED_TRACE(length);
    const SystemFileDefect defect = CheckFirst(file, length);
    EXPECT_EQ(defect.fault, SystemFileFault::kShorterThanStated);
    EXPECT_EQ(defect.found, length);
    // Before the stated size can be read, the least a file can be.
    EXPECT_EQ(defect.expected, length < 38 ? kSystemFirstBlockOffset : kImageSize);
  }
}

TEST(SystemFileStartCheck, EachDefectIsDescribed) {
  // Counted from the start of the image, because the damage functions receive its base.
  const int64_t chain_of_kind_3 = ObjectMapEntryOffset(3) + offsetof(ObjectMapEntry, full_chain);
  struct Case {
    const char* what;
    // Changes the image in place after the kinds are allocated, so each row describes one
    // departure from a sound file.
    std::function<void(uint8_t*)> damage;
    SystemFileFault fault;
    const char* field;  // kField only
    int64_t found;
    int64_t expected;
  };
  // Magic values appear as little-endian numbers: setting byte 3 to 'G' changes only the top byte,
  // from 0x46 to 0x47, and clearing byte 0 of the map magic changes the low byte from 0x51 to 0.
  // In the row for a stated size below a block, the size ends one byte before the end of block 7,
  // so that block starts inside the file but does not fit.
  const Case cases[] = {
      {"header magic", [](uint8_t* b) { b[3] = 'G'; }, SystemFileFault::kField, "magic", 0x47534B51, 0x46534B51},
      {"header size", [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, header_size, 0); }, SystemFileFault::kField,
       "header_size", 0, kSystemHeaderSize},
      {"entry size", [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, map_entry_size, 0); },
       SystemFileFault::kField, "map_entry_size", 0, 20},
      {"stated size below the blocks",
       [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, file_size, kSystemFirstBlockOffset - 1); },
       SystemFileFault::kField, "file_size", kSystemFirstBlockOffset - 1, kSystemFirstBlockOffset},
      {"stated size larger than the file",
       [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, file_size, kImageSize + 1); },
       SystemFileFault::kShorterThanStated, nullptr, kImageSize, kImageSize + 1},
      {"file number", [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, file_number, uint8_t{2}); },
       SystemFileFault::kField, "file_number", 2, 1},
      {"map magic", [](uint8_t* b) { b[kSystemMapBlockOffset] = 0; }, SystemFileFault::kField, "magic", 0x424D4B00,
       0x424D4B51},
      {"negative entry count",
       [](uint8_t* b) { LAYOUT_STORE(b + kSystemMapBlockOffset, SystemMapBlockHead, entry_count, -1); },
       SystemFileFault::kField, "entry_count", -1, 0},
      {"stated size below a block",
       [](uint8_t* b) { LAYOUT_STORE(b, SystemFileHeader, file_size, BlockStart(7) + kSystemBlockSize - 1); },
       SystemFileFault::kBlockOutside, nullptr, BlockStart(7), BlockStart(7) + kSystemBlockSize - 1},
      {"block before the first block offset",
       [](uint8_t* b) { LAYOUT_STORE(b + MapEntryOffset(0), SystemMapEntry, block_offset, kSystemMapBlockOffset); },
       SystemFileFault::kBlockOutside, nullptr, kSystemMapBlockOffset, kImageSize},
      {"chain into the header", [=](uint8_t* b) { StoreUnaligned<int64_t>(b, chain_of_kind_3, int64_t{16}); },
       SystemFileFault::kChainLink, nullptr, 16, 0},
      {"chain to a negative offset",
       [](uint8_t* b) { LAYOUT_STORE(b + MapEntryOffset(2), SystemMapEntry, next_entry, int64_t{-20}); },
       SystemFileFault::kChainLink, nullptr, -20, 0},
      {"chain looping through two entries",
       [](uint8_t* b) {
         // Links hold offsets from the start of the image. Entries 4 and 5 now point at each
         // other, so each link is valid by itself and only following the chain shows that it has
         // no end.
         LAYOUT_STORE(b + MapEntryOffset(4), SystemMapEntry, next_entry, MapEntryOffset(5));
         LAYOUT_STORE(b + MapEntryOffset(5), SystemMapEntry, next_entry, MapEntryOffset(4));
       },
       SystemFileFault::kChainLoop, nullptr, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh image for each row, so damage from one case can't be reported in the next.
    SystemImage file(kBlocks);
    AllocateNewFileKinds(file.image());
    c.damage(file.base());
    const SystemFileDefect defect = CheckFirst(file, kImageSize);
    EXPECT_EQ(defect.fault, c.fault);
    if (c.field != nullptr) {
      EXPECT_STREQ(defect.field, c.field);
    }
    EXPECT_EQ(defect.found, c.found);
    // For chain faults only the value found is checked; the 0 in the last column of those rows is
    // not compared.
    if (c.fault != SystemFileFault::kChainLink && c.fault != SystemFileFault::kChainLoop) {
      EXPECT_EQ(defect.expected, c.expected);
    }
  }
}

}  // namespace
}  // namespace trelun::testing
