#include "storage_service/redo/redo_log_threads.h"

#include <memory>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/redo/redo_log.h"

namespace trelun::storage_service {

bool MakeRedoWriterBody(CLogManager& manager, const RedoLogPlace& place, bool reset, LogThreadBody* body) {
  *body = {};
  int32_t group_size = 0;
  // The redo log runs where the system file gives its group size; without
  // one the drain flag stays down and the server's redo waits fail at once.
  if (!place.header.valid() || ReadSystemParameter(place.header, kParamRedoMaxSize, &group_size) != kOk ||
      group_size == 0) {
    return true;
  }
  if (!manager.InitLogEnvironment()) return false;
  LogRings& rings = manager.rings();
  if (place.save_gate != nullptr) {
    const uint8_t* head = place.header.header();
    place.save_gate->PointSaved(LAYOUT_LOAD(head, SystemFileHeader, persistence_timestamp));
    place.save_gate->CachedStampSaved(RedoSaveGate::CachedStamp::kTables,
                                      LAYOUT_LOAD(head, SystemFileHeader, cache_table_timestamp));
    place.save_gate->CachedStampSaved(RedoSaveGate::CachedStamp::kIndexes,
                                      LAYOUT_LOAD(head, SystemFileHeader, cache_index_timestamp));
  }
  auto redo = std::make_shared<RedoLog>();
  RedoLogInit init{place.header, rings.redo(), &rings.redo_data_event(), &rings.redo_room_event(),
                   place.status, place.force_flush, reset};
  init.save_gate = place.save_gate;
  init.discard_damaged = place.discard_damaged;
  if (redo->LogInit(init) != kOk) return false;  // logged
  *body = [redo](const std::atomic<bool>& stop) { redo->Run(stop); };
  return true;
}

bool RestartRedoLog(CLogManager& manager, const RedoLogPlace& place, bool reset) {
  // The old writer seals its group and lets go of the files first.
  manager.StopRedoLogThreads();
  LogThreadBody body;
  if (!MakeRedoWriterBody(manager, place, reset, &body)) return false;
  manager.RestartRedoLogThreads(body, {});
  return true;
}

}  // namespace trelun::storage_service
