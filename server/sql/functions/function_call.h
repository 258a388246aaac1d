#pragma once
// One call of a function body: who calls (pool for result text, session),
// which function, and the call record's bytes. Every body has one shape, so
// that the groups of the dispatch are plain tables of pointers.
#include <cstdint>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class SessionView;
struct RandomState;

struct FunctionCall {
  CTrelunBufferPool& pool;
  SessionView* session;  // null while folding
  uint8_t code;
  uint8_t sub_code;
  uint8_t count;
  uint8_t flag;          // CASE's flag byte
  // RAND's sequence at this call site, kept by the evaluator over the rows
  // of a statement; null: every call starts from its seed.
  RandomState* random = nullptr;
  // Where a refusal writes what it is about (the session's message text),
  // or null.
  char* message = nullptr;
  uint32_t message_size = 0;
  // IF, IFNULL, COALESCE, CASE: 1 + the largest scale of the DECIMAL
  // columns among the results (0: none), so that a row whose DECIMAL choice
  // is NULL still gives a DECIMAL of that scale.
  uint8_t declared_decimal = 0;
  // LENGTH, OCTET_LENGTH, BIT_LENGTH, HEX: the character set (its default
  // collation's number) of the column the argument reads, whose bytes they
  // count and show; 0 for any other argument (its bytes as held, UTF-8).
  uint8_t argument_charset = 0;
  // The longest text result (the session's max_allowed_packet): a longer
  // one is NULL with warning 1301. 0 while folding, where a long result is
  // left for run time to give under the session's own bound.
  uint64_t largest_text = 0;
};

// Fills `result` from `args` (count cells, read only) and returns a result
// code.
using FunctionBody = int32_t (*)(const FunctionCall& call, const ValueCell* args, ValueCell& result);

// A VARCHAR result whose text (and a NUL, counted in the length) is copied
// into the pool: 0, or 3 when the pool has no room (result NULL).
[[nodiscard]] int32_t SetPoolText(CTrelunBufferPool& pool, std::string_view text, ValueCell& result);

}  // namespace trelun
