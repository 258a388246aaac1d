#include "formats/storage_command.h"

#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "platform/clock.h"

namespace trelun {

uint64_t NamedEventStoragePort::NowMs() { return platform::MonotonicMs(); }
void NamedEventStoragePort::Sleep(uint32_t ms) { platform::SleepMs(ms); }

int32_t RunStorageCommand(const SystemFileImage& image, uint8_t command, int64_t size_bytes,
                          StorageCommandPort& port) {
  if (command < storage_command::kRunFileCommands || command > storage_command::kFlushBlockFiles) {
    return kBadArgument;
  }
  if (!image.valid()) return kSystemImageDamaged;
  uint8_t* header = image.header();
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, command);
  port.Signal();
  const uint64_t bound = StorageCommandBoundMs(size_bytes);
  uint64_t start = port.NowMs();
  while (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) != storage_command::kDone) {
    uint64_t now = port.NowMs();
    if (now < start) start = now;  // a clock that went back restarts the wait
    if (now - start >= bound) return kStorageCommandTimedOut;
    port.Sleep(1);
  }
  PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kNone);
  return kOk;
}

}  // namespace trelun
