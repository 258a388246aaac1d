#pragma once
// A FROM-list reference that names a view. The parser puts the view's
// query in its place as a derived table (TableRef kind 6), marks the
// TableRef at byte 9 and points its schema handle at a ViewReference: the
// name the view's errors quote and the view's columns as stored when it was
// made, which the binder gives the query's visible items as their names.
#include <cstddef>
#include <cstdint>

#include "core/session/from_records.h"

namespace trelun {

#pragma pack(push, 1)
struct ViewReference {
  char qualified[132];  // "db.view", NUL-terminated
  uint8_t column_count;
  // 1: the view was made with a column list, so its names need not be
  // those of its query's items.
  uint8_t column_list_written;
  // 1: the names the query's items gave when the view was made follow the
  // column names, as many, kViewReferenceNameRoom bytes each.
  uint8_t item_names_follow;
  // 1: made with ALGORITHM = TEMPTABLE, so never merged into its reader.
  uint8_t materialised;
  // column_count names follow, kViewReferenceNameRoom bytes each, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(ViewReference) == 136);
static_assert(offsetof(ViewReference, column_count) == 132);
static_assert(offsetof(ViewReference, column_list_written) == 133);
static_assert(offsetof(ViewReference, item_names_follow) == 134);
static_assert(offsetof(ViewReference, materialised) == 135);

inline constexpr uint32_t kViewReferenceNameRoom = 33;
// The bytes of a stored item name (a view definition's m_pItemNames entry).
inline constexpr size_t kStoredItemNameSize = 32;
// TableRef byte 9 (within reserved8): 1 when the reference named a view.
inline constexpr size_t kViewReferenceFlag = 1;
static_assert(offsetof(TableRef, reserved8) + kViewReferenceFlag == 9);

// Views inside views, at most.
inline constexpr uint8_t kMostNestedViews = 16;

}  // namespace trelun
