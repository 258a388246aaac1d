#pragma once
// The part of a service transaction's record that the session table keys
// and lists: the transaction key, its stamp and the links of the table's
// list and hash. The host's transaction record embeds it.
#include <atomic>
#include <cstdint>

namespace trelun {

struct TransactionDataLinks {
  int64_t key = 0;
  std::atomic<int64_t> stamp{0};  // 0 while the transaction has none
  TransactionDataLinks* next = nullptr;
  TransactionDataLinks* previous = nullptr;
  TransactionDataLinks* hash_next = nullptr;
};

}  // namespace trelun
