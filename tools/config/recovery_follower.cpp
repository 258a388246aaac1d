#include "tools/config/recovery_follower.h"

#include "formats/status_block.h"

namespace trelun {

std::string RecoveryProgressLine(const formats::StatusBlockView::RecoveryProgress& progress) {
  const auto steps = [&progress](const char* doing) {
    std::string line = std::string("TrelunService recovers from the redo log: ") + doing + " " +
                       std::to_string(progress.done) + " of " + std::to_string(progress.total) + " statements";
    if (progress.total > 0) line += " (" + std::to_string(progress.done * 100 / progress.total) + "%)";
    return line;
  };
  switch (progress.phase) {
    case formats::RecoveryPhase::kNone: return "";
    case formats::RecoveryPhase::kReading: return "TrelunService recovers from the redo log: reading the log";
    case formats::RecoveryPhase::kTakingBack: return steps("taken back");
    case formats::RecoveryPhase::kApplying: return steps("applied again");
  }
  return "";
}

bool RecoveryFollower::Advanced() {
  if (!view_.valid()) {
    // The server's start opens the block; until the persistence service
    // has made it there is nothing to follow.
    if (block_.Open(formats::kStatusBlockName) != 0) return false;
    view_ = formats::StatusBlockView(static_cast<std::byte*>(block_.data()), block_.size());
    if (!view_.valid()) return false;
  }
  const formats::StatusBlockView::RecoveryProgress now = view_.ReadRecoveryProgress();
  const bool moved = now.phase != last_.phase || now.done != last_.done || now.server_pid != last_.server_pid;
  last_ = now;
  if (moved && terminal_ != nullptr) {
    const std::string line = RecoveryProgressLine(now);
    *terminal_ << '\r' << line;
    if (line.size() < shown_) *terminal_ << std::string(shown_ - line.size(), ' ') << '\r' << line;
    *terminal_ << std::flush;
    shown_ = line.size();
  }
  return moved && now.phase != formats::RecoveryPhase::kNone;
}

void RecoveryFollower::Finish() {
  if (terminal_ != nullptr && shown_ > 0) *terminal_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

}  // namespace trelun
