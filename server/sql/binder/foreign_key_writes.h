#pragma once
// Writes to a table that has foreign keys or is referenced by one. The row
// checks and actions that keep such keys are not built yet: with
// FOREIGN_KEY_CHECKS=1 the write is refused (kForeignKeyNotSupported),
// never let through unchecked; with 0 nothing is checked, as MySQL does.
#include <cstdint>

namespace trelun {

struct CExecuteContext;
struct ObjectInfo;

[[nodiscard]] int32_t RefuseUncheckedKeyWrites(const CExecuteContext& context, const ObjectInfo& table);

}  // namespace trelun
