/*
 * Walks and extends a linked list of cells whose links are buffer handles, turning a handle into a
 * pointer when it is followed. Attach takes over the kept head and count and sets cursor and tail.
 * MoveFirst, MoveNext and FindKey share that one cursor, so a FindKey in the middle of a walk
 * moves it. Append works at the tail and leaves the cursor alone.
 */
#include "server/storage/transaction/bson_cell_list.h"

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "server/storage/transaction/block_lock_cell.h"

namespace trelun {

int32_t CBsonCellList::Attach(CBaseBson* buffer, int32_t count, uint32_t head) {
  buffer_ = buffer;
  head_ = head;
  count_ = count;
  cursor_ = tail_ = section_base_ = nullptr;
  position_ = 0;
  MoveFirst();
  uint8_t* cell = cursor_;
  // The first cell needs no step, so a count of 3 follows two links and stops on the third cell,
  // the tail.
  for (int32_t i = 1; cell != nullptr && i < count_; ++i) {
    uint8_t* next = nullptr;
    if (int32_t rc = Next(cell, &next); rc != kOk) return rc;
    if (next == nullptr) return kBadArgument;  // the chain ends before its count
    cell = next;
  }
  tail_ = cell;
  return kOk;
}

void CBsonCellList::MoveFirst() {
  cursor_ = section_base_ = nullptr;
  section_number_ = 0;
  position_ = 0;
  if (count_ <= 0 || head_ == 0 || buffer_ == nullptr) return;
  section_number_ = HandleSection(head_);
  section_base_ = buffer_->GetSectionPointer(section_number_);
  if (section_base_ != nullptr) cursor_ = section_base_ + HandleOffset(head_);
}

int32_t CBsonCellList::Next(const uint8_t* cell, uint8_t** next) {
  *next = nullptr;
  const uint32_t handle = LoadUnaligned<uint32_t>(cell, kCellNextOffset);
  if (handle == 0) return kOk;
  uint8_t* pointer = nullptr;
  if (buffer_->ConvertAddrID2Addr(handle, pointer) != kOk || pointer == nullptr) return kBadArgument;
  *next = pointer;
  return kOk;
}

int32_t CBsonCellList::FindKey(uint32_t key, uint8_t** cell) {
  *cell = nullptr;
  MoveFirst();
  for (int32_t i = 0; cursor_ != nullptr; ++i) {
    if (LoadUnaligned<uint32_t>(cursor_, kCellKeyOffset) == key) {
      *cell = cursor_;
      return kOk;
    }
    uint8_t* next = nullptr;
    if (int32_t rc = Next(cursor_, &next); rc != kOk) return rc;
    // With count 3, i is 2 on the third cell; a further link gives 2 + 1 >= 3 and ends the search.
    if (next != nullptr && i + 1 >= count_) return kBadArgument;  // longer than its count: a loop
    cursor_ = next;
    ++position_;
  }
  return kOk;
}

int32_t CBsonCellList::MoveNext() {
  if (cursor_ == nullptr) return kOk;
  uint8_t* next = nullptr;
  if (int32_t rc = Next(cursor_, &next); rc != kOk) return rc;
  if (next != nullptr && static_cast<int32_t>(position_) + 1 >= count_) return kBadArgument;
  // After an error above, the cursor stays on its cell; past the last cell it becomes null and
  // later calls change nothing.
  cursor_ = next;
  ++position_;
  return kOk;
}

int32_t CBsonCellList::Append(uint8_t** cell) {
  *cell = nullptr;
  uint32_t handle = 0;
  uint8_t* pointer = nullptr;
  if (int32_t rc = buffer_->AllocStringSpace(kCellSize, handle, pointer); rc != kOk) return rc;
  if (buffer_->StringSectionTurned()) {
    buffer_->ClearStringSectionTurned();
    // The item before the new cell ends its section. It has to be fetched before SetLastStringItem
    // puts the new cell in its place.
    if (uint8_t* previous = buffer_->LastStringItem(); previous != nullptr) {
      previous[kCellSectionMarkOffset] = kLastCellOfSection;
    }
    pointer[kCellSectionMarkOffset] = kFirstCellOfSection;
  }
  buffer_->SetLastStringItem(pointer);
  if (tail_ != nullptr) {
    StoreUnaligned<uint32_t>(tail_, kCellNextOffset, handle);
  } else {
    head_ = handle;
  }
  // The count and, for the first cell, the head change here, so an owner that keeps them must read
  // them again after an append.
  ++count_;
  tail_ = pointer;
  *cell = pointer;
  return kOk;
}

}  // namespace trelun
