#pragma once
// The registry of table-kind handlers: one handler per TableKind, written
// once at start-up before the service accepts connections and only read
// afterwards (lookups take the map's own lock). The system manager owns it;
// the storage layer registers its handlers into it.
#include <cstdint>

#include "core/maps/locked_chain_map.h"
#include "server/system/registry/table_kind.h"
#include "server/system/registry/virtual_mem_object.h"

namespace trelun {

class StorageHandlerRegistry {
 public:
  // Makes the map; kOk or kOutOfMemory. Lookups before it find nothing.
  [[nodiscard]] int32_t Init();
  bool initialised() const { return m_ready; }

  // Registers `handler` under `kind`; a kind registered again gets the new
  // handler (the map answers that the key was present). kOk, the map's
  // "present" code, or the map's failure.
  [[nodiscard]] int32_t Register(uint8_t kind, IVirtualMemObject* handler);

  // The handler of `kind` (0 read as 2), or null: not initialised, none
  // registered, or `loading` (the persistence service still loads files)
  // and the kind is not the system kind.
  IVirtualMemObject* Find(uint8_t kind, bool loading) const;

 private:
  CMapSimple m_map;
  bool m_ready = false;
};

}  // namespace trelun
