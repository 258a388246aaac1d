#pragma once
// UPDATE t SET $."a"."b" = value: an assignment to a place inside a row's
// extra JSON document. The row's document (an empty object for a row
// without one) gets the value at the path, as JSON_SET puts it there, and
// the whole new document is what the extra JSON column is assigned.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

struct ObjectInfo;

// True when the statement's path record at `path` names a place inside the
// document (a step with a member or an element), not the whole document.
bool NamesPlaceInDocument(const CBaseBson& arena, uint32_t path);

// Replaces `value` (the value the statement gives) by the text of the row's
// document with that value set at `path`. The row's document is what an
// earlier SET item of the statement gave it (`assigned`, in the stored form
// of a JSON column), else the one `current` holds. kOk; kExpectedExpression
// for a path with [ANY], which names no one place; kOutOfMemory; the
// document reader's and path reader's codes.
[[nodiscard]] int32_t SetValueInRowDocument(const CBaseBson& arena, uint32_t path, const ObjectInfo& table,
                                            RecordView current, const ValueCell* assigned, CTrelunBufferPool& pool,
                                            ValueCell& value);

}  // namespace trelun
