#include <algorithm>

#include "server/sql/binder/plan_manager.h"

namespace trelun {

void CExecutePlanManager::Keep(KeptBinding& kept) const {
  kept.table_slots = slots_;
  kept.slot_count = slot_count_;
  kept.read_tables = read_tables_;
  kept.highest_table_number = highest_table_number_;
  kept.main_object = context_ != nullptr ? context_->main_object : nullptr;
  static_assert(kKeptBindingSlots == kMaxTableSlots + 1);
  std::copy(slot_objects_.begin(), slot_objects_.end(), kept.objects.begin());
  std::copy(slot_refs_.begin(), slot_refs_.end(), kept.refs.begin());
  std::copy(read_by_column_.begin(), read_by_column_.end(), kept.read_by_column.begin());
  kept.per_table_check = per_table_check_;
  kept.per_table_bits = per_table_bits_;
}

void CExecutePlanManager::Adopt(const KeptBinding& kept) {
  slots_ = kept.table_slots;
  slot_count_ = kept.slot_count;
  read_tables_ = kept.read_tables;
  highest_table_number_ = kept.highest_table_number;
  std::copy(kept.objects.begin(), kept.objects.end(), slot_objects_.begin());
  std::copy(kept.refs.begin(), kept.refs.end(), slot_refs_.begin());
  std::copy(kept.read_by_column.begin(), kept.read_by_column.end(), read_by_column_.begin());
  per_table_check_ = kept.per_table_check;
  per_table_bits_ = kept.per_table_bits;
  keepable_ = true;
  if (context_ == nullptr) return;
  context_->table_slots = slots_;
  context_->table_slot_count = slot_count_;
  context_->slot_objects = slot_objects_.data();
  context_->main_object = kept.main_object;
  context_->read_tables = read_tables_;
}

}  // namespace trelun
