#pragma once
// What `trelun-config start` follows while the server recovers from the
// redo log at its start: the recovery's phase and steps, which the server
// publishes in the status block. Each step the recovery takes lets the
// start wait on; on a terminal a line shows where it stands, rewritten in
// place (nothing is shown elsewhere).
#include <ostream>
#include <string>

#include "formats/status_block_view.h"
#include "platform/shared_memory.h"

namespace trelun {

// The line for a recovery's figures ("" when none runs).
std::string RecoveryProgressLine(const formats::StatusBlockView::RecoveryProgress& progress);

class RecoveryFollower {
 public:
  // `terminal`: where the line goes; null: quiet.
  explicit RecoveryFollower(std::ostream* terminal) : terminal_(terminal) {}

  // True when the recovery has moved since the last look.
  bool Advanced();
  // Ends the shown line, if any.
  void Finish();

 private:
  platform::SharedMemory block_;
  formats::StatusBlockView view_;
  formats::StatusBlockView::RecoveryProgress last_;
  std::ostream* terminal_;
  size_t shown_ = 0;  // the length of the line on the terminal
};

}  // namespace trelun
