#include "server/storage/tablekinds/register_table_kinds.h"

#include "core/common/result_codes.h"
#include "server/storage/tablekinds/handler_kinds.h"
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
  // A kind registered twice keeps the newer handler; the map's answer to
  // that is not a failure.
  (void)registry.Register(static_cast<uint8_t>(TableKind::kSystem), &system_handler);
  (void)registry.Register(static_cast<uint8_t>(TableKind::kCommon), &common_handler);
  (void)registry.Register(static_cast<uint8_t>(TableKind::kBTree), &btree_handler);
  (void)registry.Register(static_cast<uint8_t>(TableKind::kGraph), &graph_handler);
  return kOk;
}

}  // namespace trelun
