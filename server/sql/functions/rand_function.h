#pragma once
// RAND([seed]): MySQL's generator, so that a seeded sequence gives the
// values a MySQL client expects. A constant seed starts a sequence that goes
// on over the rows of the statement (the state a call site keeps in
// FunctionCall::random); a seed that changes from row to row (a column)
// starts again at each new seed. RAND() without a seed lies in [0, 1).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

struct RandomState {
  uint64_t first = 0;
  uint64_t second = 0;
  bool seeded = false;
  bool constant_seed = false;  // set by the evaluator: the sequence goes on
};

// Starts the sequence of `seed` (its low 32 bits).
void SeedRandom(RandomState& state, int64_t seed);
// The next value of the sequence, in [0, 1).
double NextRandom(RandomState& state);

[[nodiscard]] int32_t RandBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
