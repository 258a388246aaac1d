#include "formats/system_file_walk.h"

#include "formats/system_file_results.h"

namespace trelun {

KindBlockWalk::KindBlockWalk(const SystemFileImage& image, OBJECTID kind) : image_(image), kind_(kind) {
  if (!image.valid() || kind < 1 || kind >= kObjectMapEntries) return;
  const uint8_t* entry = image.base() + ObjectMapEntryOffset(kind);
  if (LAYOUT_LOAD(entry, ObjectMapEntry, object_id) != kind) return;
  next_entry_ = LAYOUT_LOAD(entry, ObjectMapEntry, full_chain);
  free_chain_ = LAYOUT_LOAD(entry, ObjectMapEntry, free_chain);
  // Every block is on exactly one chain, so both chains together take at
  // most one step per map entry.
  steps_left_ = MapEntryCount(image);
  if (steps_left_ < 0) next_entry_ = free_chain_ = -1;
}

int32_t KindBlockWalk::Fail(int32_t rc, SystemBlockRef* block) {
  next_entry_ = free_chain_ = 0;
  on_free_chain_ = true;
  *block = SystemBlockRef{};
  return rc;
}

int32_t KindBlockWalk::Next(SystemBlockRef* block) {
  if (next_entry_ == 0 && !on_free_chain_) {
    on_free_chain_ = true;
    next_entry_ = free_chain_;
  }
  if (next_entry_ == 0) {
    *block = SystemBlockRef{};
    return kOk;
  }
  if (next_entry_ < 0 || steps_left_-- <= 0) return Fail(kSystemImageDamaged, block);
  if (int32_t rc = OpenMapEntryBlock(image_, next_entry_, block); rc != kOk) return Fail(rc, block);
  if (int32_t rc = CheckBlockOfKind(block->data, kind_); rc != kOk) return Fail(rc, block);
  next_entry_ = LAYOUT_LOAD(image_.base() + next_entry_, SystemMapEntry, next_entry);
  return kOk;
}

}  // namespace trelun
