/*
 * Holds the process-wide trace mask and matches a mask and a statement's first word against fixed
 * cases. The deciding functions take the mask as an argument, so one loaded value gives consistent
 * answers on arrival and on success.
 */
#include "server/protocol/mysql/statement_trace.h"

#include <atomic>

#include "core/messages/log_entries.h"
#include "core/parse/keyword_ids.h"

namespace trelun::mysql {
namespace {

// Starts at 0, which matches no case below, so nothing is traced until a mask is set.
std::atomic<uint32_t> trace_mask{0};

bool IsChange(KeywordID word) {
  return word == keyword::kInsert || word == keyword::kDelete || word == keyword::kUpdate;
}

}  // namespace

void SetStatementTraceMask(uint32_t mask) { trace_mask.store(mask, std::memory_order_relaxed); }
uint32_t StatementTraceMask() { return trace_mask.load(std::memory_order_relaxed); }

bool TracedOnArrival(uint32_t mask, KeywordID word) {
  switch (mask) {
    case 1: return word == keyword::kSelect;
    case 2: return word == keyword::kInsert;
    case 4: return word == keyword::kUpdate;
    case 8: return word == keyword::kDelete;
    // A range test: it depends on the numeric order of the keyword ids, so renumbering them
    // changes what 14 selects.
    case 14: return word >= keyword::kInsert && word <= keyword::kAlter;
    case 128: return true;
    default: return false;
  }
}

// These masks are disjoint from the arrival ones, so one mask value never selects both lines.
const LogEntry* SuccessTraceEntry(uint32_t mask, KeywordID word) {
  switch (mask) {
    case 21: return word == keyword::kInsert ? &kLogInsertSucceeded : nullptr;
    case 22: return word == keyword::kUpdate ? &kLogUpdateSucceeded : nullptr;
    case 23: return word == keyword::kDelete ? &kLogDeleteSucceeded : nullptr;
    case 24: return IsChange(word) ? &kLogChangeSucceeded : nullptr;
    default: return nullptr;
  }
}

MessageCode SuccessTraceCode(uint32_t mask, KeywordID word) {
  const LogEntry* entry = SuccessTraceEntry(mask, word);
  return entry != nullptr ? entry->code : 0;
}

}  // namespace trelun::mysql
