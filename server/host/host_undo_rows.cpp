#include "server/host/host_undo_rows.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

CUndoChain* HostUndoRows::Chain(CExecuteContext& context) {
  SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  return session != nullptr ? session->undo_chain : nullptr;
}

int32_t HostUndoRows::BindObject(CExecuteContext& context, int32_t object_id, bool companion) {
  ObjectInfo* object = dictionary_.FindObjectByID(object_id);
  if (object != nullptr && companion) object = object->m_pCompanion;
  if (object == nullptr) return kNullArgument;
  context.current_object = object;
  return kOk;
}

int32_t HostUndoRows::ReadVersion(CExecuteContext&, uint64_t, RowVersionKind, RecordView*) {
  return kUnderDevelopment;
}

int32_t HostUndoRows::UndoRow(CExecuteContext&, uint64_t, UndoChange, uint16_t) { return kUnderDevelopment; }

int32_t HostUndoRows::UndoIndexChange(CExecuteContext&, uint64_t, StepKind, const IndexInfo&, RecordView,
                                      RecordView) {
  return kUnderDevelopment;
}

}  // namespace trelun
