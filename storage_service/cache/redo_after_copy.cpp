#include "storage_service/cache/redo_after_copy.h"

#include "storage_service/redo/redo_save_gate.h"

namespace trelun::storage_service {

RedoMark MarkRedoAfterCopy(const RedoSaveGate* gate) {
  RedoMark mark;
  if (gate != nullptr) mark.tracked = gate->WrittenCount(&mark.count);
  return mark;
}

bool RedoCoversCopy(const RedoSaveGate* gate, const RedoMark& mark, uint32_t bound_ms) {
  if (!mark.tracked || gate == nullptr) return true;
  return gate->WaitDurableForBlock(mark.count, bound_ms);
}

}  // namespace trelun::storage_service
