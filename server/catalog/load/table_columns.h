#pragma once
// Loading one column entry of a table record with its extension: the
// definition (TableFieldInfo), the column entry (FieldInfo), default and
// ON UPDATE parts, comment, ENUM/SET members and generated expression.
#include <cstdint>

#include "server/catalog/load/load_context.h"
#include "server/catalog/load/record_range.h"

namespace trelun {

struct ObjectInfo;
struct TableColumnEntry;
struct TableFieldInfo;

// The definition a stored column entry gives, its extension (default,
// comment, members) left out: a dropped column has number and position 0.
void FillColumnDefinition(const TableColumnEntry& entry, TableFieldInfo* definition);

// The bytes an entry's extension offsets count from: a piece's data, and
// the place in it that offset 0 stands for.
struct ColumnArea {
  RecordRange piece;
  int64_t origin = 0;
};

class TableColumnLoader {
 public:
  TableColumnLoader(ObjectInfo& table, const TableLoadContext& context, int32_t block_number, int32_t record_number)
      : table_(table), context_(context), block_number_(block_number), record_number_(record_number) {}

  // Loads the 72-byte entry at `entry` into position p. kOk; 15 (logged)
  // when a part lies outside its piece; 301 (logged) when the column
  // number is neither 0 nor p + 1; kOutOfMemory; a conversion's failure.
  [[nodiscard]] int32_t Load(uint32_t p, const uint8_t* entry, const ColumnArea& area);

  int32_t OutOfRange(const char* what) const;

 private:
  int32_t ReadExtension(uint32_t p, const uint8_t* directory_bytes, const ColumnArea& area);
  int32_t PrefixedPart(const ColumnArea& area, int32_t offset, RecordRange* part) const;
  int32_t TextPart(const ColumnArea& area, int32_t offset, char** text) const;
  int32_t ExpressionPart(const ColumnArea& area, int32_t offset, int32_t root, unsigned char** copy,
                         int32_t* length) const;
  int32_t CopyExpression(uint8_t* stored, int32_t length, int32_t root, unsigned char** copy) const;
  int32_t Comment(const ColumnArea& area, int32_t offset, char (&comment)[64]) const;
  int32_t Members(const ColumnArea& area, int32_t offset, uint32_t p);
  int32_t Generated(const ColumnArea& area, int32_t offset, uint32_t p);

  ObjectInfo& table_;
  const TableLoadContext& context_;
  int32_t block_number_;
  int32_t record_number_;
};

}  // namespace trelun
