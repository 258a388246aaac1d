#pragma once
// Recovery at start-up runs the logged statements one after another on one
// session, without the commits that would hand each one's blocks to the
// disk at once. Blocks larger than a cache block live in the cache's
// large-block area, where a changed one stays until it is written: left to
// the flush threads' own pace, the pieces the earlier statements changed
// can fill the area while a later statement waits for room for a row of
// megabytes. So after each statement that left a large block changed, what
// the statements changed is written before the next one runs (as a commit
// would have it written), and the next statement finds the area as free as
// the one it first ran in. A kill in the middle still leaves the next start
// to finish: the points move only once recovery is done.
#include <cstdint>
#include <span>

#include "server/host/start/redo_recovery.h"

namespace trelun {

class LargeBlockWriteRunner final : public RedoPlanRunner {
 public:
  // `changed_large_blocks`: some large block holds an unwritten change;
  // `write_blocks`: writes every changed block, 0 or the failure.
  using ChangedLargeBlocks = bool (*)(void* state);
  using WriteBlocks = int32_t (*)(void* state);
  LargeBlockWriteRunner(RedoPlanRunner& runner, ChangedLargeBlocks changed_large_blocks, WriteBlocks write_blocks,
                        void* state)
      : runner_(runner), changed_(changed_large_blocks), write_(write_blocks), state_(state) {}

  // The statement's result, else the write's failure.
  [[nodiscard]] int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                            std::span<const int32_t> emptied_later) override;
  [[nodiscard]] int32_t EmptyTable(int32_t object_id) override;
  bool Ready() const override { return runner_.Ready(); }

 private:
  RedoPlanRunner& runner_;
  ChangedLargeBlocks changed_;
  WriteBlocks write_;
  void* state_;
};

}  // namespace trelun
