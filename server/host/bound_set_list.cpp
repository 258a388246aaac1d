#include "server/host/bound_set_list.h"

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/bound_cells.h"
#include "server/sql/binder/plan_manager.h"

namespace trelun {

int32_t BoundSetList::Map(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                          const ObjectColumns& columns) {
  const uint32_t slots = columns.columnCount;
  assignments_.assign(slots, nullptr);
  given_.assign(slots, SlotValue::kMissing);
  reads_columns_ = false;
  uint32_t item = first_item;
  for (uint32_t n = 0; item != 0; ++n) {
    BoundAssignment bound{};
    if (n >= kMaxChainLength || !view.Load(item, bound)) return kBadArgument;
    if (bound.object_id == table.m_nObjectID && bound.object_kind == table.m_nObjectType) {
      const uint32_t slot = SlotOfBoundColumn(columns, bound.column);
      if (slot >= slots) return kInvalidFieldNumber;
      if (assignments_[slot] != nullptr) return kColumnSpecifiedTwice;
      assignments_[slot] = reinterpret_cast<const ColumnAssignment*>(view.At(item, sizeof bound));
      given_[slot] = IsBoundNullConstant(view, bound.value) ? SlotValue::kNull : SlotValue::kValue;
      reads_columns_ = reads_columns_ || bound.column_references != 0;
    }
    item = bound.next;
  }
  return kOk;
}

}  // namespace trelun
