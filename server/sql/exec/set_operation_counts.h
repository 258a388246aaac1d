#pragma once
// What a set operator keeps of one row value: the copies of it in the
// result, from the copies of it on the operator's left and on its right.
// UNION, INTERSECT and EXCEPT keep one copy at most (they remove equal
// rows); their ALL forms keep the sum, the smaller count and what the
// right leaves of the left. INTERSECT (in either form) binds tighter than
// the others, which join left to right.
#include <cstdint>

namespace trelun {

[[nodiscard]] uint64_t KeptCopies(uint8_t op, uint64_t left, uint64_t right);

// INTERSECT or INTERSECT ALL.
[[nodiscard]] bool BindsTighter(uint8_t op);

}  // namespace trelun
