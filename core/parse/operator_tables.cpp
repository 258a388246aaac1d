#include "core/parse/operator_tables.h"

#include <array>

namespace trelun {
namespace {

struct CodeRange {
  uint8_t first;
  uint8_t last;
};

struct PriorityRow {
  CodeRange range;
  uint8_t priority;
  uint8_t kind;
};

// Codes not listed have priority 0 and kind 0.
constexpr PriorityRow kPriorityRows[] = {
    {{1, 2}, 15, 1},      {{3, 5}, 16, 1},      {{17, 17}, 16, 1},    {{6, 6}, 14, 1},
    {{7, 9}, 9, 2},       {{16, 16}, 9, 2},     {{19, 25}, 9, 2},     {{27, 27}, 9, 2},
    {{31, 35}, 9, 2},     {{12, 12}, 4, 1},     {{15, 15}, 13, 1},    {{18, 18}, 18, 1},
    {{43, 43}, 18, 1},    {{38, 38}, 18, 5},    {{39, 39}, 19, 3},    {{40, 40}, 7, 3},
    {{41, 41}, 5, 3},     {{42, 42}, 8, 3},     {{44, 44}, 6, 3},     {{45, 45}, 11, 5},
    {{46, 46}, 17, 5},    {{47, 47}, 10, 5},    {{48, 49}, 12, 5},    {{107, 108}, 19, 1},
    {{50, 56}, 20, 4},    {{58, 77}, 20, 4},    {{80, 92}, 20, 4},    {{105, 106}, 20, 4},
    {{109, 117}, 20, 4},  {{119, 199}, 20, 4},  {{202, 227}, 20, 4},  {{230, 248}, 20, 4},
    {{254, 254}, 20, 4},
    // EXISTS and NOT EXISTS: predicates whose operand is a whole sub-query,
    // so they bind as tightly as a call ("EXISTS (...) + 1" adds to the
    // truth value, never to the sub-query).
    {{10, 11}, 20, 2},
    // REGEXP: an operator of the comparisons' precedence that builds a call.
    {{228, 228}, 9, 1},
    // FOUND_ROWS and ROW_COUNT, and the digests, Base64, COLLATION,
    // ANY_VALUE, BENCHMARK and COERCIBILITY.
    {{78, 79}, 20, 4},    {{200, 201}, 20, 4},  {{229, 229}, 20, 4},  {{249, 253}, 20, 4},
};

struct ArityRow {
  CodeRange range;
  int32_t arity;
};

// Codes not listed take two operands.
constexpr ArityRow kArityRows[] = {
    {{10, 11}, kArityOne},           {{18, 18}, kArityOne},           {{38, 39}, kArityOne},
    {{42, 43}, kArityOne},           {{27, 27}, kArityFunctionGroupB}, {{50, 92}, kArityFunctionGroupB},
    {{131, 199}, kArityFunctionGroupB}, {{202, 227}, kArityFunctionGroupB}, {{230, 248}, kArityFunctionGroupB},
    {{254, 254}, kArityFunctionGroupB}, {{228, 229}, kArityFunctionGroupB},
    {{200, 201}, kArityFunctionGroupB}, {{249, 253}, kArityFunctionGroupB}, {{105, 106}, kArityFunctionGroupA}, {{109, 117}, kArityFunctionGroupA},
    {{119, 130}, kArityFunctionGroupA},
};

constexpr bool InRange(CodeRange r, uint8_t code) { return code >= r.first && code <= r.last; }

// One lookup table per column, built once from the rows above.
struct OperatorTables {
  std::array<OperatorEntry, 256> priority{};
  std::array<uint8_t, 256> arity{};

  constexpr OperatorTables() {
    for (int c = 0; c < 256; ++c) {
      auto code = static_cast<uint8_t>(c);
      priority[c] = OperatorEntry{code, 0, 0};
      for (const PriorityRow& row : kPriorityRows) {
        if (InRange(row.range, code)) priority[c] = OperatorEntry{code, row.priority, row.kind};
      }
      arity[c] = kArityTwo;
      for (const ArityRow& row : kArityRows) {
        if (InRange(row.range, code)) arity[c] = static_cast<uint8_t>(row.arity);
      }
    }
  }
};

constexpr OperatorTables kTables;

}  // namespace

void SetOperatorPriority(OperatorEntry* entry, uint8_t code) { *entry = kTables.priority[code]; }

int32_t GetOperatorArity(uint8_t code) { return kTables.arity[code]; }

}  // namespace trelun
