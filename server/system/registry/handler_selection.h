#pragma once
// Choosing the handler of a statement, and the state of the service that
// every statement entry consults first.
#include <atomic>
#include <cstdint>

#include "server/system/execute_context.h"
#include "server/system/registry/storage_handler_registry.h"

namespace trelun {

class SystemFileImage;

// Whether statements are served: 0 before start-up ends (or after it
// failed), 1 running, 2 while a standby transfer or a disk synchronisation
// of the cluster runs.
enum class ServiceState : uint8_t { kNotStarted = 0, kRunning = 1, kSynchronising = 2 };

class ServiceStateByte {
 public:
  ServiceState Get() const { return static_cast<ServiceState>(m_state.load(std::memory_order_acquire)); }
  void Set(ServiceState state) { m_state.store(static_cast<uint8_t>(state), std::memory_order_release); }
  // kOk while running; kSystemNotInitializedYet before; kClusterSynchronizing
  // during a synchronisation.
  [[nodiscard]] int32_t Check() const;

 private:
  std::atomic<uint8_t> m_state{0};
};

// True when the system file is mapped and the persistence service has
// finished loading files.
bool SystemFilesLoaded(const SystemFileImage* system_file);

// The handler of the statement in `context`: the kind in byte 15 of its
// head (2 without a head). Only the system kind is served while files are
// not loaded (kSystemLoadingFiles); kObjectClassIncorrect when no handler
// is registered for the kind.
[[nodiscard]] int32_t GetMemObject(const CExecuteContext& context, const StorageHandlerRegistry& registry,
                                   const SystemFileImage* system_file, IVirtualMemObject** handler);

}  // namespace trelun
