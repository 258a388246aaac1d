// Damaged images: each kind of damage gives its code, and random damage of
// a valid image never makes a reader or writer crash or read outside the
// image (the sanitizer build runs this group).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_results.h"
#include "formats/system_file_snapshot.h"
#include "formats/system_file_walk.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// A new file plus records of fixed, slot and routine kinds, one of them in
// three pieces.
void FillSample(const SystemFileImage& image) {
  // The image must have room for the blocks of a new file and one more for the procedures. The
  // damage cases rely on this layout: objects in block 2, indexes in block 3, and six object
  // records with 40, 70, 100, 130, 160 and 190 bytes of data.
  AllocateNewFileKinds(image);
  uint8_t* files = FindBlockByNumber(image, 1);
  AddRecord(image, files, RecordBytes(system_kind::kFiles, 0));
  uint8_t* objects = FindBlockByNumber(image, 2);
  for (int i = 0; i < 6; ++i) AddRecord(image, objects, RecordBytes(system_kind::kObjects), DataBytes(40 + 30 * i));
  uint8_t* indexes = FindBlockByNumber(image, 3);
  for (int i = 0; i < 5; ++i) AddRecord(image, indexes, RecordBytes(system_kind::kIndexes, 1));
  uint8_t* databases = FindBlockByNumber(image, 7);
  for (int i = 0; i < 3; ++i) AddRecord(image, databases, RecordBytes(system_kind::kDatabases, 0x41));
  uint8_t* procedures = NewBlock(image, system_kind::kProcedures);
  for (int i = 0; i < 3; ++i) AddRecord(image, procedures, RecordBytes(system_kind::kProcedures), DataBytes(300));
  // Chain the first object record's piece to the second's data.
  int32_t first = LoadUnaligned<int32_t>(objects, 60 + 8);
  int32_t second = LoadUnaligned<int32_t>(objects, 60 + 24 + 8);
  // The first object's chain now runs through two pieces, 40 + 70 bytes, and its second piece is
  // also the second object's own. The chain cases need this link, since a single piece would have
  // no successor to bend back.
  StoreUnaligned<int32_t>(objects, first + offsetof(RecordPieceHead, next_piece), second);
}

// ExerciseImage fails the test on any code outside this set. A reader or writer that gains a new
// result code needs it added here. kOk belongs to the set because much of a damaged image still
// reads well.
const std::set<int32_t> kDamageCodes = {kOk,
                                        kOutOfMemory,
                                        kSystemImageDamaged,
                                        kDataIdWrongFile,
                                        kDataIdBlockNotFound,
                                        kDataIdRecordNotFound,
                                        kSystemFileNoSpace,
                                        kBlockStructureDamaged,
                                        kObjectIdMismatch,
                                        kReusedBlockWrongSize,
                                        kBadArgument};

// Everything a reader does with an image: walk every kind and read every
// record's pieces, resolve DataIDs, take a snapshot; then the writers.
// Returns the first non-zero code met.
int32_t ExerciseImage(const SystemFileImage& image, std::vector<uint8_t>& work) {
  int32_t first_failure = CheckSystemFileHeader(image);
  // Checks each code against the known set but keeps only the first failure. The run goes on after
  // a failure, even a bad header, so that the later functions also meet the damaged image.
  auto note = [&](int32_t rc) {
    EXPECT_TRUE(kDamageCodes.count(rc)) << rc;
    if (first_failure == kOk) first_failure = rc;
  };
  for (OBJECTID kind = 0; kind <= 20; ++kind) {
    const RecordKind& info = RecordKindOf(kind);
    note(ForEachSystemRecord(image, kind, [&](const SystemBlockRef& block, int32_t, uint8_t* record) {
      // Skips kinds without pieces, and blocks whose stored record size isn't the kind's. Records
      // are stepped by the stored size, so with a damaged, smaller one the load at piece_offset_at
      // could reach past the record and, near the end, past the block.
      if (info.piece_offset_at < 0 || LAYOUT_LOAD(block.data, SystemBlockHead, record_size) != info.record_size) {
        return 0;
      }
      int32_t length = 0;
      note(CopyRecordData(block.data, LoadUnaligned<int32_t>(record, info.piece_offset_at), work, &length));
      // Returning 0 here as well keeps the walk going: a broken piece chain is noted but not
      // handed to the walk as its own result.
      return 0;
    }));
  }
  // The ranges go beyond the sample on purpose. Block 0 and blocks above the image's ten don't
  // exist, and no block of the sample holds twelve records, so lookups that must fail are tried
  // too.
  for (int32_t block = 0; block <= 12; ++block) {
    for (uint32_t record = 0; record < 12; ++record) {
      RecordLocation location;
      note(ResolveDataID(MakeDataID(block, record), [&](int32_t n) { return FindBlockByNumber(image, n); },
                         &location));
    }
  }
  std::vector<uint8_t> header_copy(kSystemHeaderSize);
  note(TakeHeaderSnapshot(image, header_copy));
  // The writers come after all the reads because they change the image. They take a bare block
  // pointer, so an entry whose block can't be opened is skipped.
  for (int32_t k = 0; k < 12; ++k) {
    SystemBlockRef block;
    if (OpenMapEntryBlock(image, MapEntryOffset(k), &block) != kOk) continue;
    OBJECTID kind = LAYOUT_LOAD(block.data, SystemBlockHead, object_id);
    // The kind comes from the block's own head and may itself be damaged. Force keeps the gain
    // threshold from skipping the work on variable kinds.
    note(CompactSystemBlock(image, block.data, kind, 77, true, work));
    AddedRecord added;
    std::vector<uint8_t> record(RecordKindOf(kind).record_size);
    note(AddSystemRecord(image, block.data, record, {}, 78, &added));
    // Position 0 may hold no record by now, for example after compaction emptied the block, so
    // this also tries a deletion with nothing to delete.
    note(DeleteSystemRecord(image, block.data, 0, 79));
  }
  // Allocation follows the chains that the damage may have bent, and it can retire blocks or
  // extend the file, so it runs last.
  for (OBJECTID kind : {1, 2, 3, 5, 16}) {
    SystemBlockRef block;
    note(AllocateSystemBlock(image, kind, 3000, 80, &block));
  }
  return first_failure;
}

// The members are public because the damage and reader lambdas reach them through a Damage&. Code
// in a test's derived class can't use protected members through a reference to the base.
class Damage : public ::testing::Test {
 public:
  Damage() { FillSample(file_.image()); }
  // The offset counts from the start of the image and isn't checked.
  uint8_t* At(int64_t offset) { return file_.base() + offset; }
  // Looks the block up through the map on each call, so a damage step that needs the block must
  // take it before it spoils the map.
  uint8_t* Block(int32_t number) { return FindBlockByNumber(file_.image(), number); }

  SystemImage file_{10};
  std::vector<uint8_t> work_ = std::vector<uint8_t>(kCompactionWorkSize);
};

// Guards the cases below: if the sample itself were damaged, their codes would prove nothing. Two
// pieces confirm the link made by FillSample; 60 + 8 is the piece offset in the first slot.
TEST_F(Damage, SampleImageIsSound) {
  int32_t rc = ForEachSystemRecord(file_.image(), system_kind::kObjects, [](auto&&...) { return 0; });
  EXPECT_EQ(rc, kOk);
  PieceChainSize size;
  EXPECT_EQ(MeasurePieceChain(Block(2), LoadUnaligned<int32_t>(Block(2), 60 + 8), &size), kOk);
  EXPECT_EQ(size.pieces, 2);
}

// Each damage and the code the first reader that meets it gives.
TEST_F(Damage, EachDamageGivesItsCode) {
  using Reader = std::function<int32_t(Damage&)>;
  Reader walk_indexes = [](Damage& d) {
    return ForEachSystemRecord(d.file_.image(), system_kind::kIndexes, [](auto&&...) { return 0; });
  };
  Reader pieces_of_first_object = [](Damage& d) {
    PieceChainSize size;
    return MeasurePieceChain(d.Block(2), LoadUnaligned<int32_t>(d.Block(2), 60 + 8), &size);
  };
  Reader header = [](Damage& d) { return CheckSystemFileHeader(d.file_.image()); };
  // Entries count from 0 and blocks from 1, so entry 2 describes block 3, the index block. Within
  // an entry, the cases below write the block's offset at 4 and the next entry of the chain at 12.
  int64_t index_entry = MapEntryOffset(2);
  int64_t index_chain = ObjectMapEntryOffset(3) + offsetof(ObjectMapEntry, free_chain);
  int32_t first_piece = 0;
  // Each case spoils one thing and names the reader that meets it first. Values are chosen so that
  // a particular check must catch them: 0x84000 + 10 * 0x40000 lies on the block grid but is
  // exactly where a file of ten blocks ends, while 0x84000 + 8 is inside the file but off the
  // grid.
  struct Case {
    const char* name;
    std::function<void(Damage&)> damage;
    Reader reader;
    int32_t expected;
  } cases[] = {
      {"header magic", [](Damage& d) { d.At(0)[0] = 'X'; }, header, kSystemImageDamaged},
      {"header size", [](Damage& d) { StoreUnaligned<int32_t>(d.At(38), 0, 0x4001); }, header, kSystemImageDamaged},
      {"file size below the blocks", [](Damage& d) { StoreUnaligned<int64_t>(d.At(30), 0, 100); }, header,
       kSystemImageDamaged},
      {"chain head off the entry grid", [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_chain), 0, index_entry + 1); },
       walk_indexes, kSystemImageDamaged},
      {"chain head beyond the entry count", [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_chain), 0, MapEntryOffset(40)); },
       walk_indexes, kSystemImageDamaged},
      {"chain head in the header", [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_chain), 0, 16); }, walk_indexes,
       kSystemImageDamaged},
      {"chain loops to itself",
       [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_entry + 12), 0, index_entry); }, walk_indexes,
       kSystemImageDamaged},
      {"map entry count too large",
       [](Damage& d) { LAYOUT_STORE(d.file_.image().map_block(), SystemMapBlockHead, entry_count, 13106); },
       walk_indexes, kSystemImageDamaged},
      {"block offset off the grid", [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_entry + 4), 0, 0x84000 + 8); },
       walk_indexes, kSystemImageDamaged},
      {"block offset beyond the file",
       [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_entry + 4), 0, 0x84000 + 10 * 0x40000); }, walk_indexes,
       kSystemImageDamaged},
      {"block offset in the map", [=](Damage& d) { StoreUnaligned<int64_t>(d.At(index_entry + 4), 0, 0x4000); },
       walk_indexes, kSystemImageDamaged},
      {"block number not its entry's", [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, block_number, 9); },
       walk_indexes, kBlockStructureDamaged},
      {"block magic", [](Damage& d) { d.Block(3)[1] = 'X'; }, walk_indexes, kBlockStructureDamaged},
      {"record count beyond the block",
       [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, record_count, 5000); }, walk_indexes,
       kBlockStructureDamaged},
      {"negative record count", [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, record_count, -1); },
       walk_indexes, kBlockStructureDamaged},
      {"fixed end not after the records",
       [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, fixed_end, 61); }, walk_indexes,
       kBlockStructureDamaged},
      {"variable area below the records",
       [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, variable_start, 100); }, walk_indexes,
       kBlockStructureDamaged},
      {"variable area beyond the block",
       [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, variable_start, 0x40001); }, walk_indexes,
       kBlockStructureDamaged},
      {"record size zero", [](Damage& d) { LAYOUT_STORE(d.Block(3), SystemBlockHead, record_size, 0); },
       walk_indexes, kBlockStructureDamaged},
      {"piece beyond the block", [](Damage& d) { StoreUnaligned<int32_t>(d.Block(2), 60 + 8, 0x40000 - 10); },
       pieces_of_first_object, kBlockStructureDamaged},
      {"piece in the fixed area", [](Damage& d) { StoreUnaligned<int32_t>(d.Block(2), 60 + 8, 64); },
       pieces_of_first_object, kBlockStructureDamaged},
      {"piece magic", [&](Damage& d) { d.Block(2)[LoadUnaligned<int32_t>(d.Block(2), 68)] = 'X'; },
       pieces_of_first_object, kBlockStructureDamaged},
      {"piece data beyond its allocation",
       [&](Damage& d) {
         first_piece = LoadUnaligned<int32_t>(d.Block(2), 68);
         // 0x30000 is less than a block, yet far more than the 64 bytes allocated for 40 bytes of
         // data, so a length has to be measured against its own piece.
         StoreUnaligned<int32_t>(d.Block(2), first_piece + 12, 0x30000);
       },
       pieces_of_first_object, kBlockStructureDamaged},
      {"piece allocation beyond the block",
       [&](Damage& d) {
         first_piece = LoadUnaligned<int32_t>(d.Block(2), 68);
         // An allocation as large as the block can't fit, because the piece doesn't start at
         // offset 0.
         StoreUnaligned<int32_t>(d.Block(2), first_piece + 8, 0x40000);
       },
       pieces_of_first_object, kBlockStructureDamaged},
      {"negative piece length",
       [&](Damage& d) {
         first_piece = LoadUnaligned<int32_t>(d.Block(2), 68);
         // A negative length would pass a test against the upper limit alone.
         StoreUnaligned<int32_t>(d.Block(2), first_piece + 12, -5);
       },
       pieces_of_first_object, kBlockStructureDamaged},
      {"piece chain loops",
       [&](Damage& d) {
         first_piece = LoadUnaligned<int32_t>(d.Block(2), 68);
         int32_t second = LoadUnaligned<int32_t>(d.Block(2), first_piece + 16);
         // Every piece in the loop is valid by itself: first leads to second and second back to
         // first. Only a bound on the walk can end it.
         StoreUnaligned<int32_t>(d.Block(2), second + 16, first_piece);
       },
       pieces_of_first_object, kBlockStructureDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damage& d = *this;
    SystemImage fresh{10};
    FillSample(fresh.image());
    // The bytes are copied into file_ because the lambdas work on it. Both images have ten blocks,
    // so the sizes match, and links inside an image are offsets, so they hold at another address.
    std::memcpy(file_.base(), fresh.base(), fresh.size());
    c.damage(d);
    // The reader has to run before ExerciseImage, whose writers change the image and could hide or
    // move the damage.
    EXPECT_EQ(c.reader(d), c.expected);
    ExerciseImage(file_.image(), work_);
  }
}

// Random damage of header fields, map entries, block heads, slots and
// pieces: every reader and writer gives one of the known codes.
TEST_F(Damage, RandomDamageNeverCrashes) {
  std::vector<uint8_t> pristine(file_.base(), file_.base() + file_.size());
  // The fixed seed gives the same damage on every run, so a failing round can be repeated. An
  // extra draw anywhere in the loop changes all rounds after it.
  std::mt19937_64 random(20240611);
  const int64_t hot_spots[] = {4, 18, 22, 26, 30, 66, 78, 138, ObjectMapEntryOffset(2) + 4,
                               ObjectMapEntryOffset(3) + 12, ObjectMapEntryOffset(16) + 12,
                               kSystemMapBlockOffset + 4, MapEntryOffset(1) + 4, MapEntryOffset(2) + 12,
                               MapEntryOffset(7) + 12};
  const int32_t head_fields[] = {0, 4, 24, 28, 36, 40, 44, 48, 52, 56};
  // Values at the edges of the checks, such as 0x40000, the block size, and 0x3FFFF, the last
  // offset in a block. Written four bytes wide on a little-endian machine, INT64_MIN becomes 0 and
  // INT64_MAX becomes -1.
  const int64_t interesting[] = {0, -1, 1, 20, 0x4020, 0x4034, 0x84000, 0x40000, 0x3FFFF, 0x7FFFFFFF,
                                 INT64_MIN, INT64_MAX, MapEntryOffset(3), MapEntryOffset(8)};
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    std::memcpy(file_.base(), pristine.data(), pristine.size());
    int damages = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < damages; ++i) {
      int64_t value = random() % 2 ? interesting[random() % std::size(interesting)] : static_cast<int64_t>(random());
      // Eight bytes written over a four-byte field spoil its neighbour as well. At head offset 56
      // they run four bytes into the first record, which starts at 60.
      int width = random() % 2 ? 4 : 8;
      int64_t at;
      switch (random() % 4) {
        case 0: at = hot_spots[random() % std::size(hot_spots)]; break;
        case 1: at = 0x84000 + (random() % 8) * 0x40000 + head_fields[random() % std::size(head_fields)]; break;
        case 2: at = 0x84000 + 0x40000 + 60 + 24 * (random() % 6) + 8; break;      // object slots
        // The six object pieces take 64 + 96 + 128 + 160 + 192 + 224 = 864 bytes, so they all lie
        // in the last 1024 of block 2. The highest start is 25 bytes before the block's end, which
        // keeps an eight-byte write inside it.
        default: at = 0x84000 + 0x40000 + 0x40000 - 1024 + random() % 1000; break;  // object pieces
      }
      std::memcpy(file_.base() + at, &value, width);
    }
    if (ExerciseImage(file_.image(), work_) != kOk) ++failures;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace trelun::testing
