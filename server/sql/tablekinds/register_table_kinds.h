#pragma once
// Start-up: one handler per table kind into the system manager's registry,
// right after the system manager's attach succeeded. The handlers live for
// the whole process.
#include <cstdint>

namespace trelun {

class StorageHandlerRegistry;

// Makes the registry when it has no map yet and registers the four
// handlers. kOk, or kOutOfMemory when the map cannot be made or cannot
// take a handler. Registering again replaces the handlers by the same ones.
[[nodiscard]] int32_t RegisterTableKinds(StorageHandlerRegistry& registry);

}  // namespace trelun
