#include "server/sql/front/slot_seams.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

bool Same(const char* a, const char* b) { return a[0] != '\0' && StrCompareNoCase(a, b) == 0; }

}  // namespace

// A table written without its schema is in the current database, so
// current.table.column names it, as in MySQL.
bool SlotSeams::IsCurrentSchema(const char* name) const {
  std::string_view current;
  if (parser_.session == nullptr || !parser_.session->CurrentDatabaseName(current) || current.empty()) return false;
  return EqualsNoCase(name, current);
}

bool SlotSeams::IsFromSchema(const char* name) const {
  if (IsCurrentSchema(name)) return true;
  for (int32_t i = 0; i < parser_.tableCount; ++i) {
    if (Same(parser_.tableSlots[i].schema, name)) return true;
  }
  return false;
}

bool SlotSeams::NamesTableSlot(const char* name) const {
  for (int32_t i = 0; i < parser_.tableCount; ++i) {
    const TableSlot& slot = parser_.tableSlots[i];
    if (Same(slot.schema, name) || Same(slot.name, name) || Same(slot.alias, name)) return true;
  }
  return false;
}

// The innermost block's slots first: a name of the query block being parsed
// hides the same name of an enclosing one. Only blocks still open count: a
// sub-query parsed before this one at the same depth (another operand, a
// UNION branch) is closed, and its tables are out of reach.
uint8_t SlotSeams::FindTableSlot(const char* schema, const char* table, int32_t mode) const {
  const bool node = mode == kTableSlotNodeMode;
  for (int32_t i = parser_.tableCount - 1; i >= 0; --i) {
    const TableSlot& slot = parser_.tableSlots[i];
    if (node && slot.kind != kTableRefNode) continue;
    if (slot.level > parser_.queryDepth || slot.block != parser_.queryBlockAtDepth[slot.level]) continue;
    const bool named = slot.alias[0] != '\0' ? Same(slot.alias, table) : Same(slot.name, table);
    if (!named) continue;
    if (schema[0] != '\0' && !Same(slot.schema, schema) && !(slot.schema[0] == '\0' && IsCurrentSchema(schema))) {
      continue;
    }
    return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

int32_t SlotSeams::ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, TokenRange& range, uint32_t& block,
                                   bool& locking) {
  if (rest_ != nullptr) return rest_->ParseQueryBlock(parser, tokens, range, block, locking);
  QueryOutputs out;
  if (int32_t code = ParseNestedQuery(parser, tokens, range, out); code != kOk) return code;
  block = out.block;
  locking = out.lock_mode != 0;
  return kOk;
}

int32_t SlotSeams::ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                 uint32_t& record) {
  return trelun::ParseJsonPath(parser, tokens, first, end, record, true);
}

}  // namespace trelun
