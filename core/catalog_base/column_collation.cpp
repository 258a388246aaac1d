/*
 * Chooses the TextOrder in which a column's texts or its index keys compare. A column's type is
 * checked first, then whether it is binary, and its collation last. KeyPartTextOrder departs from
 * the column's order when the index record says its keys were laid out differently.
 */
#include "core/catalog_base/column_collation.h"

#include "core/text/collation_ids.h"

namespace trelun {
namespace {

constexpr uint8_t kBinaryCharset = 63;

bool IsTextColumnType(uint8_t mysql_type) {
  switch (mysql_type) {
    case 15: case 249: case 250: case 251: case 252: case 253: case 254: return true;
    default: return false;
  }
}

// The binary collations whose keys were ordered by bytes before index
// records said how.
bool FirstBinaryKeyCollation(uint8_t collation) {
  return collation == 46 || collation == 83 || collation == 86 || collation == 87 || collation == 249;
}

}  // namespace

uint8_t ColumnCharset(const TableFieldInfo& column) {
  if (!IsTextColumnType(column.m_nMySQLType)) return 0;
  return column.m_bBinary != 0 ? kBinaryCharset : column.m_nCharset;
}

TextOrder CollationTextOrder(uint8_t collation) {
  if (collation == kBinaryCharset) return TextOrder::kBytes;
  return IsBinaryCollationId(collation) ? TextOrder::kPaddedBytes : TextOrder::kCollation;
}

TextOrder ColumnTextOrder(const TableFieldInfo& column) {
  if (!IsTextColumnType(column.m_nMySQLType)) return TextOrder::kCollation;
  if (column.m_bBinary != 0 || column.m_nCharset == kBinaryCharset) return TextOrder::kBytes;
  return CollationTextOrder(column.m_nCollation);
}

TextOrder KeyPartTextOrder(const TableFieldInfo& column, uint8_t key_order) {
  // These old keys go by the collation number alone; the binary flag and character set are not
  // consulted.
  if (key_order == kKeysInFoldedOrder) {
    return FirstBinaryKeyCollation(column.m_nCollation) ? TextOrder::kBytes : TextOrder::kCollation;
  }
  const TextOrder order = ColumnTextOrder(column);
  // Only padded columns change here: a _bin column's key gets kBytes under record value 1 and
  // kPaddedBytes under 2.
  if (key_order == kKeysInByteOrder && order == TextOrder::kPaddedBytes) return TextOrder::kBytes;
  return order;
}

}  // namespace trelun
