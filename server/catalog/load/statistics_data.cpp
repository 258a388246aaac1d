/*
 * Turns a table's column statistics into one flat run of bytes, reads such bytes back and compares
 * two sets of statistics. Writing measures first: the size functions and the writer must agree on
 * each part, because the buffer is tested once, before the first byte is stored. Parts are
 * appended in order and linked by offsets from the start of the data. Reading follows those
 * offsets, checks ranges before using the bytes and drops a partly built result on failure. One
 * classification of value types steers sizing, writing, reading and comparing alike.
 */
#include "server/catalog/load/statistics_data.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/record_range.h"

namespace trelun {
namespace {

constexpr uint32_t kHeadSize = sizeof(StatisticsDataHead);
constexpr uint32_t kEntrySize = sizeof(ColumnStatisticsEntry);
constexpr uint32_t kBucketSize = sizeof(StatisticsBucketEntry);

enum class ValueForm { kNone, kText, kDecimal, kNumber };

// Moving a type to another form changes its size, the bytes written and the bytes expected on
// reading together. Type bytes read from data pass through here too, and an unlisted one becomes
// kNone, which the reader refuses.
ValueForm FormOf(ValueType type) {
  switch (type) {
    case ValueType::Varchar: return ValueForm::kText;
    case ValueType::Decimal: return ValueForm::kDecimal;
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date: return ValueForm::kNumber;
    default: return ValueForm::kNone;
  }
}

uint32_t TextLengthBytes(uint32_t length) { return length <= kShortStatisticsText ? 1 : 5; }

// Must match what DataWriter::Value stores. A text of 3 bytes takes 2 + 1 + 3 = 6, one of 300
// bytes 2 + 5 + 300 = 307, an INT 1 + 15 = 16. Zero means no stored form.
uint32_t ValueSize(const ValueCell& v) {
  switch (FormOf(v.type)) {
    case ValueForm::kText: return 2 + TextLengthBytes(v.length) + v.length;
    case ValueForm::kDecimal: return 1 + kStatisticsDecimalBytes;
    case ValueForm::kNumber: return 1 + kStatisticsNumberBytes;
    case ValueForm::kNone: break;
  }
  return 0;
}

// Two buckets with INT bounds and no frequent values make 157 + 2 * 16 + 4 * 16 = 253 bytes.
uint32_t ColumnSize(const ColumnStatistics* column) {
  if (column == nullptr) return 1;
  uint32_t size = kEntrySize + kBucketSize * column->bucket_count;
  for (const FrequentValue& slot : column->frequent) size += ValueSize(slot.value);
  for (uint16_t b = 0; b < column->bucket_count; ++b) {
    size += ValueSize(column->buckets[b].low) + ValueSize(column->buckets[b].high);
  }
  return size;
}

// Appends values and fixed parts at the end of the data written so far.
class DataWriter {
 public:
  explicit DataWriter(std::span<uint8_t> out) : out_(out) {}

  uint32_t end() const { return end_; }
  // Reserves bytes and returns where they start, with no bounds check of its own;
  // SerializeStatisticsData has tested the whole size. Reserving apart from writing lets a part be
  // filled once the offsets it holds are known.
  uint32_t Take(uint32_t bytes) {
    const uint32_t at = end_;
    end_ += bytes;
    return at;
  }
  template <typename T>
  void Put(uint32_t at, const T& value) {
    std::memcpy(out_.data() + at, &value, sizeof value);
  }
  // The value's offset, or 0 for a value without a stored form.
  uint32_t Value(const ValueCell& v) {
    const uint32_t size = ValueSize(v);
    // Offset 0 can stand for no value because the head occupies the start of the data.
    if (size == 0) return 0;
    const uint32_t at = Take(size);
    uint8_t* p = out_.data() + at;
    const auto* cell = reinterpret_cast<const uint8_t*>(&v);
    p[0] = static_cast<uint8_t>(v.type);
    switch (FormOf(v.type)) {
      case ValueForm::kText: {
        p[1] = v.collation;
        uint32_t head = 3;
        if (v.length <= kShortStatisticsText) {
          p[2] = static_cast<uint8_t>(v.length);
        } else {
          p[2] = kLongStatisticsTextMark;
          StoreUnaligned<uint32_t>(p, 3, v.length);
          head = 7;
        }
        if (v.length > 0) std::memcpy(p + head, v.Text(), v.length);
        break;
      }
      case ValueForm::kDecimal: std::memcpy(p + 1, cell + 1, kStatisticsDecimalBytes); break;
      case ValueForm::kNumber: std::memcpy(p + 1, cell + 1, kStatisticsNumberBytes); break;
      case ValueForm::kNone: break;
    }
    return at;
  }

 private:
  std::span<uint8_t> out_;
  uint32_t end_ = 0;
};

void WriteColumn(const ColumnStatistics& column, DataWriter& writer, uint32_t at) {
  ColumnStatisticsEntry entry{};
  entry.present = 1;
  entry.column = column.column;
  entry.bucket_count = column.bucket_count;
  entry.rows = column.rows;
  entry.distinct = column.distinct;
  entry.estimated_distinct = column.estimated_distinct;
  entry.nulls = column.nulls;
  entry.equality_selectivity = column.equality_selectivity;
  // Reserved before the values so that the bucket entries stay contiguous: readers look for bucket
  // b at bucket_table + 16 * b.
  entry.bucket_table = writer.Take(kBucketSize * column.bucket_count);
  for (int i = 0; i < kFrequentValueSlots; ++i) {
    entry.frequent[i].value = writer.Value(column.frequent[i].value);
    entry.frequent[i].fraction = column.frequent[i].fraction;
  }
  for (uint16_t b = 0; b < column.bucket_count; ++b) {
    const HistogramBucket& bucket = column.buckets[b];
    StatisticsBucketEntry stored{};
    stored.low = writer.Value(bucket.low);
    stored.high = writer.Value(bucket.high);
    stored.fraction = bucket.fraction;
    stored.distinct = bucket.distinct;
    writer.Put(entry.bucket_table + kBucketSize * b, stored);
  }
  // Written last, since the entry's offsets are complete only now; the caller reserved the space.
  writer.Put(at, entry);
}

// The slots of the field array, as wide as a sample of the table's rows.
uint8_t FieldSlots(const ObjectInfo& table) {
  return table.m_nFieldArraySize > table.m_nFieldNum ? table.m_nFieldArraySize : table.m_nFieldNum;
}

// Both ends pass, 0 and 1; NaN and the infinities fail.
bool IsShare(float value) { return std::isfinite(value) && value >= 0 && value <= 1; }

// Reads stored values out of one record's data.
class DataReader {
 public:
  // RecordRange holds a mutable pointer, hence the const_cast; this class only reads through it.
  // The table and the data must outlive the reader.
  DataReader(const ObjectInfo& table, std::span<const uint8_t> data)
      : table_(table), whole_{const_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size())} {}

  const RecordRange& whole() const { return whole_; }

  // A value at `offset` of column `column` (1-based); offset 0 is an
  // empty cell. False for a value that is not whole or not of a stored form.
  bool Value(uint32_t offset, uint8_t column, ValueCell& cell) const {
    // Cleared first, so that bytes beyond the copied ones hold no leftovers and offset 0 yields
    // the empty cell.
    cell = ValueCell{};
    if (offset == 0) return true;
    if (!whole_.Holds(offset, 1)) return false;
    const auto type = static_cast<ValueType>(whole_.data[offset]);
    auto* bytes = reinterpret_cast<uint8_t*>(&cell);
    switch (FormOf(type)) {
      case ValueForm::kText: return Text(offset, cell);
      case ValueForm::kDecimal:
        if (!whole_.Holds(offset + 1, kStatisticsDecimalBytes)) return false;
        std::memcpy(bytes + 1, whole_.At(offset + 1), kStatisticsDecimalBytes);
        cell.type = type;
        return cell.LimbCount() <= kDecimalCellLimbs;
      case ValueForm::kNumber:
        if (!whole_.Holds(offset + 1, kStatisticsNumberBytes)) return false;
        std::memcpy(bytes + 1, whole_.At(offset + 1), kStatisticsNumberBytes);
        cell.type = type;
        // The definition is a pointer, meaningful only in the running process, so it comes from
        // the table in hand and not from the data.
        if (cell.owner != 0) cell.SetColumnInfo(MemberColumn(type, cell.owner, column));
        return true;
      case ValueForm::kNone: break;
    }
    return false;
  }

 private:
  bool Text(uint32_t offset, ValueCell& cell) const {
    if (!whole_.Holds(offset + 1, 2)) return false;
    const uint8_t collation = whole_.data[offset + 1];
    uint32_t length = whole_.data[offset + 2];
    // 64 bits wide so that adding to a large offset cannot wrap. For a value at 100, a short text
    // starts at 103; a long one has its mark at 102, its length at 103 to 106 and its text from
    // 107.
    int64_t start = int64_t{offset} + 3;
    if (length == kLongStatisticsTextMark) {
      if (!whole_.Holds(start, 4)) return false;
      length = whole_.Load<uint32_t>(start);
      start += 4;
    }
    // Tested before the allocation, so a wrong length cannot request more memory than the data's
    // own size plus the closing NUL.
    if (!whole_.Holds(start, length)) return false;
    char* text = static_cast<char*>(std::malloc(size_t{length} + 1));
    if (text == nullptr) return false;
    if (length > 0) std::memcpy(text, whole_.At(start), length);
    text[length] = '\0';
    SetTextValue(cell, text, length);
    cell.collation = collation;
    return true;
  }
  // The definition an ENUM or SET member's integer refers to: the table's.
  const void* MemberColumn(ValueType type, uint8_t mark, uint8_t column) const {
    const bool integer = type == ValueType::Int || type == ValueType::Bigint;
    // Other types and marks get null, as does a table without field definitions. The index below
    // needs a column of at least 1, which holds because ReadStatisticsData passes k + 1.
    if (!integer || (mark != kEnumMark && mark != kSetMark)) return nullptr;
    if (table_.m_pTableSchema == nullptr || table_.m_pTableSchema->m_pTableFieldInfo == nullptr) return nullptr;
    return &table_.m_pTableSchema->m_pTableFieldInfo[column - 1];
  }

  const ObjectInfo& table_;
  RecordRange whole_;
};

// One column's entry at `at`: kOk with *out (null for a column without
// statistics), or 15 for an entry a writer cannot have made.
int32_t ReadColumn(const DataReader& reader, uint32_t at, uint8_t column, ColumnStatistics** out) {
  *out = nullptr;
  const RecordRange& whole = reader.whole();
  // One byte is tested first because a column without statistics is a single 0, possibly the last
  // byte of the data. The full 157 bytes are demanded only of a present entry.
  if (!whole.Holds(at, 1)) return kBlockDataStructSizeMismatch;
  if (whole.data[at] == 0) return kOk;
  if (whole.data[at] != 1 || !whole.Holds(at, kEntrySize)) return kBlockDataStructSizeMismatch;
  ColumnStatisticsEntry entry;
  std::memcpy(&entry, whole.At(at), sizeof entry);
  // The column number must equal the entry's place in the offset table. With no buckets,
  // bucket_table must still be in range but may equal the data size: a last column with neither
  // buckets nor values ends exactly there.
  if (entry.column != column || entry.bucket_count > kMaxHistogramBuckets || entry.rows < 0 || entry.distinct < 0 ||
      entry.estimated_distinct < 0 || entry.nulls < 0 || !IsShare(entry.equality_selectivity) ||
      !whole.Holds(entry.bucket_table, int64_t{kBucketSize} * entry.bucket_count)) {
    return kBlockDataStructSizeMismatch;
  }
  // From here on a failure sets rc and leaves through the one delete below, which also releases
  // the values read so far.
  auto* stats = new (std::nothrow) ColumnStatistics();
  if (stats == nullptr) return kOutOfMemory;
  stats->column = entry.column;
  stats->rows = entry.rows;
  stats->distinct = entry.distinct;
  stats->estimated_distinct = entry.estimated_distinct;
  stats->nulls = entry.nulls;
  stats->equality_selectivity = entry.equality_selectivity;
  int32_t rc = kOk;
  for (int i = 0; i < kFrequentValueSlots && rc == kOk; ++i) {
    stats->frequent[i].fraction = entry.frequent[i].fraction;
    if (!IsShare(entry.frequent[i].fraction) || !reader.Value(entry.frequent[i].value, column, stats->frequent[i].value)) {
      rc = kBlockDataStructSizeMismatch;
    }
  }
  if (rc == kOk && entry.bucket_count > 0) {
    stats->buckets = new (std::nothrow) HistogramBucket[entry.bucket_count]();
    if (stats->buckets == nullptr) rc = kOutOfMemory;
  }
  for (uint16_t b = 0; b < entry.bucket_count && rc == kOk; ++b) {
    const auto stored = whole.Load<StatisticsBucketEntry>(entry.bucket_table + int64_t{kBucketSize} * b);
    HistogramBucket& bucket = stats->buckets[b];
    // Raised before the bounds are read, so that a bucket whose low was read and whose high fails
    // is covered too.
    stats->bucket_count = static_cast<uint16_t>(b + 1);  // the destructor releases what is read
    bucket.fraction = stored.fraction;
    bucket.distinct = stored.distinct;
    if (!IsShare(stored.fraction) || stored.distinct < 0 || !reader.Value(stored.low, column, bucket.low) ||
        !reader.Value(stored.high, column, bucket.high)) {
      rc = kBlockDataStructSizeMismatch;
    }
  }
  if (rc != kOk) {
    delete stats;
    return rc;
  }
  *out = stats;
  return kOk;
}

// Compares the stored representation, not the meaning: decimals match only byte for byte. Two
// cells of the same type without a stored form count as equal.
bool SameCell(const ValueCell& a, const ValueCell& b) {
  if (a.type != b.type) return false;
  const auto* x = reinterpret_cast<const uint8_t*>(&a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  switch (FormOf(a.type)) {
    case ValueForm::kText:
      return a.length == b.length && a.collation == b.collation &&
             (a.length == 0 || std::memcmp(a.Text(), b.Text(), a.length) == 0);
    case ValueForm::kDecimal: return std::memcmp(x + 1, y + 1, kStatisticsDecimalBytes) == 0;
    case ValueForm::kNumber:
      // A member's definition is its table's, wherever that table lives.
      return std::memcmp(x + 1, y + 1, kStatisticsNumberBytes) == 0 &&
             (a.owner == 0 || (a.ColumnInfo() != nullptr) == (b.ColumnInfo() != nullptr));
    case ValueForm::kNone: break;
  }
  return true;
}

// Fractions are compared exactly, which suits a round trip because the stored form keeps the
// float's bits. Matching the bucket counts first lets one index run over both arrays.
bool SameColumn(const ColumnStatistics& a, const ColumnStatistics& b) {
  if (a.column != b.column || a.bucket_count != b.bucket_count || a.rows != b.rows || a.distinct != b.distinct ||
      a.estimated_distinct != b.estimated_distinct || a.nulls != b.nulls ||
      a.equality_selectivity != b.equality_selectivity) {
    return false;
  }
  for (int i = 0; i < kFrequentValueSlots; ++i) {
    if (a.frequent[i].fraction != b.frequent[i].fraction || !SameCell(a.frequent[i].value, b.frequent[i].value)) {
      return false;
    }
  }
  for (uint16_t k = 0; k < a.bucket_count; ++k) {
    const HistogramBucket& x = a.buckets[k];
    const HistogramBucket& y = b.buckets[k];
    if (x.fraction != y.fraction || x.distinct != y.distinct || !SameCell(x.low, y.low) || !SameCell(x.high, y.high)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Three columns without statistics take 12 + 3 * 4 + 3 = 27 bytes: the head at 0, the offset table
// at 12 and the single bytes at 24, 25 and 26.
uint32_t StatisticsDataSize(const TableStatistics& stats) {
  uint32_t size = kHeadSize + 4u * stats.column_count;
  for (uint8_t k = 0; k < stats.column_count; ++k) size += ColumnSize(stats.columns[k]);
  return size;
}

int32_t SerializeStatisticsData(const ObjectInfo& table, const TableStatistics& stats, std::span<uint8_t> out) {
  // The one bounds test for all the writes below. A larger buffer is accepted and its tail stays
  // untouched.
  if (out.size() < StatisticsDataSize(stats)) return kOutOfBounds;
  DataWriter writer(out);
  StatisticsDataHead head{};
  head.object_id = table.m_nObjectID;
  head.object_kind = table.m_nObjectType;
  head.column_count = stats.column_count;
  head.column_table = kHeadSize;
  writer.Put(writer.Take(kHeadSize), head);
  const uint32_t offsets = writer.Take(4u * stats.column_count);
  for (uint8_t k = 0; k < stats.column_count; ++k) {
    const ColumnStatistics* column = stats.columns[k];
    const uint32_t at = writer.Take(column == nullptr ? 1 : kEntrySize);
    writer.Put(offsets + 4u * k, at);
    if (column == nullptr) {
      writer.Put(at, uint8_t{0});
    } else {
      WriteColumn(*column, writer, at);
    }
  }
  return kOk;
}

bool ReadStatisticsHead(std::span<const uint8_t> data, StatisticsDataHead* head) {
  if (data.size() < kHeadSize) return false;
  std::memcpy(head, data.data(), sizeof *head);
  return true;
}

int32_t ReadStatisticsData(const ObjectInfo& table, std::span<const uint8_t> data, uint64_t record_id,
                           TableStatistics** out) {
  *out = nullptr;
  StatisticsDataHead head;
  if (!ReadStatisticsHead(data, &head)) return kBlockDataStructSizeMismatch;
  const DataReader reader(table, data);
  const uint8_t count = head.column_count;
  // The count must equal the table's present slots, so statistics stored for 4 slots are refused
  // once the table has 5.
  if (count == 0 || count != FieldSlots(table) || !reader.whole().Holds(head.column_table, 4 * int64_t{count})) {
    return kBlockDataStructSizeMismatch;
  }
  auto* stats = new (std::nothrow) TableStatistics();
  if (stats == nullptr) return kOutOfMemory;
  stats->record_id = record_id;
  stats->column_count = count;
  // Zeroed, so that after a failure at column k the later slots are null when FreeTableStatistics
  // runs.
  stats->columns = new (std::nothrow) ColumnStatistics*[count]();
  if (stats->columns == nullptr) {
    delete stats;
    return kOutOfMemory;
  }
  for (uint8_t k = 0; k < count; ++k) {
    const auto at = reader.whole().Load<uint32_t>(head.column_table + 4 * int64_t{k});
    if (int32_t rc = ReadColumn(reader, at, static_cast<uint8_t>(k + 1), &stats->columns[k]); rc != kOk) {
      FreeTableStatistics(stats);
      return rc;
    }
  }
  *out = stats;
  return kOk;
}

// The record_id takes no part, so equal statistics kept under different records match.
bool SameStatistics(const TableStatistics& a, const TableStatistics& b) {
  if (a.column_count != b.column_count) return false;
  for (uint8_t k = 0; k < a.column_count; ++k) {
    const ColumnStatistics* x = a.columns[k];
    const ColumnStatistics* y = b.columns[k];
    if ((x == nullptr) != (y == nullptr)) return false;
    if (x != nullptr && !SameColumn(*x, *y)) return false;
  }
  return true;
}

}  // namespace trelun
