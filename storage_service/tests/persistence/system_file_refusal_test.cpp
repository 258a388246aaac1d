// The start refuses a system file that is shorter than its header states or
// whose header, map or chains are damaged, and its log line names the file,
// what is wrong, the value found and the value expected.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_allocation.h"
#include "storage_service/tests/persistence/persistence_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service::testing {
namespace {

// The kinds of a new instance, in the order of their blocks.
constexpr OBJECTID kNewInstanceKinds[] = {1, 2, 3, 4, 8, 9, 11};
// Room for one block more than the kinds take.
constexpr int32_t kBlocks = 8;
// Equals BlockStart(9), the end of the eighth block. The new instance's seven kinds fill blocks 1
// to 7, so no map entry names block 8 and only the length check can notice that it is missing.
constexpr int64_t kFileSize = kSystemFirstBlockOffset + int64_t{kBlocks} * kSystemBlockSize;

// File offset of a block, with numbers counted from 1: BlockStart(1) is 540672, and block n ends
// at BlockStart(n + 1). Map entries count from 0, so in a new instance block n belongs to entry n
// - 1.
constexpr int64_t BlockStart(int32_t number) {
  return kSystemFirstBlockOffset + int64_t{number - 1} * kSystemBlockSize;
}

// Each test builds a good image in memory with NewInstanceFile, damages a copy, and hands it to
// RefusedWith, which writes it to disk and starts on it.
class SystemFileRefusal : public PersistenceTest {
 protected:
  // The system file of a new instance: one block of each of its kinds.
  std::vector<uint8_t> NewInstanceFile() {
    std::vector<uint8_t> bytes = SystemFileBytes(db_, {}, kBlocks);
    // The image works on the vector's own buffer, so the blocks allocated through it end up in the
    // returned bytes. The vector must not be resized while the image is in use.
    const SystemFileImage image(bytes.data(), bytes.size());
    for (OBJECTID kind : kNewInstanceKinds) {
      if (kind == system_kind::kFiles) continue;  // the file records' block is there
      SystemBlockRef block;
      // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
      // returns a value. The kind is printed to show which allocation failed.
      EXPECT_EQ(AllocateSystemBlock(image, kind, 100, kFileStamp, &block), 0) << kind;
    }
    return bytes;
  }
  // No separator is added, so db_ has to end with one.
  std::string SystemPath() const { return db_ + "System.dbf"; }

  // Starts on these bytes; the log text that holds every piece, or what
  // was logged when none does.
  ::testing::AssertionResult RefusedWith(const std::vector<uint8_t>& bytes, const std::vector<std::string>& pieces) {
    WriteBytes(SystemPath(), bytes);
    // Must exist before Start, so that the lines of the refusal are captured.
    LogCapture log;
    const bool started = Start();
    // Runs whether or not the start succeeded, so the next case in a loop begins from a stopped
    // state.
    Stop();
    if (started) return ::testing::AssertionFailure() << "the start took the file";
    std::string logged;
    for (const std::string& text : log.Texts()) {
      // All pieces have to stand in the same log text; pieces scattered over several lines do not
      // count as a match.
      bool all = true;
      for (const std::string& piece : pieces) all = all && text.find(piece) != std::string::npos;
      if (all) return ::testing::AssertionSuccess();
      logged += "\n  " + text;
    }
    return ::testing::AssertionFailure() << "no line names all of it; logged:" << logged;
  }
};

TEST_F(SystemFileRefusal, ATruncatedFileStopsTheStartWithItsLengthAndTheStatedSize) {
  struct Cut {
    const char* where;
    int64_t length;
  };
  std::vector<Cut> cuts = {
      {"inside the header", 0x2000},
      {"inside the map block", kSystemMapBlockOffset + 0x100},
      {"inside the map block's shadow", kSystemMapBlockOffset + kSystemMapBlockSize + 0x100},
      {"one byte short", kFileSize - 1},
      {"at the end of the last block", BlockStart(8)},
  };
  // Cuts 0x1000 bytes into each block that a kind owns. Block 8 is covered above, by the cut that
  // drops it whole and the one that takes its last byte.
  for (int32_t n = 1; n <= 7; ++n) cuts.push_back({"inside a kind's block", BlockStart(n) + 0x1000});
  const std::vector<uint8_t> whole = NewInstanceFile();
  for (const Cut& cut : cuts) {
    // Copies a prefix, so the whole image serves every cut. A length above the image's size would
    // run past its end.
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut.length);
    EXPECT_TRUE(RefusedWith(bytes, {"System file " + SystemPath() + " is shorter than its header states",
                                    std::to_string(cut.length) + " bytes long",
                                    std::to_string(kFileSize) + " bytes expected"}))
        << cut.where << " at " << cut.length;
  }
  // Too short to be read at all.
  EXPECT_TRUE(RefusedWith(std::vector<uint8_t>(whole.begin(), whole.begin() + 100),
                          {"File " + SystemPath() + " is too short to hold its header", "100 bytes long",
                           "its header takes 16384 bytes"}));
}

// A crash while the file grows leaves it longer than its header says.
TEST_F(SystemFileRefusal, ALongerFileLoads) {
  std::vector<uint8_t> bytes = NewInstanceFile();
  bytes.resize(bytes.size() + kSystemBlockSize, 0);
  // Written directly and not through RefusedWith, which would stop the service before the loaded
  // image could be read.
  WriteBytes(SystemPath(), bytes);
  ASSERT_TRUE(Start());
  // The header's size stays as stated; the extra block of zeros is not added to it.
  EXPECT_EQ(LAYOUT_LOAD(system_image(), SystemFileHeader, file_size), kFileSize);
}

TEST_F(SystemFileRefusal, EachDamagedHeaderFieldIsNamedWithWhatWasFoundAndExpected) {
  struct Case {
    const char* field;
    // Gets the address of the header's first byte and changes one field only, so the field named
    // in the log can only be the damaged one.
    std::function<void(uint8_t*)> damage;
    const char* found;
    const char* expected;
  };
  const Case cases[] = {
      {"magic", [](uint8_t* h) { h[0] = 'X'; }, "\"XKSF\"", "\"QKSF\""},
      {"file_number", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, file_number, uint8_t{9}); }, "9", "1"},
      {"header_size", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, header_size, 0x4001); }, "16385", "16384"},
      {"map_entry_size", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, map_entry_size, 24); }, "24", "20"},
      {"map_block_size", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, map_block_size, 0x40001); }, "262145",
       "262144"},
      {"map_block_offset", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, map_block_offset, 0x4400); }, "17408",
       "16384"},
      {"object_map_offset", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, object_map_offset, 1223); }, "1223",
       "1222"},
      {"object_map_count", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, object_map_count, 99); }, "99", "100"},
      {"first_block_offset",
       [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, first_block_offset, int64_t{0x84001}); }, "540673",
       "540672"},
      {"file_size", [](uint8_t* h) { LAYOUT_STORE(h, SystemFileHeader, file_size, int64_t{100}); }, "100",
       "at least 540672"},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, so that the damage of earlier cases does not add up.
    std::vector<uint8_t> bytes = NewInstanceFile();
    c.damage(bytes.data());
    EXPECT_TRUE(RefusedWith(bytes, {"System file " + SystemPath() + " has a damaged header: field " + c.field +
                                    " is " + c.found + ", expected " + c.expected}))
        << c.field;
  }
}

TEST_F(SystemFileRefusal, TheMapAndEveryChainMustStayInsideTheFile) {
  // File offsets of the fields that hold the first link of a kind's free-space chain, for kinds 1
  // and 9. The lambdas below capture them by value.
  const int64_t files_chain = ObjectMapEntryOffset(system_kind::kFiles) + offsetof(ObjectMapEntry, free_chain);
  const int64_t privileges_chain =
      ObjectMapEntryOffset(system_kind::kPrivileges) + offsetof(ObjectMapEntry, free_chain);
  struct Case {
    const char* what;
    // Takes the vector and not a bare pointer, because the first case also changes the length.
    std::function<void(std::vector<uint8_t>*)> damage;
    std::string text;
  };
  const Case cases[] = {
      {"the stated size cut below the last two blocks",
       [](std::vector<uint8_t>* b) {
         // Keeps blocks 1 to 5, while map entries 5 and 6 still name blocks 6 and 7.
         b->resize(BlockStart(6));
         // The stated size is lowered to match the length; otherwise the file would be refused as
         // too short before the map entries mattered.
         LAYOUT_STORE(b->data(), SystemFileHeader, file_size, BlockStart(6));
       },
       "map entry 5 names block 6 at offset " + std::to_string(BlockStart(6)) +
           ", which is not a block position inside the " + std::to_string(BlockStart(6)) +
           " bytes its header states"},
      {"a block off the grid",
       [](std::vector<uint8_t>* b) { StoreUnaligned<int64_t>(b->data(), MapEntryOffset(2) + 4, BlockStart(3) + 8); },
       "map entry 2 names block 3 at offset " + std::to_string(BlockStart(3) + 8)},
      {"the map's magic", [](std::vector<uint8_t>* b) { (*b)[kSystemMapBlockOffset] = 'X'; },
       "has a damaged map block: field magic is \"XKMB\", expected \"QKMB\""},
      {"the map's entry count",
       [](std::vector<uint8_t>* b) {
         // One more than the highest count accepted, to test the limit itself.
         StoreUnaligned<int32_t>(b->data(), kSystemMapBlockOffset + offsetof(SystemMapBlockHead, entry_count), 13106);
       },
       "has a damaged map block: field entry_count is 13106, expected at most 13105"},
      {"a chain beyond the entries",
       [=](std::vector<uint8_t>* b) { StoreUnaligned<int64_t>(b->data(), privileges_chain, MapEntryOffset(7)); },
       "the free-space chain of kind 9 links " + std::to_string(MapEntryOffset(7)) + ", which is not a map entry"},
      {"a chain that loops",
       [=](std::vector<uint8_t>* b) {
         // Links are file offsets and not entry indexes, so the head serves directly as the base
         // for the store below. This needs a chain that is not empty.
         const int64_t head = LoadUnaligned<int64_t>(b->data(), files_chain);
         // The first entry now links to itself. The walk ends only because it counts its links
         // against the map's 7 entries.
         StoreUnaligned<int64_t>(b->data(), head + offsetof(SystemMapEntry, next_entry), head);
       },
       "the free-space chain of kind 1 takes more links than the map's 7 entries (a loop"},
      {"the reusable chain off the grid",
       [](std::vector<uint8_t>* b) {
         // Points inside the map but 4 bytes into entry 1, so a check of the range alone would
         // accept it.
         LAYOUT_STORE(b->data(), SystemFileHeader, reusable_chain, MapEntryOffset(1) + 4);
       },
       "the reusable chain links " + std::to_string(MapEntryOffset(1) + 4) + ", which is not a map entry"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = NewInstanceFile();
    c.damage(&bytes);
    // The text may be just the start of the logged sentence, since RefusedWith searches for
    // substrings.
    EXPECT_TRUE(RefusedWith(bytes, {"System file " + SystemPath(), c.text})) << c.what;
  }
}

}  // namespace
}  // namespace trelun::storage_service::testing
