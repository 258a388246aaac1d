#include "formats/command_slot.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"

namespace trelun::formats {
namespace {


StorageCommandSlot SlotOf(const SlotArguments& arguments) {
  StorageCommandSlot slot{};
  slot.PeerAddress = arguments.peer_address;
  slot.PeerValue = arguments.peer_value;
  slot.SlotStamp = arguments.stamp;
  slot.SlotValue2 = arguments.value2;
  slot.SlotValue3 = arguments.value3;
  slot.SlotValue4 = arguments.value4;
  slot.PeerPort = arguments.peer_port;
  return slot;
}

// Waits until the slot is free. A done mark left by a poster that gave up
// before the end of its job is cleared here, so the slot cannot stay taken.
int32_t WaitForFreeSlot(const StatusBlockView& block, const SlotPostOptions& options,
                        const std::function<bool()>& storage_running, uint64_t deadline) {
  for (;;) {
    uint8_t command = block.SlotCommand();
    if (command == kSlotDone && block.ReplaceSlotCommand(kSlotDone, kSlotFree)) {
      Trace("SendStorageCommand", kLogClearedStorageCommandResultNobodyTook, block.ReadSlot().SlotResult);
      command = kSlotFree;
    }
    if (command == kSlotFree) return kOk;
    if (!storage_running()) return kServiceNotRunning;
    if (platform::MonotonicMs() >= deadline) return kServiceWaitTimedOut;
    platform::SleepMs(options.free_poll_ms);
  }
}

}  // namespace

int32_t PostSlotJob(const StatusBlockView& block, uint8_t code, const SlotArguments& arguments,
                    const SlotPostOptions& options, uint8_t* result) {
  if (!block.valid() || result == nullptr) return kNullArgument;
  if (!IsSlotJob(code)) return kBadArgument;
  const uint64_t deadline = platform::MonotonicMs() + options.deadline_ms;
  const std::function<bool()> storage_running =
      options.storage_running ? options.storage_running : [&block] { return block.PersistenceServiceAlive(); };
  if (int32_t rc = WaitForFreeSlot(block, options, storage_running, deadline); rc != kOk) return rc;

  block.SetSlotResult(0);
  block.SetSlotFlag(0);
  block.SetSlotFile(arguments.file);
  block.WriteSlotArguments(SlotOf(arguments));
  block.SetSlotCommand(code);

  bool pause_released = false;
  uint64_t next_liveness_check = platform::MonotonicMs() + options.free_poll_ms;
  for (;;) {
    uint8_t command = block.SlotCommand();
    if (command == kSlotCheckpoint && !pause_released) {
      pause_released = true;
      if (options.release_pause) options.release_pause();
    }
    if (command == kSlotDone || command == kSlotFree) {
      *result = block.ReadSlot().SlotResult;
      block.SetSlotCommand(kSlotFree);
      return kOk;
    }
    uint64_t now = platform::MonotonicMs();
    if (now >= next_liveness_check) {
      if (!storage_running()) return kServiceNotRunning;
      next_liveness_check = now + options.free_poll_ms;
    }
    if (now >= deadline) return kServiceWaitTimedOut;
    platform::SleepMs(options.answer_poll_ms);
  }
}

uint8_t PendingSlotJob(const StatusBlockView& block) {
  uint8_t command = block.SlotCommand();
  return IsSlotJob(command) ? command : kSlotFree;
}

SlotArguments ReadSlotArguments(const StatusBlockView& block) {
  StorageCommandSlot slot = block.ReadSlot();
  SlotArguments arguments;
  arguments.peer_address = slot.PeerAddress;
  arguments.peer_value = slot.PeerValue;
  arguments.stamp = slot.SlotStamp;
  arguments.value2 = slot.SlotValue2;
  arguments.value3 = slot.SlotValue3;
  arguments.value4 = slot.SlotValue4;
  arguments.peer_port = slot.PeerPort;
  arguments.file = slot.SlotFile;
  return arguments;
}

void MarkSlotCheckpoint(const StatusBlockView& block) { block.SetSlotCommand(kSlotCheckpoint); }

void CompleteSlotJob(const StatusBlockView& block, uint8_t result) {
  block.SetSlotResult(result);
  block.SetSlotCommand(kSlotDone);
}

void ConsumeSlotJob(const StatusBlockView& block) { block.SetSlotCommand(kSlotFree); }

void ResetSlotAtAttach(const StatusBlockView& block) {
  block.SetSlotBusy(false);
  block.SetSlotCommand(kSlotFree);
}

}  // namespace trelun::formats
