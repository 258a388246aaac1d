// START WITH ... CONNECT BY: the child and PRIOR columns, which must be
// columns of one table, and the conditions of the clause.
#include <cstring>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"

namespace trelun {
namespace {

constexpr uint32_t kConnectNameSize = 32;

// Compares without regard to case; 0 means no such column, so entries numbered 0 are skipped.
uint8_t FieldNumber(const ObjectInfo& table, const char* name) {
  for (uint32_t i = 0; table.m_pFieldInfo != nullptr && i < table.m_nFieldArraySize; ++i) {
    const FieldInfo& field = table.m_pFieldInfo[i];
    if (field.m_nFieldNo != 0 && strncasecmp(field.m_sFieldName, name, kFieldNameSize) == 0) return field.m_nFieldNo;
  }
  return 0;
}

}  // namespace

// Looks up both columns in the current block's FROM list, then writes their numbers and the
// table's id into the record; a name that fails to resolve leaves the record unchanged.
int32_t CExecutePlanManager::BindHierarchyClause(uint32_t record) {
  ConnectByRecord clause{};
  if (!view_.Load(record, clause)) return kBadArgument;
  QueryBlock b{};
  if (!view_.Load(current_block(), b)) return kBadArgument;
  struct Side {
    const char* name;
    uint8_t table_number;
    uint8_t column = 0;
    const ObjectInfo* table = nullptr;
  };
  // One byte longer than the record's field, so a name that fills all 32 bytes still ends in a
  // NUL.
  char child[kConnectNameSize + 1] = {};
  char parent[kConnectNameSize + 1] = {};
  std::memcpy(child, clause.child, kConnectNameSize);
  std::memcpy(parent, clause.parent, kConnectNameSize);
  Side sides[2] = {{child, clause.child_table}, {parent, clause.parent_table}};
  for (Side& side : sides) {
    uint32_t item = b.first_table_ref;
    for (uint32_t n = 0; item != 0 && n < kMaxChainLength && side.column == 0; ++n) {
      TableRef ref{};
      if (!view_.Load(item, ref)) break;
      item = ref.next;
      // Table number 0 accepts any table, and the first in list order with the column wins: if
      // only table 2 has it, the side's 0 becomes 2.
      if (side.table_number != 0 && ref.table_number != side.table_number) continue;
      const ObjectInfo* table = SlotObject(ref.table_number);
      if (table == nullptr) continue;
      side.column = FieldNumber(*table, side.name);
      if (side.column != 0) {
        side.table = table;
        side.table_number = ref.table_number;
      }
    }
    if (side.column == 0) return UnknownColumn(side.name);
  }
  // The numbers are compared too because one table can be listed twice: as tables 1 and 2 both
  // sides share an ObjectInfo, yet child in 1 and parent in 2 is refused.
  if (sides[0].table != sides[1].table || sides[0].table_number != sides[1].table_number) return kInvalidObjectId;
  if (!view_.Load(record, clause)) return kBadArgument;
  clause.child_column = sides[0].column;
  clause.parent_column = sides[1].column;
  clause.child_table = sides[0].table_number;
  clause.parent_table = sides[1].table_number;
  // Not null here: a side without a column has already returned from the loop.
  clause.object_kind = sides[0].table->m_nObjectType;
  clause.object_id = sides[0].table->m_nObjectID;
  (void)view_.Store(record, clause);  // loaded above
  StartWithRecord start{};
  // START WITH is optional, with 0 for none; its condition is bound before the rest of CONNECT BY,
  // and its error ends the binding.
  if (clause.start_with != 0 && view_.Load(clause.start_with, start)) {
    if (int32_t rc = BindCondition(start.condition, false); rc != kOk) return rc;
  }
  return BindCondition(clause.extra, false);
}

}  // namespace trelun
