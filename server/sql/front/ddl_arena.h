#pragma once
// Appending DDL records and texts to the statement arena, and the
// expression areas that hold a column's default, ON UPDATE and generation
// expressions and a CHECK condition.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/ddl_tokens.h"

namespace trelun {

// A zeroed record of type R; kOutOfMemory when the arena is full.
template <typename R>
[[nodiscard]] int32_t AppendRecord(CBaseBson& arena, uint32_t& handle) {
  uint8_t* place = nullptr;
  return AllocRecord(arena, static_cast<uint32_t>(sizeof(R)), place, handle);
}

// The record at `handle` (relative to the arena's base now), copied out /
// written back.
template <typename R>
R ReadRecord(const CBaseBson& arena, uint32_t handle) {
  const uint8_t* place = arena.ConvertOffset2Addr(handle);
  return place != nullptr ? LoadRecord<R>(place) : R{};
}
template <typename R>
void WriteRecord(const CBaseBson& arena, uint32_t handle, const R& record) {
  if (uint8_t* place = arena.ConvertOffset2Addr(handle); place != nullptr) StoreRecord(place, record);
}

// `n` bytes of `text` and a NUL as one item.
[[nodiscard]] int32_t AppendText(CBaseBson& arena, const char* text, int32_t n, uint32_t& handle);

// The statement text from word `first` up to word `stop` (the end of the
// text past the words) as one item of that length plus one: the last byte
// and the trailing blanks, tabs, line ends and ';' become NULs. `size`
// receives the item's size.
[[nodiscard]] int32_t AppendSourceText(CBaseBson& arena, const DdlTokens& t, int32_t first, int32_t stop,
                                       int32_t& size, uint32_t& handle);

// An expression area that begins at the arena's end: while it is open,
// handles count from its start; it closes (the base back at 0) when it
// goes out of scope, on every return.
class ExpressionArea {
 public:
  explicit ExpressionArea(CBaseBson& arena);
  ~ExpressionArea() { arena_.SetBaseOffset(0); }
  ExpressionArea(const ExpressionArea&) = delete;
  ExpressionArea& operator=(const ExpressionArea&) = delete;

  // The marker byte 'Q' as the area's first item, so that no node of the
  // area has the handle 0.
  [[nodiscard]] int32_t AppendMarker();
  // The handle of the area's start while the base is 0.
  uint32_t Start() const { return start_; }
  int32_t Size() const { return static_cast<int32_t>(arena_.Length() - start_); }
  void Close() { arena_.SetBaseOffset(0); }

 private:
  CBaseBson& arena_;
  uint32_t start_;
};

}  // namespace trelun
