#pragma once
// The storage command: the server's one channel for asking the persistence
// service to run the file commands and save (1), save (2) or flush the block
// files (3). The server writes the command into header byte 116, signals
// "Global\TrelunSysStorageEvent" and polls the byte every millisecond until
// the persistence service writes 32 (done), at most (size / 20 MiB) + 30
// seconds, where size is the file the command works on (for a save, the
// system file). Then it writes 0: no command pending. The persistence
// service wakes the waiter on the 32-bit word that holds the byte, so the
// answer ends the wait at once; the waiter still looks every 100 ms at most,
// so a lost wake only delays. The clock, the signal and the sleep come
// through a port so that tests can drive the wait.
#include <cstdint>
#include <functional>

#include "formats/system_file_image.h"
#include "platform/named_event.h"

namespace trelun {

inline constexpr char kStorageEventName[] = "Global\\TrelunSysStorageEvent";

namespace storage_command {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kRunFileCommands = 1;
inline constexpr uint8_t kSave = 2;
inline constexpr uint8_t kFlushBlockFiles = 3;
inline constexpr uint8_t kDone = 32;
}  // namespace storage_command

class StorageCommandPort {
 public:
  virtual ~StorageCommandPort() = default;
  // Wakes the persistence service.
  virtual void Signal() = 0;
  // A monotonic clock in milliseconds.
  virtual uint64_t NowMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // Sleeps until the answer byte may have changed, at most `ms` (never 0).
  // The plain form looks again after a millisecond.
  virtual void AwaitAnswer(uint8_t* header, uint32_t ms) {
    (void)header;
    (void)ms;
    Sleep(1);
  }
  // Whether the persistence service still runs: asked about once a second
  // while a command waits for its answer.
  virtual bool StorageRunning() { return true; }
};

// The port of a running instance: the named event, the monotonic clock.
class NamedEventStoragePort : public StorageCommandPort {
 public:
  explicit NamedEventStoragePort(platform::NamedEvent& event) : event_(event) {}
  void Signal() override { event_.Set(); }
  uint64_t NowMs() override;
  void Sleep(uint32_t ms) override;
  void AwaitAnswer(uint8_t* header, uint32_t ms) override;

 private:
  platform::NamedEvent& event_;
};

// The persistence service's answer: 32 into the command byte, then a wake
// of every server thread asleep on it.
void AnswerStorageCommand(uint8_t* header);
// The server's sleep on the answer: returns once the byte holds 32, after a
// wake (it may be spurious: callers look again), or after `ms`. A header
// whose word is not aligned cannot be slept on: it sleeps a millisecond.
// True when the wait ended by a wake or a changed word, false when `ms`
// ran out first.
bool AwaitStorageAnswer(uint8_t* header, uint32_t ms);

// The longest sleep between two looks at the answer byte.
inline constexpr uint32_t kStorageAnswerLookMs = 100;

// The wait's bound for a command on a file of `size_bytes`.
constexpr uint64_t StorageCommandBoundMs(int64_t size_bytes) {
  return (static_cast<uint64_t>(size_bytes < 0 ? 0 : size_bytes) / (20ull << 20) + 30) * 1000;
}

// 0 once the persistence service answered 32; 1611 when it did not within
// the bound, kServiceNotRunning as soon as the port finds it gone (either
// way the command stays posted); 25 for a command other than 1, 2 or 3; 4
// without an image.
[[nodiscard]] int32_t RunStorageCommand(const SystemFileImage& image, uint8_t command, int64_t size_bytes,
                                        StorageCommandPort& port);

// A wait with a command's own limit. With `progress` (the bytes done so
// far, read once per elapsed second) the wait goes on past the limit while
// the bytes done keep changing, and gives up once they stood still for
// `stall_ms` (counted from the start when nothing was done yet).
struct StorageCommandWait {
  uint64_t limit_ms = 0;
  uint64_t stall_ms = 0;
  std::function<int64_t()> progress;
};
// RunStorageCommand with that wait; the results are the same.
[[nodiscard]] int32_t RunStorageCommand(const SystemFileImage& image, uint8_t command,
                                        const StorageCommandWait& wait, StorageCommandPort& port);

}  // namespace trelun
