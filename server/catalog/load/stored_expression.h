#pragma once
// The conversion of a stored expression tree from the older value-node
// layout to the current one, in the given bytes.
#include <cstdint>

namespace trelun {

// Converts every value node reachable from the node at `root` (sub-nodes,
// function arguments, both operands) in place; each node once, however
// often the tree refers to it. kOk; kBlockDataStructSizeMismatch (15) when
// a value node or its text does not lie inside the bytes; kInvalidData when
// the tree nests deeper than any statement can or leads back into itself;
// kOutOfMemory.
[[nodiscard]] int32_t ConvertStoredExpression(uint8_t* bytes, int32_t length, uint32_t root);

}  // namespace trelun
