#pragma once
// Checks of a derived table's or view's block and of the block that reads
// it, shared by the filters copied into the block and by its merge.
#include <cstdint>

#include "server/sql/binder/document_view.h"

namespace trelun {

// Whether a condition makes a block's rows depend on the rows before them
// (ROWNUM, a user variable); a damaged condition counts as dependent.
bool ConditionDependsOnRowOrder(const DocumentView& view, uint32_t node, uint32_t depth);

// Whether a join tree joins with inner joins only: a filter on any of its
// tables keeps exactly the joined rows that meet it.
bool JoinTreeIsInner(const DocumentView& view, uint32_t node, uint32_t depth);

// The operand of an expression that is one operand, else 0.
uint32_t LoneOperand(const DocumentView& view, uint32_t expression);

}  // namespace trelun
