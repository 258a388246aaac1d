#pragma once
// The persistence service's owner of the status block "Global\StorageMemFile"
// and its two flashback events. It creates them at the service's start (a
// new block with its fixed fields in place, reading "loading"; an existing
// one, which a still attached server holds, kept as it is but for
// ProcessId), runs the service's side of the flashback exchange one request
// at a time, and waits for the server to detach at the service's stop.
// The rollback zone and the undo cache it also owns in the full service
// come with their own parts.
#include <cstdint>
#include <mutex>

#include "formats/flashback_exchange.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace trelun::storage_service {

class CFlashbackManage {
 public:
  CFlashbackManage() = default;
  ~CFlashbackManage() { Shutdown(); }
  CFlashbackManage(const CFlashbackManage&) = delete;
  CFlashbackManage& operator=(const CFlashbackManage&) = delete;

  // Creates the two events and creates or opens the block; 0, or 1 after
  // logging the step that failed.
  [[nodiscard]] int32_t Initialize();
  // True when Initialize found the block in place (a restart under an
  // attached server).
  bool adopted_existing_block() const { return adopted_; }

  // The block, or an empty view when it is not mapped.
  formats::StatusBlockView status_block() const { return view_; }
  formats::FlashbackEvents events() { return {&request_event_, &answer_event_}; }

  // The service's side of the head copy before a save (see
  // formats/flashback_exchange.h), under this object's lock.
  formats::HeadCopyAnswer RequestHeadCopy(uint8_t file, int64_t stamp);
  // At the service's stop: waits while a server is attached and answers;
  // the final ServerPresence (0 or 2). Under this object's lock.
  formats::ServerPresence WaitServerDetach(const formats::DetachWaitOptions& options = {});
  // LastBackupNumber, cleared when it was not 0.
  int64_t TakeLastBackupNumber();

  // Unmaps the block and closes the events.
  void CloseStatusBlock();
  void Shutdown() { CloseStatusBlock(); }

 private:
  std::mutex lock_;
  platform::NamedEvent request_event_;
  platform::NamedEvent answer_event_;
  platform::SharedMemory block_;
  formats::StatusBlockView view_;
  bool adopted_ = false;
};

}  // namespace trelun::storage_service
