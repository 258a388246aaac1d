#include "server/sql/exec/statement_memory_budget.h"

#include <cstdlib>

namespace trelun {

int StatementMemoryBudget::AllocBlock(void*& block, uint32_t& size, uint64_t& token, int /*roundUp*/) {
  block = nullptr;
  if (in_use_ + size > limit_) {
    exceeded_ = true;
    return kOutOfMemory;
  }
  block = std::malloc(size);
  if (block == nullptr) return kOutOfMemory;
  in_use_ += size;
  token = size;  // FreeBlock gives the size back to the budget
  return kOk;
}

void StatementMemoryBudget::FreeBlock(void* block, uint64_t token) {
  if (block == nullptr) return;
  std::free(block);
  in_use_ -= token <= in_use_ ? token : in_use_;
}

}  // namespace trelun
