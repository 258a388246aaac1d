#pragma once
// The class of an expression tree: what it is made of, for the parsers that
// treat a lone column or a constant expression on their own.
#include <cstdint>

#include "core/document/base_bson.h"
// Callers pass the server's arena as the document it is.
#include "core/session/service_bson.h"

namespace trelun {

inline constexpr uint8_t kClassNone = 0;
inline constexpr uint8_t kClassColumn = 1;
inline constexpr uint8_t kClassAggregate = 3;
inline constexpr uint8_t kClassConstant = 4;
inline constexpr uint8_t kClassExpression = 5;
inline constexpr uint8_t kClassMixed = 10;

// The class of the tree at `node` (0: kClassNone). A tree deeper than the
// walk goes is classed kClassExpression, which nothing folds.
uint8_t GetExpressionClass(CBaseBson& arena, uint32_t node);

// True when an aggregate call lies inside the arguments of another
// (SUM(SUM(x))); the walk keeps its pending nodes on the heap.
bool HasNestedAggregate(CBaseBson& document, uint32_t node);

}  // namespace trelun
