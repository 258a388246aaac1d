#pragma once
// The memory one statement may take for what it keeps while it runs: the
// pools of its result containers (sorts, groups, DISTINCT sets, the text
// of GROUP_CONCAT), hash-join build sides, materialised derived tables and
// WITH entries draw their blocks here or report what they hold (Take and
// Give). A block past the statement's limit, or past the cap all running
// statements share, is refused, so the statement fails with its own code
// (kStatementMemoryLimit) instead of the server running out; what it took
// goes back as its holders are freed, and the budget gives the server-wide
// count back whatever is left when it goes.
#include <atomic>
#include <cstdint>

#include "core/memory/block_source.h"

namespace trelun {

class StatementMemoryBudget final : public CBlockSource {
 public:
  // The limit used when the session sets none.
  static constexpr uint64_t kDefaultLimit = uint64_t{256} << 20;

  explicit StatementMemoryBudget(uint64_t limit = kDefaultLimit) : limit_(limit) {}
  ~StatementMemoryBudget();
  StatementMemoryBudget(const StatementMemoryBudget&) = delete;
  StatementMemoryBudget& operator=(const StatementMemoryBudget&) = delete;

  // The session's limit in MB when it has one (above 0), else the default.
  static uint64_t LimitFromSessionMegabytes(uint32_t megabytes) {
    return megabytes == 0 ? kDefaultLimit : uint64_t{megabytes} << 20;
  }

  [[nodiscard]] int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) override;
  void FreeBlock(void* block, uint64_t token) override;

  // Memory a holder keeps outside the block pools (vectors of rows): kOk,
  // or kStatementMemoryLimit (nothing taken) past the statement's limit or
  // the server's cap. Give returns what Take took.
  [[nodiscard]] int32_t Take(uint64_t bytes);
  void Give(uint64_t bytes);

  uint64_t InUse() const { return in_use_; }
  // Whether a block was refused since the budget was made.
  bool Exceeded() const { return exceeded_; }

  // What all running statements hold together, and the cap on it (half
  // the machine's memory unless set; 0 restores that).
  static uint64_t ServerInUse() { return server_in_use_.load(std::memory_order_relaxed); }
  static uint64_t ServerCap();
  static void SetServerCap(uint64_t bytes);

 private:
  [[nodiscard]] bool Admit(uint64_t bytes);

  uint64_t limit_;
  uint64_t in_use_ = 0;
  bool exceeded_ = false;
  static std::atomic<uint64_t> server_in_use_;
  static std::atomic<uint64_t> server_cap_;
};

}  // namespace trelun
