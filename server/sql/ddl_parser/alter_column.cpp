/*
 * Records a key attribute of an ALTER column as an IndexDefinition at the head of the caller's
 * list, and refuses a CHECK attribute with a syntax error.
 */
#include "server/sql/ddl_parser/alter_column.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "server/sql/front/ddl_arena.h"

namespace trelun {

int32_t AlterColumnKeys::AddColumnKey(uint8_t uniqueness, const ColumnDefinition& column) {
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<IndexDefinition>(arena_, handle); rc != kOk) return rc;
  IndexDefinition index{};
  index.uniqueness = uniqueness;
  index.column_numbers[0] = column.number;
  // ALTER columns have no number yet: the binder finds the key's column by
  // its name.
  std::memcpy(index.key_columns[0], column.name, sizeof index.key_columns[0]);
  // The old head becomes the successor before slot_ takes the new handle, so keys added as a, then
  // b are chained b, a.
  index.next = slot_;
  uint8_t file = kIndexFileUndecided;
  const int32_t rc = GetMultiIndexKeyType(&file, column.type_code, kIndexMethodNone, column.binary != 0,
                                          static_cast<uint32_t>(column.length), &index.key_type);
  if (rc == kOk) index.file_type = file;
  // The record is written and linked even when the key type was refused; the caller learns of it
  // from `rc`.
  WriteRecord(arena_, handle, index);
  slot_ = handle;
  return rc;
}

int32_t AlterColumnKeys::AddColumnCheck(const char*, int32_t, int32_t&) { return kCreateSyntaxError; }

}  // namespace trelun
