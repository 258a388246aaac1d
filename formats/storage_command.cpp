#include "formats/storage_command.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>

#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "platform/clock.h"
#include "platform/futex.h"

namespace trelun {
namespace {

// The longest the server sleeps between looks at the byte: a wake that was
// missed (a persistence service that ended before it answered) costs this.
constexpr uint64_t kAnswerSliceMs = 100;

constexpr size_t kCommandByte = static_cast<size_t>(HeaderFlag::kStorageCommand);
static_assert(kCommandByte % sizeof(uint32_t) == 0);
static_assert(std::endian::native == std::endian::little);  // the word is put together from its bytes

// The aligned header word that holds the command byte; the futex sleeps on it.
uint32_t* CommandWord(uint8_t* header) { return reinterpret_cast<uint32_t*>(header + kCommandByte); }

}  // namespace

void StorageCommandPort::AwaitAnswer(uint8_t*, uint32_t) { Sleep(1); }

void AnswerStorageCommand(uint8_t* header) {
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kDone);
  platform::FutexWake(CommandWord(header), INT_MAX);
}

bool AwaitStorageAnswer(uint8_t* header, uint32_t ms) {
  uint32_t* word = CommandWord(header);
  if (reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) != 0) {
    platform::SleepMs(1);  // a futex needs an aligned word
    return LoadHeaderFlag(header, HeaderFlag::kStorageCommand) == storage_command::kDone;
  }
  const platform::WaitDeadline deadline = platform::WaitDeadline::AfterMs(ms);
  for (;;) {
    // The word is read before the byte is checked: an answer stored after
    // the check changes the word, so the futex does not sleep on. Its bytes
    // are read one by one, as the two sides store them; a word torn by a
    // store meanwhile only makes the futex return at once.
    uint32_t seen = 0;
    for (size_t n = 0; n < sizeof seen; ++n) {
      seen |= uint32_t{SharedByte(header, kCommandByte + n).load(std::memory_order_acquire)} << (8 * n);
    }
    if (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) == storage_command::kDone) return true;
    if (deadline.passed()) return false;
    (void)platform::FutexWait(word, seen, deadline);
  }
}

uint64_t NamedEventStoragePort::NowMs() { return platform::MonotonicMs(); }
void NamedEventStoragePort::Sleep(uint32_t ms) { platform::SleepMs(ms); }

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
    if (wait.progress && now >= next_look) {
      next_look = now + 1000;
      if (const int64_t seen = wait.progress(); seen != done) {
        done = seen;
        last_move = now;
      }
    }
    const bool past_limit = now - start >= wait.limit_ms;
    if (past_limit && (!wait.progress || now - last_move >= wait.stall_ms)) return kStorageCommandTimedOut;
    // Until the answer, the next look for progress, or the bound.
    uint64_t slice = kAnswerSliceMs;
    if (wait.progress) slice = std::min(slice, next_look > now ? next_look - now : 1);
    if (!past_limit) slice = std::min(slice, wait.limit_ms - (now - start));
    port.AwaitAnswer(header, static_cast<uint32_t>(std::max<uint64_t>(slice, 1)));
  }
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kNone);
  return kOk;
}

}  // namespace trelun
