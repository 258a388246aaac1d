#pragma once
// The flashback exchange through the status block, both sides. Before it
// saves a memory file the persistence service asks the server's system
// thread for a consistent copy of the file's head (FlashbackCommand 3); at
// its stop it pings the server (32) while one is attached. The server keeps
// ServerPresence at 1 while it runs and writes 0 when it detaches cleanly.
//
// Turns: FlashbackCommand 0 gives the fields to the persistence service,
// non-zero to the server. Each side writes its fields, then the command
// byte, then signals the other side's event; each side reads the command
// byte first. A side that gives up takes the byte back with a
// compare-and-swap, so a late answer and a give-up never both count.
#include <cstdint>
#include <functional>
#include <span>

#include "formats/status_block_view.h"
#include "platform/named_event.h"

namespace trelun::formats {

// FlashbackResult values the exchange itself gives.
inline constexpr int32_t kFlashbackUnanswered = 1610;   // no answer in time
inline constexpr int32_t kFlashbackAreaTooSmall = 1612; // the head does not fit the copy area

// The two auto-reset events: the request to the server and its answer.
struct FlashbackEvents {
  platform::NamedEvent* request = nullptr;
  platform::NamedEvent* answer = nullptr;
};

// ---- The persistence service's side (under its own lock, one at a time).

enum class HeadCopyOutcome {
  kNoServer,    // ServerPresence is not 1: nothing was asked
  kAnswered,    // the server answered; the result is its FlashbackResult
  kUnanswered,  // no answer within the rounds: 1610, and presence 2
};

struct HeadCopyAnswer {
  HeadCopyOutcome outcome = HeadCopyOutcome::kNoServer;
  int32_t result = 0;
};

// Asks for the head of `file` as of `stamp` and waits up to `rounds` rounds
// of WaitMillis for the answer.
HeadCopyAnswer RequestHeadCopy(const StatusBlockView& block, const FlashbackEvents& events, uint8_t file,
                               int64_t stamp, int rounds = 100);

struct DetachWaitOptions {
  int ping_every_rounds = 1000;  // rounds of round_ms between pings
  int answer_steps = 30;         // 1 ms steps a ping may take
  uint32_t round_ms = 1;
};

// Waits, at the persistence service's stop, while a server is attached and
// answers its pings; returns the final ServerPresence: 0 when the server
// detached, 2 when a ping went unanswered (FlashbackResult 1610).
ServerPresence WaitServerDetach(const StatusBlockView& block, const FlashbackEvents& events,
                                const DetachWaitOptions& options = {});

// ---- The server's side (its system thread).

// Copies the head of `file` into the copy area and refreshes the shadow
// halves of its map pages; returns the FlashbackResult (0, 1612, 4, 16, -2,
// or the file's own result).
using HeadCopier = std::function<int32_t(uint8_t file, int64_t stamp, std::span<std::byte> copy_area)>;

enum class ServerRound { kIdle, kAnsweredPing, kCopiedHead };

// One wait of the system thread: waits up to WaitMillis for a request and
// serves it; a round without a request marks the server present.
ServerRound ServeFlashbackRound(const StatusBlockView& block, const FlashbackEvents& events,
                                const HeadCopier& copy_head);

// At start: the server is attached and answers.
void MarkServerAttached(const StatusBlockView& block);
// At a clean stop: no server is attached (the persistence service will not
// restart it), and a waiting persistence service is woken.
void MarkServerDetached(const StatusBlockView& block, const FlashbackEvents& events);

}  // namespace trelun::formats
