// Column statistics in the system file: the stored form of each kind of
// value, a store read back by the next start-up load value by value, the
// rewrite piece by piece as the data shrinks and grows, a dropped table's
// record, and damaged data passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/statistics_data.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/schema/statistics_records.h"
#include "server/catalog/tests/schema/schema_stand.h"
#include "server/catalog/tests/support/statistics_samples.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kLong = 3, kVarchar = 15;
// The test table's field array: its three columns and the slot behind.
constexpr size_t kSlots = 4;

// Both helpers fix the slot count to kSlots, which the stand's constructor checks against the
// table it creates.
TableStatistics* Statistics(std::vector<ColumnStatistics*> columns) { return StatisticsOf(std::move(columns), kSlots); }
OwnedStatistics Sample(int values, size_t length) { return SampleStatistics(kSlots, values, length); }

// Creates table t with the columns id, name and note, and gives the tests a view of its statistics
// record below the catalog's own functions: the pieces in the chain and the slots in use.
class StatisticsStand : public SchemaStand {
 public:
  StatisticsStand() {
    // The server registers this at start; the dictionary frees what it loads.
    DescriptorReleases releases = GetDescriptorReleases();
    // Only this one entry is replaced in the copy of the current set, so the other releases stay
    // registered as they were.
    releases.statistics = &FreeTableStatistics;
    SetDescriptorReleases(releases);
    DefinitionBuilder d("t");
    d.Column("id", kLong, 10);
    d.Column("name", kVarchar, 300);
    d.Column("note", kVarchar, 20);
    d.Finish();
    EXPECT_EQ(Create(d), kOk);
    EXPECT_EQ(std::max(Table()->m_nFieldArraySize, Table()->m_nFieldNum), kSlots);
  }
  // Looked up on every call, so that a test gets the object the dictionary holds now, also after a
  // Load.
  ObjectInfo* Table() { return dictionary.FindObject("t", 0); }
  // A record_id of 0 asks for a new record, and the store writes the id it got back into stats.
  // With the id of an existing record set beforehand, that record is rewritten in place.
  int32_t Store(TableStatistics& stats) {
    const DictionaryLockHeld held(dictionary_lock);
    return StoreTableStatistics(services, ++stamp, *Table(), stats);
  }
  // The pieces of the table's record: their data lengths in chain order.
  std::vector<int32_t> PieceLengths(uint64_t id) {
    std::vector<int32_t> lengths;
    int32_t offset = 0;
    uint8_t* block = nullptr;
    // An id that cannot be resolved gives an empty list, which no stored record does.
    if (blocks.ConvertDataID2Offset(id, &offset, &block) != kOk) return lengths;
    // Piece offsets count from the start of the block, not from the slot, and 0 ends the chain.
    int32_t piece = LAYOUT_LOAD(block + offset, VariableRecordSlot, first_piece);
    while (piece != 0) {
      lengths.push_back(LAYOUT_LOAD(block + piece, RecordPieceHead, data_length));
      piece = LAYOUT_LOAD(block + piece, RecordPieceHead, next_piece);
    }
    return lengths;
  }
  // Counts over the whole image, not just for table t. A slot whose first piece is 0 is still
  // visited but holds no record, which is how a dropped one looks.
  int32_t LiveSlots() {
    int32_t live = 0;
    (void)ForEachSystemRecord(image(), system_kind::kStatistics, [&](const SystemBlockRef&, int32_t, uint8_t* at) {
      live += LAYOUT_LOAD(at, VariableRecordSlot, first_piece) != 0 ? 1 : 0;
      return 0;
    });
    return live;
  }

  // The dictionary lock as an ANALYZE holds it around the store.
  struct DictionaryLockHeld {
    // Tied to the scope, so the lock is given back on every way out of Store, after the result has
    // been computed.
    explicit DictionaryLockHeld(LockPair& lock) : lock_(lock) { EnterLockPair(lock_); }
    ~DictionaryLockHeld() { LeaveLockPair(lock_); }
    LockPair& lock_;
  };
};

TEST(StatisticsData, TextsUpTo250BytesTakeOneLengthByteLongerOnesFive) {
  StatisticsStand stand;
  const ObjectInfo& table = *stand.Table();
  // The lengths sit on both sides of the limit. Above 250 the byte 255 announces a four-byte
  // length, low byte first: 300 is 44 + 1 * 256, hence 44, 1, 0, 0.
  const struct {
    size_t length;
    std::vector<uint8_t> prefix;  // what follows the type and collation bytes
  } cases[] = {
      {0, {0}},
      {250, {250}},
      {251, {255, 251, 0, 0, 0}},
      {300, {255, 44, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const OwnedStatistics stats(Statistics({nullptr, ColumnOf(2, {TextCell(std::string(c.length, 'x'))})}));
    std::vector<uint8_t> data(StatisticsDataSize(*stats));
    ASSERT_EQ(SerializeStatisticsData(table, *stats, data), kOk);
    // The column without statistics is its one byte 0; name's first value
    // is its frequent value, placed right behind its bucket table.
    const uint32_t first = LoadUnaligned<uint32_t>(data.data(), 12);
    EXPECT_EQ(data[first], 0) << c.length;
    // The column table starts at byte 12 with four bytes a column, so the second column's entry
    // offset is at 16.
    const uint32_t second = LoadUnaligned<uint32_t>(data.data(), 16);
    EXPECT_EQ(second, first + 1) << c.length;
    const uint32_t value = LoadUnaligned<uint32_t>(data.data(), second + 25);
    // The column entry takes 157 bytes and the table of its single bucket 16 more, so the first
    // value starts 173 bytes behind the start of the entry.
    EXPECT_EQ(value, second + 157 + 16) << c.length;
    EXPECT_EQ(data[value], static_cast<uint8_t>(ValueType::Varchar));
    EXPECT_EQ(data[value + 1], 33);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + value + 2, data.begin() + value + 2 + c.prefix.size()), c.prefix)
        << c.length;
    // The text is stored three times, each with type, collation and length prefix, and the two
    // slots behind name add one byte 0 each. For length 300 that is 3 * (2 + 5 + 300) + 2 = 923
    // bytes from the first value on.
    EXPECT_EQ(data.size(), value + 3 * (2 + c.prefix.size() + c.length) + 2) << c.length;
    // One byte too few must be refused, not answered with data cut short.
    EXPECT_EQ(SerializeStatisticsData(table, *stats, {data.data(), data.size() - 1}), kOutOfBounds);
  }
}

TEST(StatisticsData, EveryKindOfValueReadsBackAsWritten) {
  StatisticsStand stand;
  ValueCell unsigned_big{};
  // The bits of -2 read as unsigned are 18446744073709551614. Only the sign field tells the two
  // apart, so it has to survive the round trip.
  SetValueBigint(unsigned_big, -2);
  unsigned_big.sign = 1;
  ValueCell real{};
  real.SetDouble(-0.125, ValueType::Double);
  ValueCell moment{};
  moment.SetDouble(739000.5, ValueType::DateTime);
  moment.scale = 3;
  ValueCell day{};
  day.SetDate(DateParts{29, 2, 2024});
  ValueCell span{};
  span.SetTime(TimeParts{1, 2, 3, -4});
  ValueCell decimal{};
  decimal.type = ValueType::Decimal;
  // Two limbs, so that a form which keeps only the first would show up as a difference.
  decimal.SetLimbCount(2);
  decimal.SetLimb(0, 123456789);
  decimal.SetLimb(1, 42);
  decimal.scale = 4;
  decimal.sign = 1;
  const OwnedStatistics stats(Statistics({ColumnOf(1, {IntCell(std::numeric_limits<int32_t>::min()), unsigned_big, real,
                                                     moment, day, span, decimal}),
                                          ColumnOf(2, {TextCell(""), TextCell(std::string(1000, 'q')), TextCell("é")}), nullptr}));
  std::vector<uint8_t> data(StatisticsDataSize(*stats));
  ASSERT_EQ(SerializeStatisticsData(*stand.Table(), *stats, data), kOk);
  TableStatistics* read = nullptr;
  // The record id is not part of the data: 77 is passed in by the caller and must come back in
  // record_id.
  ASSERT_EQ(ReadStatisticsData(*stand.Table(), data, 77, &read), kOk);
  const OwnedStatistics owned(read);
  EXPECT_TRUE(SameStatistics(*stats, *read));
  EXPECT_EQ(read->record_id, 77u);
  // A column without statistics reads back as a null pointer, not as an empty object.
  EXPECT_EQ(read->columns[2], nullptr);
  // Buckets keep the order of the values given to ColumnOf, so bucket 1 is the text of 1000
  // letters, which needs the long length form. Bucket 3 of the first column is likewise the date
  // and time with scale 3.
  EXPECT_EQ(read->columns[1]->buckets[1].low.length, 1000u);
  EXPECT_EQ(read->columns[0]->buckets[3].low.scale, 3);
  // The comparison itself sees a difference.
  read->columns[0]->buckets[1].low.sign = 0;
  EXPECT_FALSE(SameStatistics(*stats, *read));
}

TEST(StatisticsRecords, AStoreIsFoundByTheNextStartValueByValue) {
  StatisticsStand stand;
  OwnedStatistics stats = Sample(40, 30);
  const int32_t saves = stand.save.saves;
  ASSERT_EQ(stand.Store(*stats), kOk);
  EXPECT_EQ(stand.save.saves, saves + 1) << "durable before the statement answers";
  ASSERT_NE(stats->record_id, 0u);
  // Load builds the dictionary from the image again, so the comparison below is with the stored
  // form and not with the object handed to Store.
  ASSERT_EQ(stand.Load(), kOk);
  const TableStatistics* loaded = stand.Table()->m_pStatistics;
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(SameStatistics(*stats, *loaded));
  EXPECT_EQ(loaded->record_id, stats->record_id);
  EXPECT_EQ(stand.LiveSlots(), 1);
}

TEST(StatisticsRecords, ARewriteKeepsItsPiecesAndGrowsByOne) {
  StatisticsStand stand;
  OwnedStatistics small = Sample(4, 10);
  ASSERT_EQ(stand.Store(*small), kOk);
  const uint64_t id = small->record_id;
  const int32_t small_size = static_cast<int32_t>(StatisticsDataSize(*small));
  EXPECT_EQ(stand.PieceLengths(id), std::vector<int32_t>{small_size});

  // Grown: the first piece takes what it can, one extra piece the rest.
  OwnedStatistics large = Sample(60, 100);
  // Carrying over the id is what makes this a rewrite; with 0 the store would add a second record,
  // and the slot count at the end would be 2.
  large->record_id = id;
  ASSERT_EQ(stand.Store(*large), kOk);
  EXPECT_EQ(large->record_id, id) << "rewritten in place";
  const std::vector<int32_t> grown = stand.PieceLengths(id);
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(grown[0] + grown[1], static_cast<int32_t>(StatisticsDataSize(*large)));
  // What the first piece can take depends on the space allocated for it, less its head, and not on
  // the length of the data it held before.
  EXPECT_EQ(grown[0], PieceAllocation(small_size) - static_cast<int32_t>(sizeof(RecordPieceHead)));
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(SameStatistics(*large, *stand.Table()->m_pStatistics));

  // Shrunk: the later piece stays with 0 bytes used.
  OwnedStatistics again = Sample(3, 5);
  again->record_id = id;
  ASSERT_EQ(stand.Store(*again), kOk);
  // The readers must go by the data length of each piece: the emptied second piece is still in the
  // chain, and the Load below has to pass over it.
  EXPECT_EQ(stand.PieceLengths(id), (std::vector<int32_t>{static_cast<int32_t>(StatisticsDataSize(*again)), 0}));
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(SameStatistics(*again, *stand.Table()->m_pStatistics));
  EXPECT_EQ(stand.LiveSlots(), 1);
}

TEST(StatisticsRecords, AFailedSaveKeepsTheOldRecord) {
  StatisticsStand stand;
  OwnedStatistics first = Sample(5, 8);
  ASSERT_EQ(stand.Store(*first), kOk);
  const std::vector<uint8_t> before = stand.bytes;
  // Much larger than the first, so the store has to fill the old piece and add another before the
  // save fails, and both steps have to be undone.
  OwnedStatistics second = Sample(50, 90);
  second->record_id = first->record_id;
  stand.save.result = kOutOfMemory;
  // The error of the save comes back unchanged.
  EXPECT_EQ(stand.Store(*second), kOutOfMemory);
  stand.save.result = kOk;
  // Only the stamps of the save's own tries may differ: the records are back.
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(SameStatistics(*first, *stand.Table()->m_pStatistics));
  // A single piece shows that the extra one is out of the chain again, which comparing the values
  // alone would not prove.
  EXPECT_EQ(stand.PieceLengths(first->record_id).size(), 1u);
}

TEST(StatisticsRecords, DataLargerThanOneWriteIsRefusedWhole) {
  StatisticsStand stand;
  OwnedStatistics huge = Sample(100, 2000);
  // The refusal comes before anything is reserved: the id stays 0 and no slot is in use
  // afterwards.
  EXPECT_EQ(stand.Store(*huge), kInvalidMemorySize);
  EXPECT_EQ(huge->record_id, 0u);
  EXPECT_EQ(stand.LiveSlots(), 0);
}

TEST(StatisticsRecords, ADroppedTableTakesItsRecordAndAStaleSlotIsCleared) {
  StatisticsStand stand;
  OwnedStatistics stats = Sample(5, 8);
  ASSERT_EQ(stand.Store(*stats), kOk);
  // Store alone does not put the statistics into the dictionary's table object. After this Load
  // the table carries them, so the drop can find the record to remove.
  ASSERT_EQ(stand.Load(), kOk);
  ASSERT_EQ(stand.LiveSlots(), 1);
  SchemaCall call;
  call.stamp = ++stand.stamp;
  DropTarget target{"t"};
  int32_t dropped = 0;
  ASSERT_EQ(DropTables(stand.services, call, &target, 1, &dropped), kOk);
  EXPECT_EQ(stand.LiveSlots(), 0);

  // A slot that names a table no longer there (a drop that could not
  // see it) loses its piece offset at the next start.
  StatisticsStand other;
  OwnedStatistics kept = Sample(5, 8);
  ASSERT_EQ(other.Store(*kept), kOk);
  int32_t offset = 0;
  uint8_t* block = nullptr;
  ASSERT_EQ(other.blocks.ConvertDataID2Offset(kept->record_id, &offset, &block), kOk);
  const int32_t piece = LAYOUT_LOAD(block + offset, VariableRecordSlot, first_piece);
  // The data begins right behind the piece head with the number of the table it belongs to. 99999
  // is the number of no table here, so the record has lost its owner while table t still exists.
  StoreUnaligned<int32_t>(block + piece + sizeof(RecordPieceHead), 0, 99999);
  ASSERT_EQ(other.Load(), kOk);
  EXPECT_EQ(other.LiveSlots(), 0);
  // Table t is still there and simply has no statistics.
  EXPECT_EQ(other.Table()->m_pStatistics, nullptr);
}

// Data a writer cannot have made: every mutation is refused whole, never
// read past the data.
TEST(StatisticsData, DamagedDataIsRefusedWhole) {
  StatisticsStand stand;
  const OwnedStatistics stats = Sample(3, 12);
  std::vector<uint8_t> good(StatisticsDataSize(*stats));
  ASSERT_EQ(SerializeStatisticsData(*stand.Table(), *stats, good), kOk);
  // Entry offsets are read from the good data, so that the cases below hit the intended fields
  // whatever the sizes of the values before them.
  const uint32_t id_entry = LoadUnaligned<uint32_t>(good.data(), 12);
  const uint32_t name_entry = LoadUnaligned<uint32_t>(good.data(), 16);
  const uint32_t name_value = LoadUnaligned<uint32_t>(good.data(), name_entry + 25);
  // Offsets are absolute, and numbers are stored low byte first. Within an entry the flag is at 0,
  // the column number at 1, the bucket count at 3, the rows at 5, the selectivity at 21, the
  // frequent values from 25 and the bucket table at 153. The selectivity bytes form 0x7FC00000, a
  // float NaN, and the text length becomes 2147483647, far beyond the data.
  const struct {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"column count of another table", 6, {2}},
      {"column table outside", 8, {0xF0, 0xFF, 0, 0}},
      {"entry offset outside", 12, {0xFF, 0xFF, 0, 0}},
      {"present flag 2", id_entry, {2}},
      {"column number off", id_entry + 1, {2}},
      {"bucket count above 100", id_entry + 3, {101, 0}},
      {"negative rows", id_entry + 5, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"selectivity NaN", id_entry + 21, {0, 0, 0xC0, 0x7F}},
      {"frequent value outside", id_entry + 25, {0xFF, 0xFF, 0xFF, 0}},
      {"bucket table outside", id_entry + 153, {0xF0, 0xFF, 0, 0}},
      {"text length past the end", name_value + 2, {255, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"value of a type without a form", name_value, {8}},
  };
  for (const auto& c : cases) {
    // A new copy for each case, so that just one field is wrong and the refusal can be put down to
    // it.
    std::vector<uint8_t> data = good;
    std::memcpy(data.data() + c.at, c.bytes.data(), c.bytes.size());
    TableStatistics* read = nullptr;
    EXPECT_EQ(ReadStatisticsData(*stand.Table(), data, 1, &read), kBlockDataStructSizeMismatch) << c.what;
    EXPECT_EQ(read, nullptr) << c.what;
  }
  // Cuts at 0, 7, 14 and so on, below the full size, so the complete data is not among them.
  // Depending on the cut a different check may refuse, so any error will do.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    TableStatistics* read = nullptr;
    EXPECT_NE(ReadStatisticsData(*stand.Table(), {good.data(), cut}, 1, &read), kOk) << cut;
    EXPECT_EQ(read, nullptr);
  }
}

TEST(StatisticsRecords, ADamagedSlotIsPassedOverAtTheStart) {
  StatisticsStand stand;
  OwnedStatistics stats = Sample(5, 8);
  ASSERT_EQ(stand.Store(*stats), kOk);
  int32_t offset = 0;
  uint8_t* block = nullptr;
  ASSERT_EQ(stand.blocks.ConvertDataID2Offset(stats->record_id, &offset, &block), kOk);
  const int32_t piece = LAYOUT_LOAD(block + offset, VariableRecordSlot, first_piece);
  // The first column's entry claims 101 buckets.
  uint8_t* data = block + piece + sizeof(RecordPieceHead);
  const uint32_t entry = LoadUnaligned<uint32_t>(data, 12);
  // This is the low byte of the bucket count, and 101 is one above the limit of 100. The byte is
  // changed directly in the image, so the next Load reads it.
  data[entry + 3] = 101;
  ASSERT_EQ(stand.Load(), kOk) << "the start goes on";
  // The damage costs only the statistics: the table itself is loaded and can be found.
  EXPECT_EQ(stand.Table()->m_pStatistics, nullptr);
}

}  // namespace
}  // namespace trelun::testing
