/*
 * Keeps row ids in arena nodes as a chain known by its first handle and its count, and reads it
 * back with a cursor. Adding ids does not place the cursor, so MoveFirstHead must run between
 * adding and reading; SetChain does this itself.
 */
#include "server/sql/exec/executed_record_set.h"

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/document/buffer_section.h"
#include "core/log/trace.h"
#include "core/memory/unaligned.h"
#include "core/messages/log_entries.h"

namespace trelun {
CExecuteDataID::~CExecuteDataID() = default;

int32_t CExecuteDataID::AddRow(const RowSlot* /*slots*/, const uint64_t* data_ids) {
  // Only the first id of a row is kept; a row without ids adds nothing and still succeeds.
  return data_ids == nullptr ? kOk : AddDataID(data_ids[0]);
}

int32_t CExecuteDataID::AddDataID(uint64_t value) {
  uint8_t* head = nullptr;
  uint32_t handle = 0;
  if (int code = arena_.AllocNodeSpace(head, handle); code != kOk) return code;
  if (head_count_ == 0) first_head_ = handle;
  StoreUnaligned(head, kValueOffset, value);
  ++head_count_;
  return kOk;
}

void CExecuteDataID::SetChain(uint32_t first_head, uint32_t head_count) {
  first_head_ = first_head;
  head_count_ = head_count;
  MoveFirstHead();
}

void CExecuteDataID::Clear() {
  first_head_ = 0;
  head_count_ = 0;
  position_ = 0;
  section_ = 0;
  page_ = nullptr;
  current_ = nullptr;
}

void CExecuteDataID::EnterSection(uint16_t number, uint32_t offset) {
  section_ = number;
  page_ = arena_.GetSectionPointer(number);
  current_ = page_ != nullptr ? page_ + offset : nullptr;
}

void CExecuteDataID::MoveFirstHead() {
  position_ = 0;
  // The section number is the handle's high 16 bits and the offset its low 16: 0x00030040 is
  // section 3, offset 0x40. A handle below 0x10000 names section 0, which is taken as no chain.
  if (head_count_ == 0 || first_head_ < 0x10000) {
    section_ = 0;
    page_ = nullptr;
    current_ = nullptr;
    return;
  }
  EnterSection(static_cast<uint16_t>(first_head_ >> 16), first_head_ & 0xFFFF);
}

int32_t CExecuteDataID::NextRecordHead(uint8_t** head, uint32_t* handle) {
  *head = nullptr;
  if (handle != nullptr) *handle = 0;
  // The end of the chain is kOk with a null head, so callers must test the head, not just the
  // code.
  if (head_count_ == 0 || position_ >= head_count_) return kOk;
  if (current_ == nullptr) {
    // The chain breaks before its count: its heads are lost to the statement.
    Trace("CExecuteDataID::NextRecordHead",
          handle != nullptr ? kLogRecordHeadChainBrokenWithHandles : kLogRecordHeadChainBroken,
          static_cast<int32_t>(head_count_), static_cast<int32_t>(position_), static_cast<int32_t>(first_head_));
    return kRecordHeaderInvalid;
  }
  *head = current_;
  // The handle is made before the cursor moves, because entering the next section replaces both
  // the section number and the page.
  if (handle != nullptr) *handle = MakeSectionHandle(section_, static_cast<uint32_t>(current_ - page_));
  if ((current_[kNodeMarkByte] & kNodeContinues) != 0) {
    EnterSection(SectionFollowing(page_), kNodeCellItemsStart);
  } else {
    current_ += kHeadSize;
  }
  ++position_;
  return kOk;
}

int32_t CExecuteDataID::SkipRecordHeads(int32_t n) {
  MoveFirstHead();
  // The bound is inclusive: with n = 2 three heads are consumed and the next read gives the
  // fourth. A negative n only rewinds.
  for (int32_t i = 0; i <= n; ++i) {
    uint8_t* head = nullptr;
    if (int32_t code = NextRecordHead(&head); code != kOk) return code;
  }
  return kOk;
}

// The first handle and the cursor refer to the arena, so they are dropped along with the base's
// state.
void CExecuteDataID::Reset() {
  CDataIDContainer::Reset();
  Clear();
}

}  // namespace trelun
