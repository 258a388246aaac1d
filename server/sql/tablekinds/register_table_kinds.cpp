#include "server/sql/tablekinds/register_table_kinds.h"

#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/system/registry/storage_handler_registry.h"

namespace trelun {

int32_t RegisterTableKinds(StorageHandlerRegistry& registry) {
  // Stateless, so one of each serves every session for the process's life.
  static CSysMemObject system_handler;
  static CCommonMemObject common_handler;
  static CHBTreeMemObject btree_handler;
  static CGraphMemObject graph_handler;
  if (!registry.initialised()) {
    if (const int32_t code = registry.Init(); code != kOk) return code;
  }
  const struct {
    TableKind kind;
    IVirtualMemObject* handler;
  } kinds[] = {{TableKind::kSystem, &system_handler},
               {TableKind::kCommon, &common_handler},
               {TableKind::kBTree, &btree_handler},
               {TableKind::kGraph, &graph_handler}};
  for (const auto& k : kinds) {
    // A kind registered twice keeps the newer handler; the map's answer to
    // that is not a failure. A kind left without one could run nothing.
    const int32_t code = registry.Register(static_cast<uint8_t>(k.kind), k.handler);
    if (code != kOk && code != map_result::kKeyPresent) return code;
  }
  return kOk;
}

}  // namespace trelun
