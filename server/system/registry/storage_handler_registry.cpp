#include "server/system/registry/storage_handler_registry.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t StorageHandlerRegistry::Init() {
  if (m_map.Init(kTableKindCount) != map_result::kOk) return kOutOfMemory;
  m_ready = true;
  return kOk;
}

int32_t StorageHandlerRegistry::Register(uint8_t kind, IVirtualMemObject* handler) {
  return m_map.Insert(EffectiveTableKind(kind), handler);
}

IVirtualMemObject* StorageHandlerRegistry::Find(uint8_t kind, bool loading) const {
  if (loading && kind != static_cast<uint8_t>(TableKind::kSystem)) return nullptr;
  if (!m_ready) return nullptr;
  return static_cast<IVirtualMemObject*>(m_map.Find(EffectiveTableKind(kind)));
}

}  // namespace trelun
