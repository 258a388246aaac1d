#pragma once
// One turn of the persistence service's main loop: serve the command slot,
// then, unless the header holds the service back, the storage command the
// server posted in header byte 116 (1 file commands then save, 2 save, 3
// flush the block files; each answered with 32), or else the periodic save
// once the save interval has passed. An idle turn waits up to 1 ms on the
// storage event, so a command is picked up within a millisecond.
#include <cstdint>
#include <functional>

#include "core/log/message_code.h"

#include "platform/clock.h"
#include "platform/named_event.h"
#include "storage_service/cluster_command.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/storage_environment.h"

namespace trelun::storage_service {

// The save interval for parameter 18 (PERSISTENCE_INTERVALS): the value in
// seconds, or 3 when it lies outside 1 to 300.
uint32_t SaveIntervalSeconds(int32_t parameter);

// The longest sleep of an idle turn. Storage commands, save asks and the
// stop wake the loop through the storage event; the sleep's end paces the
// periodic save, the watch over the server and the command slot's jobs
// (their poster does not signal). Until the watch has seen the server
// running, the loop turns every millisecond, so that a server that fails
// soon after its start is still seen.
inline constexpr uint32_t kIdleTurnMs = 10;
inline constexpr uint32_t kStartIdleTurnMs = 1;

class StorageWorker {
 public:
  // Monotonic nanoseconds; tests hand in their own clock.
  using Clock = std::function<uint64_t()>;

  StorageWorker(IStorageEnvironment* environment, const ClusterCommandTable* slot_jobs,
                platform::NamedEvent* storage_event, Clock clock = platform::MonotonicNs);

  // Takes the interval from parameter 18 of the header (3 s without one)
  // and counts the next save from now.
  void Begin();
  void Turn(StorageThreadContext* context);
  // A save the redo writer asks for runs on the next turn without waiting
  // for the interval.
  void ServeSaveAsks(RedoSaveGate* gate) { save_gate_ = gate; }
  void SetIdleTurnMs(uint32_t ms) { idle_turn_ms_ = ms; }

  uint64_t interval_ns() const { return interval_ns_; }

 private:
  void Idle();
  void Save(StorageThreadContext* context, MessageCode failure_code);
  void PeriodicSave(StorageThreadContext* context);

  IStorageEnvironment* environment_;
  const ClusterCommandTable* slot_jobs_;
  platform::NamedEvent* storage_event_;
  Clock clock_;
  uint64_t interval_ns_ = 3'000'000'000;
  uint64_t last_save_ = 0;
  RedoSaveGate* save_gate_ = nullptr;
  uint32_t idle_turn_ms_ = kIdleTurnMs;
};

}  // namespace trelun::storage_service
