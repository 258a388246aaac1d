/*
 * Builds and walks lists of record heads that hold no links: the head after another is worked out
 * from its handle and its mark byte. Append accepts a head only where that same rule would lead,
 * so the walk can reach what was appended. MoveFirst must succeed with a nonzero count before
 * NextRecordHead is called, and then once per head counted.
 */
#include "server/sql/exec/engine/statement_row_lists.h"

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/session/service_bson.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"

namespace trelun {

uint32_t FollowingRecordHead(const CExecuteContext& context, uint32_t handle) {
  const RecordHeadRecord* head = RecordHeadAt(context, handle);
  if (head == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(head);
  // Adding past the last offset would carry into the handle's section number. With 48-byte nodes,
  // a head at offset 65440 has a follower ending exactly at 65535; one at 65441 has none.
  if ((bytes[kNodeMarkByte] & kNodeContinues) == 0) {
    // A section's offsets end at 0xFFFF: a head past that names none.
    return HandleOffset(handle) + 2 * kNodeSize - 1 <= 0xFFFF ? handle + kNodeSize : 0;
  }
  const uint8_t* section = context.arena->GetSectionPointer(HandleSection(handle));
  if (section == nullptr) return 0;
  const uint16_t following = SectionFollowing(section);
  return following != 0 ? MakeSectionHandle(following, kNodeCellItemsStart) : 0;
}

int32_t StatementRowLists::Append(CExecuteContext& context, uint8_t* table_node, uint32_t handle) {
  if (context.arena == nullptr || table_node == nullptr) return kNullArgument;
  if (RecordHeadAt(context, handle) == nullptr) return kRecordHeaderInvalid;
  TableNodeHead* node = AsTableNode(table_node);
  if (node->record_head_count == 0) {
    node->first_record_head = handle;
  } else if (last_node_ != table_node || FollowingRecordHead(context, last_head_) != handle) {
    // Only the last head this object appended is known without a walk;
    // a list continued elsewhere, or a head made out of turn, is refused.
    return kRecordHeaderInvalid;
  }
  ++node->record_head_count;
  last_node_ = table_node;
  last_head_ = handle;
  return kOk;
}

int32_t StatementRowLists::MoveFirst(CExecuteContext& context, uint8_t* table_node, uint32_t* count) {
  *count = 0;
  // The old walk is dropped first, so after an empty list or an error NextRecordHead refuses
  // instead of going on through an earlier list.
  walk_context_ = nullptr;
  left_ = 0;
  if (context.arena == nullptr || table_node == nullptr) return kNullArgument;
  const TableNodeHead* node = AsTableNode(table_node);
  const uint32_t heads = node->record_head_count;
  if (heads == 0) return kOk;
  // The count is bounded by what the arena could hold: 4800 bytes admit at most 100 heads.
  if (heads > context.arena->GetSerializedSize() / kNodeSize) return kRecordHeaderInvalid;
  walk_context_ = &context;
  next_ = node->first_record_head;
  left_ = heads;
  *count = heads;
  return kOk;
}

int32_t StatementRowLists::NextRecordHead(RecordHeadRecord** head, uint32_t* handle) {
  *head = nullptr;
  *handle = 0;
  if (walk_context_ == nullptr || left_ == 0) return kRecordHeaderInvalid;
  RecordHeadRecord* record = RecordHeadAt(*walk_context_, next_);
  if (record == nullptr) {
    left_ = 0;
    return kRecordHeaderInvalid;
  }
  *head = record;
  *handle = next_;
  // Nothing is looked up after the last head. A break found here still returns the current head;
  // the next call reports it.
  if (--left_ != 0) next_ = FollowingRecordHead(*walk_context_, next_);
  return kOk;
}

}  // namespace trelun
