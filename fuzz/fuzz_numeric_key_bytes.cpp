// Integer columns of numeric index keys read from stored bytes: the keys of
// an index file's nodes, signed and UNSIGNED, of every width, as the cached
// index's tree and the disk key records read them. Input: a byte choosing
// the width (TINYINT, SMALLINT, INT, BIGINT), a byte whose low bit marks the
// column UNSIGNED, then two stored values of that width (zero bytes when
// the input runs out).
//
// Invariants:
//  - a stored value reads back to a cell that writes the same bytes again
//    (the NULL pattern reads as the smallest value it shares);
//  - an UNSIGNED column's values never read as negative;
//  - the stored order of two values is the order of their cells, and it is
//    antisymmetric;
//  - a disk key record of the cell reads back the same cell.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/values/cell/unsigned_bigint.h"
#include "server/storage/btree/disk_key_record.h"
#include "server/storage/btree/numeric_key_columns.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr ValueType kWidths[] = {ValueType::TinyInt, ValueType::SmallInt, ValueType::Int, ValueType::Bigint};

bool IsNegative(const ValueCell& cell) {
  if (cell.type == ValueType::Int) return cell.Int() < 0;
  return cell.Bigint() < 0 && !IsAboveSignedBigint(cell);
}

bool SameCell(const ValueCell& a, const ValueCell& b) {
  return a.type == b.type && a.sign == b.sign && CompareCellOrder(a, b) == 0;
}

void CheckDiskRecord(const NumericKeyColumn& column, const ValueCell& cell) {
  DiskKeyColumns columns;
  columns.count = 1;
  columns.columns[0].type = column.type;
  columns.columns[0].is_unsigned = column.is_unsigned;
  KeyConditionList list;
  list.count = 1;
  list.items[0].high = cell;
  int32_t length = 0;
  FUZZ_CHECK(GetKeyRecordLength(columns, list, &length) == kOk, );
  std::vector<uint8_t> record(static_cast<size_t>(length));
  FUZZ_CHECK(BuildKeyRecord(columns, list, record.data(), length) == kOk, );
  ValueCell back;
  FUZZ_CHECK(ReadKeyRecordField(columns, record.data(), 0, back) == kOk && SameCell(back, cell), );
}

// The cell a stored value reads as, checked to write its bytes again.
ValueCell ReadBack(const NumericKeyColumn& column, const uint8_t* stored) {
  ValueCell cell;
  DecodeNumericBytes(column, stored, cell);
  uint8_t again[8] = {};
  FUZZ_CHECK(EncodeNumericValue(column, cell, again) == kOk, );
  const size_t width = static_cast<size_t>(NumericColumnWidth(column));
  FUZZ_CHECK(std::memcmp(again, stored, width) == 0, );
  FUZZ_CHECK(!column.is_unsigned || !IsNegative(cell), );
  CheckDiskRecord(column, cell);
  return cell;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  NumericKeyColumn column;
  column.type = kWidths[input.Byte() % 4];
  column.is_unsigned = input.Flag();
  uint8_t a[8] = {};
  uint8_t b[8] = {};
  const int32_t width = NumericColumnWidth(column);
  for (int32_t i = 0; i < width; ++i) a[i] = input.Byte();
  for (int32_t i = 0; i < width; ++i) b[i] = input.Byte();
  const ValueCell x = ReadBack(column, a);
  const ValueCell y = ReadBack(column, b);
  const int32_t order = CompareNumericStored(column, a, b);
  FUZZ_CHECK(order == -CompareNumericStored(column, b, a), );
  FUZZ_CHECK(order == CompareCellOrder(x, y), );
  return 0;
}
