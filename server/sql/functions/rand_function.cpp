/*
 * Draws a value from the platform's random bits when the call has no seed, and from a two-number
 * linear sequence when it has one. The sequence lives in the state the call site lends, or in a
 * local one that ends with the call, and it has to be seeded before the first draw.
 */
#include "server/sql/functions/rand_function.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/guid.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

constexpr uint64_t kModulus = 0x3FFFFFFF;

// 53 random bits as a DOUBLE in [0, 1).
double UnseededRandom() {
  uint64_t bits = 0;
  if (!platform::FillRandomBytes(&bits, sizeof bits)) {
    // The kernel's source failed: a sequence of this thread stands in.
    thread_local RandomState fallback;
    if (!fallback.seeded) SeedRandom(fallback, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&bits)));
    return NextRandom(fallback);
  }
  // The shift leaves 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
  // never rounds up to 1.
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace

void SeedRandom(RandomState& state, int64_t seed) {
  const auto s = static_cast<uint32_t>(seed);
  // Seed 0 gives first 55555555 and second 0; the next draw makes first 166666665 and returns
  // about 0.1552.
  state.first = static_cast<uint32_t>(s * 0x10001U + 55555555U) % kModulus;
  state.second = static_cast<uint32_t>(s * 0x10000001U) % kModulus;
  state.seeded = true;
}

double NextRandom(RandomState& state) {
  state.first = (state.first * 3 + state.second) % kModulus;
  state.second = (state.first + state.second + 33) % kModulus;
  return static_cast<double>(state.first) / static_cast<double>(kModulus);
}

int32_t RandBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (args[0].type == ValueType::AbsentOperand) {
    ReplaceValue(result, DoubleCell(UnseededRandom(), ValueType::Double));
    return kOk;
  }
  int64_t seed = 0;
  if (!ReadArgumentInteger(args[0], call.pool, seed)) seed = 0;  // RAND(NULL) is RAND(0)
  RandomState local;
  RandomState& state = call.random != nullptr ? *call.random : local;
  // A state goes on only when it is both seeded and marked constant. The local state is neither,
  // so there equal seeds give equal values.
  if (!state.seeded || !state.constant_seed) SeedRandom(state, seed);
  ReplaceValue(result, DoubleCell(NextRandom(state), ValueType::Double));
  return kOk;
}

}  // namespace trelun
