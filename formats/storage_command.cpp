#include "formats/storage_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "platform/clock.h"
#include "platform/futex.h"

namespace trelun {
namespace {

// The futex word is the aligned 32-bit word that holds the command byte;
// its other bytes change rarely, and a change of them only ends a sleep early.
constexpr size_t kAnswerWordOffset = static_cast<size_t>(HeaderFlag::kStorageCommand) & ~size_t{3};
static_assert(kAnswerWordOffset == 116, "the command byte opens its word");

uint32_t* AnswerWord(uint8_t* header) {
  uint8_t* at = header + kAnswerWordOffset;
  if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) != 0) return nullptr;
  return reinterpret_cast<uint32_t*>(at);
}

}  // namespace

uint64_t NamedEventStoragePort::NowMs() { return platform::MonotonicMs(); }
void NamedEventStoragePort::Sleep(uint32_t ms) { platform::SleepMs(ms); }
void NamedEventStoragePort::AwaitAnswer(uint8_t* header, uint32_t ms) { (void)AwaitStorageAnswer(header, ms); }

void AnswerStorageCommand(uint8_t* header) {
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kDone);
  if (uint32_t* word = AnswerWord(header); word != nullptr) platform::FutexWake(word, INT_MAX);
}

bool AwaitStorageAnswer(uint8_t* header, uint32_t ms) {
  uint32_t* word = AnswerWord(header);
  if (word == nullptr) {
    platform::SleepMs(1);
    return true;
  }
  // The word is read before the byte is looked at: an answer stored after
  // the read changes the word, and the kernel then does not sleep.
  const uint32_t seen = std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
  if (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) == storage_command::kDone) return true;
  return platform::FutexWait(word, seen, platform::WaitDeadline::AfterMs(ms)) != ETIMEDOUT;
}

int32_t RunStorageCommand(const SystemFileImage& image, uint8_t command, int64_t size_bytes,
                          StorageCommandPort& port) {
  StorageCommandWait wait;
  wait.limit_ms = StorageCommandBoundMs(size_bytes);
  return RunStorageCommand(image, command, wait, port);
}

int32_t RunStorageCommand(const SystemFileImage& image, uint8_t command, const StorageCommandWait& wait,
                          StorageCommandPort& port) {
  if (command < storage_command::kRunFileCommands || command > storage_command::kFlushBlockFiles) {
    return kBadArgument;
  }
  if (!image.valid()) return kSystemImageDamaged;
  uint8_t* header = image.header();
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, command);
  port.Signal();
  uint64_t start = port.NowMs();
  uint64_t last_move = start;  // when the bytes done last changed
  uint64_t next_look = start + 1000;
  int64_t done = 0;
  while (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) != storage_command::kDone) {
    const uint64_t now = port.NowMs();
    if (now < start) start = last_move = next_look = now;  // a clock that went back restarts the wait
    if (now >= next_look) {
      next_look = now + 1000;
      // A service that is gone answers nothing: the wait ends at once.
      if (!port.StorageRunning()) return kServiceNotRunning;
      if (wait.progress) {
        if (const int64_t seen = wait.progress(); seen != done) {
          done = seen;
          last_move = now;
        }
      }
    }
    const bool past_limit = now - start >= wait.limit_ms;
    if (past_limit && (!wait.progress || now - last_move >= wait.stall_ms)) return kStorageCommandTimedOut;
    // Asleep until the answer, the next look or the bound, whichever comes first.
    uint64_t slice = std::min<uint64_t>(kStorageAnswerLookMs, next_look - now);
    if (!past_limit) slice = std::min<uint64_t>(slice, wait.limit_ms - (now - start));
    port.AwaitAnswer(header, static_cast<uint32_t>(std::max<uint64_t>(slice, 1)));
  }
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kNone);
  return kOk;
}

}  // namespace trelun
