// Property: for random rows over every column type, the size computed
// before building is the built record's length, and reading the record
// gives every input back (NULL as NULL, '' as '').
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun {
namespace {

using testing::CellText;
using testing::ColumnSpec;
using testing::HeapRecordBuffers;
using testing::RecordTestTable;
using testing::StoredJson;

// Writes 400 seeded random rows through one record builder and reads every column back with
// GetFieldValue. For each seed, RandomRow makes one cell per slot, RecordSizeOf gives the length
// that BuildFromValues then takes, and ExpectSameValue compares the cell read with the cell
// written. Row texts sit in a separate vector that has to outlive both the build and the
// comparisons. The extra JSON column has no entry in this list; it is the last slot and is checked
// on its own after the others.
const std::vector<ColumnSpec> kEveryType = {
    {ValueType::Int},          {ValueType::Bigint},       {ValueType::Double},  {ValueType::DateTime},
    {ValueType::Char, 20},     {ValueType::Varchar, 0},   {ValueType::Clob},    {ValueType::Blob},
    {ValueType::Time},         {ValueType::Date},         {ValueType::Json},    {ValueType::TinyInt},
    {ValueType::SmallInt},     {ValueType::Decimal, 12, 2}, {ValueType::Enum, 0, 0, 5}, {ValueType::Set, 0, 0, 40},
    {ValueType::Set, 0, 0, 7},
};

// Makes the row for one seed. The values all come from a single generator, so adding or removing a
// draw changes every value after it for that seed.
class RandomRow {
 public:
  explicit RandomRow(uint32_t seed) : m_random(seed) {}

  // One value per slot; texts live in `storage` as long as the cells.
  std::vector<ValueCell> Make(const RecordTestTable& table, std::vector<std::string>& storage) {
    const uint32_t slots = table.columns().columnCount;
    // Sized once before any cell is made, because text cells point into these strings. Growing the
    // vector inside the loop could move the strings and leave earlier cells dangling.
    storage.assign(slots, std::string());
    std::vector<ValueCell> cells(slots);
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (Chance(5)) {
        cells[slot] = NullCell();
        continue;
      }
      const auto type = static_cast<ValueType>(table.columns().fields[slot].m_nValueType);
      cells[slot] = Value(type, storage[slot]);
    }
    return cells;
  }

 private:
  bool Chance(int one_in) { return m_random() % one_in == 0; }
  // Favours lengths where the stored form changes: empty, and 249 or 250, on either side of the
  // switch to a longer length prefix. About one text in 48 has 65530 to 65549 bytes, which by
  // itself pushes the record into width code 3.
  uint32_t TextLength() {
    switch (m_random() % 6) {
      case 0: return 0;
      case 1: return 249 + m_random() % 2;
      case 2: return m_random() % 8 == 0 ? 65530 + m_random() % 20 : m_random() % 600;
      default: return m_random() % 40;
    }
  }
  std::string Bytes(uint32_t length) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>('a' + m_random() % 26);
    return text;
  }
  // Text cases fill `storage` and break to the shared TextCell at the end; the others return their
  // own cell. Types without a case become NULL.
  ValueCell Value(ValueType type, std::string& storage) {
    switch (type) {
      case ValueType::Int: return IntCell(static_cast<int32_t>(m_random()));
      case ValueType::Bigint: return BigintCell(static_cast<int64_t>(m_random()) << 31 ^ m_random());
      case ValueType::Double:
      case ValueType::DateTime: return DoubleCell(static_cast<double>(m_random()) / 7.0, type);
      // 0 to 20 characters, so the text never exceeds the width of 20 the column is declared with.
      case ValueType::Char: storage = Bytes(m_random() % 21); break;
      case ValueType::Varchar:
      case ValueType::Clob: storage = Bytes(TextLength()); break;
      case ValueType::Blob: {
        storage = Bytes(TextLength());
        return BytesCell(ValueType::Blob, storage.data(), static_cast<uint32_t>(storage.size()));
      }
      case ValueType::Time: return TimeCell(TimeParts{1, 2, 3, static_cast<int8_t>(m_random() % 100)});
      case ValueType::Date: return DateCell(DateParts{12, 3, static_cast<int16_t>(1900 + m_random() % 300)});
      case ValueType::Json: {
        storage = StoredJson("[\"" + Bytes(m_random() % 300) + "\"]");
        return testing::JsonCell(storage);
      }
      // Narrowed before it is widened to an Int cell, so the value fits the column's one byte and
      // is negative about half the time.
      case ValueType::TinyInt: return IntCell(static_cast<int8_t>(m_random()));
      case ValueType::SmallInt: return IntCell(static_cast<int16_t>(m_random()));
      case ValueType::Decimal: {
        ValueCell decimal{};
        // At most 999999999.99, which is 11 digits and fits the column's 12 with 2 decimals.
        // Adding 10 keeps the fraction at exactly two digits.
        const std::string text = std::to_string(m_random() % 1000000000) + "." + std::to_string(m_random() % 90 + 10);
        EXPECT_EQ(DecimalFromText((m_random() % 2 ? "-" : "") + text, decimal), kOk);
        return decimal;
      }
      case ValueType::Enum: return IntCell(static_cast<int32_t>(m_random() % 6));
      case ValueType::Set: {
        ValueCell set{};
        // Produces 40 random bits for both SET columns. For the one with 7 members the higher bits
        // name no member, which is why ExpectSameValue masks before comparing.
        set.SetBigintFlagged((static_cast<uint64_t>(m_random()) << 8 ^ m_random()) & 0xFFFFFFFFFFull);
        return set;
      }
      default: return NullCell();
    }
    return testing::TextCell(storage);
  }

  std::mt19937 m_random;
};

// Compares by column type, since a value may come back in another form than it was written. A
// failed ASSERT here leaves only this function, so the test goes on with the next column.
void ExpectSameValue(ValueType type, const ValueCell& written, const ValueCell& read, int32_t set_members,
                     const std::string& where) {
  if (written.type == ValueType::Null) {
    EXPECT_EQ(read.type, ValueType::Null) << where;
    return;
  }
  switch (type) {
    case ValueType::Int:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Enum:
      EXPECT_EQ(read.Int(), written.Int()) << where;
      break;
    case ValueType::Set: {
      // Keeps only the bits of real members: 7 members give the mask 127. The shift needs
      // `set_members` below 64.
      const uint64_t mask = static_cast<uint64_t>(written.Bigint()) & ((1ull << set_members) - 1);
      const uint64_t got = read.type == ValueType::Bigint ? static_cast<uint64_t>(read.Bigint())
                                                          : static_cast<uint32_t>(read.Int());
      EXPECT_EQ(got & ((1ull << set_members) - 1), mask) << where;
      break;
    }
    case ValueType::Bigint:
      EXPECT_EQ(read.Bigint(), written.Bigint()) << where;
      break;
    case ValueType::Double:
    case ValueType::DateTime:
      EXPECT_EQ(read.type, type) << where;
      EXPECT_EQ(read.Double(), written.Double()) << where;
      break;
    case ValueType::Time:
    case ValueType::Date:
      EXPECT_EQ(read.type, type) << where;
      EXPECT_EQ(read.Parts(), written.Parts()) << where;
      break;
    case ValueType::Json: {
      StoredJsonHeader header;
      std::memcpy(&header, written.Text(), sizeof header);
      // The written cell holds the stored document, header included, while the read cell holds
      // only its text plus a zero byte. The length has to match first, as it bounds the memcmp
      // below.
      ASSERT_EQ(read.length, static_cast<uint32_t>(header.text_length) + 1) << where;
      EXPECT_EQ(std::memcmp(read.Text(), written.Text() + header.end_offset, read.length - 1), 0) << where;
      break;
    }
    case ValueType::Decimal:
      ASSERT_EQ(read.type, ValueType::Decimal) << where;
      EXPECT_EQ(DecimalCompare(read, written), 0) << where;
      break;
    default:
      // CHAR, VARCHAR and CLOB all come back as Varchar; only BLOB keeps its own type.
      ASSERT_EQ(read.type, type == ValueType::Blob ? ValueType::Blob : ValueType::Varchar) << where;
      EXPECT_EQ(CellText(read), CellText(written)) << where;
      break;
  }
}

TEST(RecordRoundTrip, SizeMatchesAndValuesComeBack) {
  RecordTestTable table(kEveryType, true);
  HeapRecordBuffers buffers;
  CTrelunBufferPool pool;
  RecordBuildContext context;
  context.columns = table.columns();
  context.buffers = &buffers;
  context.pool = &pool;
  CInsertRecordBuilder builder(context);
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    RandomRow random(seed);
    std::vector<std::string> storage;
    const std::vector<ValueCell> cells = random.Make(table, storage);
    // Cycles through 2, 3, 4, 1. The size computation and the descriptor must get the same kind,
    // or the two lengths could not be expected to agree.
    const uint8_t head_kind = static_cast<uint8_t>(1 + seed % 4);
    uint32_t length = 0;
    ASSERT_EQ(builder.RecordSizeOf(cells.data(), head_kind, &length), kOk) << seed;
    RecordDescriptor out;
    out.head_kind = head_kind;
    ASSERT_EQ(builder.BuildFromValues(cells.data(), length, out), kOk) << seed;
    ASSERT_EQ(out.length, length) << seed;
    const RecordView record{out.record, out.length};
    EXPECT_EQ(out.record[1], WidthCodeForLength(length)) << seed;
    for (uint32_t slot = 0; slot < kEveryType.size(); ++slot) {
      ValueCell read{};
      // Column numbers start at 1, slots at 0.
      ASSERT_EQ(GetFieldValue(table.columns(), record, slot + 1, read, pool), kOk) << seed << " " << slot;
      ExpectSameValue(kEveryType[slot].type, cells[slot], read, kEveryType[slot].members,
                      "seed " + std::to_string(seed) + " column " + std::to_string(slot + 1));
    }
    const uint8_t* extra = nullptr;
    ASSERT_EQ(GetJsonFieldData(table.columns(), record, kExtraJsonColumn, &extra), kOk);
    const ValueCell& json = cells.back();
    if (json.type == ValueType::Null) {
      EXPECT_EQ(extra, nullptr) << seed;
    } else {
      ASSERT_NE(extra, nullptr) << seed;
      // Compares the whole stored document, header included, not just its text.
      EXPECT_EQ(std::memcmp(extra, json.Text(), json.length), 0) << seed;
    }
  }
}

}  // namespace
}  // namespace trelun
