/*
 * Proves that an image can be read by a second process that maps it at another address. The test
 * builds the image directly in shared memory and keeps each row's bytes as hex under its DataID.
 * It then runs the reader program, parses what it prints and compares the two maps. This can only
 * work if the image holds offsets and no process addresses.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block_access.h"
#include "formats/tests/support/memory_image_builder.h"
#include "formats/tests/support/test_objects.h"
#include "formats/tests/support/test_rows.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun {
namespace {

using formats::testing::AppendRow;
using formats::testing::RunProgramForOutput;
using formats::testing::TestMemoryImage;
using platform::testing::TestInstance;

using Rows = std::map<DataID, std::string>;  // row bytes as lower-case hex

// The directory is a string literal supplied by the build, joined to the name at compile time. The
// reader has to be built before this test runs.
const std::string kReader = TRELUN_TEST_PROGRAM_DIR "/memory_file_reader";
const char* kMapping = "Global\\TestRowsFile";
constexpr size_t kImageSize = 1 << 20;
constexpr uint8_t kFileNumber = 4;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Two hex digits and the terminating zero that snprintf writes.
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Rows of every length class a reader meets: empty, shorter than one unit,
// on a unit boundary, several units, and rows split over several pieces.
Rows WriteRows(TestMemoryImage& image) {
  struct Block {
    int32_t size;
    uint16_t round;
  };
  const Block blocks[] = {{4096, 0}, {16384, 5}, {8192, 15}};
  struct Row {
    int32_t length;
    int32_t piece_room;
  };
  // A row longer than its piece_room is split, here those of 100 and 2500 bytes. The longest comes
  // last, so a full block loses only that one.
  const Row rows[] = {{0, 64}, {1, 64}, {15, 64}, {16, 64}, {100, 40}, {1000, 1000}, {2500, 700}};
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(11);
  Rows written;
  for (const Block& b : blocks) {
    const int32_t number = image.AddBlock(b.size);
    EXPECT_NE(number, 0);
    uint8_t* block = image.base() + image.BlockOffset(number);
    LAYOUT_STORE(block, BlockHeader, BlockRound, b.round);
    for (const Row& r : rows) {
      std::vector<uint8_t> bytes(static_cast<size_t>(r.length));
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
      const uint32_t slot_id = AppendRow(block, bytes, r.piece_room);
      // The 4096-byte block stops here at its seventh row, which makes 6 + 7 + 7 = 20 rows.
      if (slot_id == 0) break;  // the block is full
      written[RowDataID(static_cast<uint32_t>(number), kFileNumber, slot_id)] = Hex(bytes);
    }
  }
  return written;
}

// The reader's output: its mapping address and the rows by DataID.
void ParseReport(const std::string& output, uintptr_t* address, Rows* rows) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string what;
    std::string hex;
    uint64_t value = 0;
    // std::hex affects only the number; the row bytes are read as text. An empty row has no third
    // word, so hex stays empty, just as Hex returns it for no bytes.
    words >> what >> std::hex >> value >> hex;
    if (what == "address") *address = static_cast<uintptr_t>(value);
    if (what == "row") (*rows)[value] = hex;
  }
}

TEST(MemoryFileTwoProcesses, AnotherProcessMapsTheImageElsewhereAndReadsEveryRowByItsDataID) {
  TestInstance instance;
  platform::SharedMemory region;
  ASSERT_EQ(region.CreateOrOpen(kMapping, kImageSize), 0);
  // Built in place on the mapping, so the reader sees these very bytes.
  TestMemoryImage image(static_cast<uint8_t*>(region.data()), region.size());
  image.Initialise();
  LAYOUT_STORE(image.base(), MemoryFileHeader, file_number, kFileNumber);
  const Rows written = WriteRows(image);
  ASSERT_EQ(written.size(), 20u);  // the 4096-byte block holds six of the seven rows

  char address[32];
  std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(region.data()));
  std::string output;
  ASSERT_EQ(RunProgramForOutput(kReader, {kMapping, address, std::to_string(region.size())}, &output), 0) << output;
  uintptr_t reader_address = 0;
  Rows read;
  ParseReport(output, &reader_address, &read);
  // The address stays 0 if the reader printed none, and the inequality below would then hold
  // without proving anything.
  EXPECT_NE(reader_address, 0u);
  EXPECT_NE(reader_address, reinterpret_cast<uintptr_t>(region.data()));
  // Compares keys as well as bytes, so a missing, extra or misnumbered row fails too.
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace trelun
