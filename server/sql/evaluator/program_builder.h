#pragma once
// Compiling a bound expression tree into a CompiledProgram: operators,
// comparisons, AND/OR/NOT, LIKE, IN, BETWEEN and other function calls
// become steps; aggregates, assignments, row constructors and the other
// forms the tree walk gives meanings of its own stay whole tree-walk steps.
#include <cstdint>

#include "server/sql/evaluator/compiled_program.h"

namespace trelun {

struct ExprEvaluator;

// Deepest tree the builder takes apart; a deeper one is left to the walk,
// which keeps its own nesting check.
inline constexpr uint32_t kMaxProgramDepth = 48;

// Compiles the tree at `node` of the evaluator's statement into `program`
// (an empty one). False when the tree cannot be compiled or a program
// would only repeat the walk; the caller then walks the tree. Literals are
// read once here, through the evaluator.
[[nodiscard]] bool BuildProgram(ExprEvaluator& evaluator, uint32_t node, CompiledProgram& program);

}  // namespace trelun
