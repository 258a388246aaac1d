#pragma once
// A column definition of ALTER TABLE ADD, CHANGE or MODIFY: the column
// grammar with its keys described in IndexDefinition records.
#include <cstdint>

#include "core/document/base_bson.h"
#include "server/sql/ddl_parser/column_definition.h"

namespace trelun {

// The keys that UNIQUE, KEY and PRIMARY KEY attributes of ALTER columns
// make: each new IndexDefinition goes to `index_slot`, chained in front of
// the one already there.
class AlterColumnKeys final : public ColumnOwner {
 public:
  AlterColumnKeys(CBaseBson& arena, uint32_t& index_slot) : arena_(arena), slot_(index_slot) {}
  int32_t AddColumnKey(uint8_t uniqueness, const ColumnDefinition& column) override;
  // ALTER column definitions take no CHECK attribute.
  int32_t AddColumnCheck(const char* name, int32_t check, int32_t& end) override;

 private:
  CBaseBson& arena_;
  uint32_t& slot_;
};

}  // namespace trelun
