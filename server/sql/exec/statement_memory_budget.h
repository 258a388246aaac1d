#pragma once
// The memory one statement may take for the rows it sorts, groups and
// keeps: every pool of its result containers draws its blocks here, and a
// block past the limit is refused, so the statement fails with its own
// code instead of an allocation failing deep inside a sorted set.
#include <cstdint>

#include "core/memory/block_source.h"

namespace trelun {

class StatementMemoryBudget final : public CBlockSource {
 public:
  // The limit used when the session sets none.
  static constexpr uint64_t kDefaultLimit = uint64_t{256} << 20;

  explicit StatementMemoryBudget(uint64_t limit = kDefaultLimit) : limit_(limit) {}
  StatementMemoryBudget(const StatementMemoryBudget&) = delete;
  StatementMemoryBudget& operator=(const StatementMemoryBudget&) = delete;

  // The session's limit in MB when it has one (above 0), else the default.
  static uint64_t LimitFromSessionMegabytes(uint32_t megabytes) {
    return megabytes == 0 ? kDefaultLimit : uint64_t{megabytes} << 20;
  }

  [[nodiscard]] int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) override;
  void FreeBlock(void* block, uint64_t token) override;

  uint64_t InUse() const { return in_use_; }
  // Whether a block was refused since the budget was made.
  bool Exceeded() const { return exceeded_; }

 private:
  uint64_t limit_;
  uint64_t in_use_ = 0;
  bool exceeded_ = false;
};

}  // namespace trelun
