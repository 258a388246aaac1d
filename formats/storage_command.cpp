#include "formats/storage_command.h"

#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "platform/clock.h"

namespace trelun {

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
    port.Sleep(1);
  }
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kNone);
  return kOk;
}

}  // namespace trelun
