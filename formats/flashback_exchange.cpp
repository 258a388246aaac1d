#include "formats/flashback_exchange.h"

#include "platform/clock.h"

namespace trelun::formats {
namespace {

void Signal(platform::NamedEvent* event) {
  if (event != nullptr) event->Set();
}

// Sleeps on the event for up to ms; without an event, just sleeps.
void WaitOn(platform::NamedEvent* event, uint32_t ms) {
  if (event != nullptr) {
    event->Wait(ms);
  } else {
    platform::SleepMs(ms);
  }
}

bool Answered(const StatusBlockView& block) {
  return block.FlashbackCommandByte() == static_cast<uint8_t>(FlashbackCommand::kIdle);
}

// Takes a request back that the server left unanswered: 1610, and the
// server counts as not answering (unless it detached meanwhile). False when
// the server answered at the last moment.
bool WithdrawRequest(const StatusBlockView& block, FlashbackCommand request) {
  if (!block.ReplaceFlashbackCommand(request, FlashbackCommand::kIdle)) return false;
  block.SetFlashbackResult(kFlashbackUnanswered);
  block.ReplacePresence(ServerPresence::kAttached, ServerPresence::kUnanswered);
  return true;
}

}  // namespace

HeadCopyAnswer RequestHeadCopy(const StatusBlockView& block, const FlashbackEvents& events, uint8_t file,
                               int64_t stamp, int rounds) {
  if (block.Presence() != ServerPresence::kAttached) return {HeadCopyOutcome::kNoServer, 0};
  block.SetFlashbackResult(0);
  block.SetFlashbackFile(file);
  block.SetFlashbackStamp(stamp);
  block.SetFlashbackCommand(FlashbackCommand::kCopyHead);
  Signal(events.request);
  const uint32_t round_ms = block.WaitMillis();
  for (int round = 0; round < rounds && !Answered(block); ++round) WaitOn(events.answer, round_ms);
  if (Answered(block) || !WithdrawRequest(block, FlashbackCommand::kCopyHead)) {
    return {HeadCopyOutcome::kAnswered, block.FlashbackResult()};
  }
  return {HeadCopyOutcome::kUnanswered, kFlashbackUnanswered};
}

ServerPresence WaitServerDetach(const StatusBlockView& block, const FlashbackEvents& events,
                                const DetachWaitOptions& options) {
  const uint64_t ping_every = options.ping_every_rounds > 0 ? static_cast<uint64_t>(options.ping_every_rounds) : 1;
  for (uint64_t round = 0;; ++round) {
    ServerPresence presence = block.Presence();
    if (presence != ServerPresence::kAttached) return presence;
    if (round % ping_every == ping_every - 1) {
      block.SetFlashbackResult(0);
      block.SetFlashbackCommand(FlashbackCommand::kPing);
      Signal(events.request);
      for (int step = 0; block.Presence() == ServerPresence::kAttached && !Answered(block); ++step) {
        if (step >= options.answer_steps) {
          if (WithdrawRequest(block, FlashbackCommand::kPing)) return block.Presence();
          break;
        }
        WaitOn(events.answer, 1);
      }
      platform::SleepMs(options.round_ms);
    }
    platform::SleepMs(options.round_ms);
  }
}

ServerRound ServeFlashbackRound(const StatusBlockView& block, const FlashbackEvents& events,
                                const HeadCopier& copy_head) {
  WaitOn(events.request, block.WaitMillis());
  const uint8_t command = block.FlashbackCommandByte();
  if (command == static_cast<uint8_t>(FlashbackCommand::kPing)) {
    block.SetPresence(ServerPresence::kAttached);
    block.ReplaceFlashbackCommand(FlashbackCommand::kPing, FlashbackCommand::kIdle);
    Signal(events.answer);
    return ServerRound::kAnsweredPing;
  }
  if (command == static_cast<uint8_t>(FlashbackCommand::kCopyHead)) {
    block.SetFlashbackResult(copy_head(block.FlashbackFile(), block.FlashbackStamp(), block.CopyArea()));
    // A request withdrawn meanwhile stays withdrawn; its asker has its answer (kFlashbackUnanswered).
    block.ReplaceFlashbackCommand(FlashbackCommand::kCopyHead, FlashbackCommand::kIdle);
    Signal(events.answer);
    return ServerRound::kCopiedHead;
  }
  block.SetPresence(ServerPresence::kAttached);
  return ServerRound::kIdle;
}

void MarkServerAttached(const StatusBlockView& block) { block.SetPresence(ServerPresence::kAttached); }

void MarkServerDetached(const StatusBlockView& block, const FlashbackEvents& events) {
  block.SetPresence(ServerPresence::kNone);
  Signal(events.answer);
}

}  // namespace trelun::formats
