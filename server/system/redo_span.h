#pragma once
// The redo a transaction has put into the ring so far. An open transaction
// keeps every redo group from its first record on; one that would keep the
// whole log is refused before it does, instead of making every session's
// redo wait for it.
#include <cstdint>

namespace trelun {

struct RedoSpan {
  int64_t stamp = 0;     // the transaction the span belongs to (0: none yet)
  bool started = false;  // its first record is in the ring
  uint64_t start = 0;    // the writer's count before that record
  uint32_t largest = 0;  // the longest of its records
  // The redo log's groups as the system parameters state them (a size of
  // 0: no bound).
  int32_t group_count = 0;
  int32_t group_size = 0;
};

}  // namespace trelun
