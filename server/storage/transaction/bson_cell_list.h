#pragma once
// CBsonCellList: the cursor over a singly linked list of 28-byte cells in a
// statement's buffer, linked by buffer handles so the list lives, is freed
// and travels with the buffer. A statement keeps only the head handle and
// the count; Attach rebuilds the cursor from them.
//
// The list's count bounds every walk: the cells travel with write plans, so
// a chain that runs past the count (a loop) or a handle that does not
// resolve gives 25 instead of a stray read.
#include <cstdint>

#include "core/document/base_bson.h"

namespace trelun {

class CBsonCellList {
 public:
  CBsonCellList() = default;
  explicit CBsonCellList(CBaseBson* buffer) : buffer_(buffer) {}

  // Rebuilds the cursor from what the statement kept, and finds the tail.
  [[nodiscard]] int32_t Attach(CBaseBson* buffer, int32_t count, uint32_t head);
  // Puts the cursor on the first cell (none for an empty list).
  void MoveFirst();
  // The first cell, in list order, whose key is `key`, or null.
  [[nodiscard]] int32_t FindKey(uint32_t key, uint8_t** cell);
  // Moves the cursor to the next cell (null after the last); 25 when its
  // handle does not resolve or the list runs past its count.
  [[nodiscard]] int32_t MoveNext();
  // A zeroed cell linked at the end; the caller fills it (but not `next`).
  [[nodiscard]] int32_t Append(uint8_t** cell);

  uint32_t head() const { return head_; }
  int32_t count() const { return count_; }
  uint8_t* cursor() const { return cursor_; }
  uint8_t* tail() const { return tail_; }

 private:
  // The cell after `cell`, or null at the end; 25 when its handle does not
  // resolve.
  [[nodiscard]] int32_t Next(const uint8_t* cell, uint8_t** next);

  CBaseBson* buffer_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* tail_ = nullptr;
  uint32_t position_ = 0;
  uint32_t head_ = 0;
  int32_t count_ = 0;
  uint8_t* section_base_ = nullptr;
  uint16_t section_number_ = 0;
};

}  // namespace trelun
