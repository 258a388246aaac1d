#include "server/protocol/mysql/statement_trace.h"

#include <atomic>

#include "core/parse/keyword_ids.h"

namespace trelun::mysql {
namespace {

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
    case 14: return word >= keyword::kInsert && word <= keyword::kAlter;
    case 128: return true;
    default: return false;
  }
}

MessageCode SuccessTraceCode(uint32_t mask, KeywordID word) {
  switch (mask) {
    case 21: return word == keyword::kInsert ? 307002011 : 0;
    case 22: return word == keyword::kUpdate ? 307002012 : 0;
    case 23: return word == keyword::kDelete ? 307002013 : 0;
    case 24: return IsChange(word) ? 307002014 : 0;
    default: return 0;
  }
}

}  // namespace trelun::mysql
