/*
 * Counts the bytes a statement holds against its own limit and, through a counter shared by all
 * budgets, against one server-wide cap. Blocks and reported memory both enter through Admit and
 * leave through Give, so the two counts move together. The shared counters are atomic but a
 * budget's own fields are plain, so one budget must not be used from two threads at once.
 */
#include "server/sql/exec/statement_memory_budget.h"

#include <unistd.h>

#include <cstdlib>

#include "core/common/result_codes.h"

namespace trelun {
namespace {

uint64_t HalfThePhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{4} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

}  // namespace

std::atomic<uint64_t> StatementMemoryBudget::server_in_use_{0};
std::atomic<uint64_t> StatementMemoryBudget::server_cap_{0};

StatementMemoryBudget::~StatementMemoryBudget() {
  if (in_use_ != 0) server_in_use_.fetch_sub(in_use_, std::memory_order_relaxed);
}

uint64_t StatementMemoryBudget::ServerCap() {
  const uint64_t cap = server_cap_.load(std::memory_order_relaxed);
  if (cap != 0) return cap;
  // Read once: every block a statement takes asks.
  static const uint64_t half = HalfThePhysicalMemory();
  return half;
}

void StatementMemoryBudget::SetServerCap(uint64_t bytes) { server_cap_.store(bytes, std::memory_order_relaxed); }

bool StatementMemoryBudget::Admit(uint64_t bytes) {
  // The first test keeps limit_ - bytes from wrapping below zero. With a limit of 256 MB and 200
  // in use, 100 more is refused, since 200 is above 156.
  if (bytes > limit_ || in_use_ > limit_ - bytes) {
    exceeded_ = true;
    return false;
  }
  // Added before it is compared, so of two statements asking at once the later one counts the
  // earlier one's bytes; a refusal takes its own back.
  const uint64_t before = server_in_use_.fetch_add(bytes, std::memory_order_relaxed);
  if (before + bytes > ServerCap()) {
    server_in_use_.fetch_sub(bytes, std::memory_order_relaxed);
    exceeded_ = true;
    return false;
  }
  in_use_ += bytes;
  return true;
}

void StatementMemoryBudget::Give(uint64_t bytes) {
  // Giving back more than is held would wrap both counts, so the excess is dropped.
  if (bytes > in_use_) bytes = in_use_;
  in_use_ -= bytes;
  server_in_use_.fetch_sub(bytes, std::memory_order_relaxed);
}

int32_t StatementMemoryBudget::Take(uint64_t bytes) { return Admit(bytes) ? kOk : kStatementMemoryLimit; }

int StatementMemoryBudget::AllocBlock(void*& block, uint32_t& size, uint64_t& token, int /*roundUp*/) {
  block = nullptr;
  if (!Admit(size)) return kOutOfMemory;
  block = std::malloc(size);
  if (block == nullptr) {
    Give(size);
    return kOutOfMemory;
  }
  token = size;  // FreeBlock gives the size back to the budget
  return kOk;
}

void StatementMemoryBudget::FreeBlock(void* block, uint64_t token) {
  if (block == nullptr) return;
  std::free(block);
  Give(token);
}

}  // namespace trelun
