#pragma once
// The text of a statement's JSON path record (IndexPathHead, IndexPathSteps
// naming their member texts) in the path language keys and assignments are
// written in: `$."a"[2]."b"`, `[ANY]` for any element.
#include <cstdint>
#include <string>

#include "core/document/base_bson.h"

namespace trelun {

// kOk with *text; kNullArgument for a record outside the arena;
// kExpectedExpression for an [ANY] step when `any_allowed` is false.
[[nodiscard]] int32_t PathRecordText(const CBaseBson& arena, uint32_t path, bool any_allowed, std::string* text);

}  // namespace trelun
