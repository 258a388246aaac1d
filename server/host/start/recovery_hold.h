#pragma once
// A kill test's hold on recovery at start-up, so that a kill lands in the
// middle of the passes by state rather than by timing. With
// TRELUN_TEST_HOLD_RECOVERY naming a folder that holds a file "hold" whose
// text is a number n, recovery stops once every statement is taken back
// and n statements are applied again: the blocks changed so far are
// written, "held" is created there, and the process waits until it ends
// (the test kills it). Without the variable, or without "hold", recovery
// goes on at once.
#include <cstdint>
#include <span>

#include "server/host/start/redo_recovery.h"

namespace trelun {

inline constexpr const char* kHoldRecoveryVariable = "TRELUN_TEST_HOLD_RECOVERY";

// Runs the statements through `runner`; holds before the statement that
// would be applied after the held-at count, once `write_blocks` has run.
class RecoveryHoldRunner final : public RedoPlanRunner {
 public:
  using WriteBlocks = int32_t (*)(void* state);
  RecoveryHoldRunner(RedoPlanRunner& runner, WriteBlocks write_blocks, void* state);

  [[nodiscard]] int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                            std::span<const int32_t> emptied_later) override;
  [[nodiscard]] int32_t EmptyTable(int32_t object_id) override;
  bool Ready() const override { return runner_.Ready(); }

 private:
  RedoPlanRunner& runner_;
  WriteBlocks write_blocks_;
  void* state_;
  int64_t hold_after_ = -1;  // -1: no hold
  int64_t applied_ = 0;
};

}  // namespace trelun
