/*
 * Copies statement texts into arena items and brackets an expression's nodes in an area with its
 * own handle base. Failed allocations return their code unchanged. ExpressionArea moves the
 * arena's base on construction, so a handle taken while it is open means something else once it
 * closes.
 */
#include "server/sql/front/ddl_arena.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"

namespace trelun {

int32_t AppendText(CBaseBson& arena, const char* text, int32_t n, uint32_t& handle) {
  // The NUL is never written here: it is the extra byte of the zeroed item.
  uint8_t* place = nullptr;
  if (n < 0) n = 0;
  if (int32_t rc = AllocRecord(arena, static_cast<uint32_t>(n) + 1, place, handle); rc != kOk) return rc;
  if (n > 0) std::memcpy(place, text, static_cast<size_t>(n));
  return kOk;
}

int32_t AppendSourceText(CBaseBson& arena, const DdlTokens& t, int32_t first, int32_t stop, int32_t& size,
                         uint32_t& handle) {
  const int32_t from = t.TextOffset(first);
  int32_t to = t.TextOffset(stop);
  if (to < from) to = from;
  size = to - from + 1;
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(arena, static_cast<uint32_t>(size), place, handle); rc != kOk) return rc;
  std::memcpy(place, t.List().text + from, static_cast<size_t>(size - 1));
  place[size - 1] = 0;
  // Trimming changes bytes, not `size`: for "42 " the item has 4 bytes, "42" and two NULs.
  for (int32_t i = size - 2; i >= 0; --i) {
    const uint8_t c = place[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') break;
    place[i] = 0;
  }
  return kOk;
}

ExpressionArea::ExpressionArea(CBaseBson& arena) : arena_(arena), start_(arena.Length()) {
  arena_.SetBaseOffset(start_);
}

int32_t ExpressionArea::AppendMarker() {
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (int32_t rc = AllocRecord(arena_, 1, place, handle); rc != kOk) return rc;
  place[0] = kExpressionAreaMarker;
  return kOk;
}

}  // namespace trelun
