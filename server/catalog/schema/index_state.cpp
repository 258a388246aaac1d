#include "server/catalog/schema/index_state.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/schema/bound_index.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/system_blocks.h"

namespace trelun {
int32_t AlterIndexState(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition) {
  const BoundIndexScope bound(services, call, definition);
  if (bound.result() != kOk) return bound.result();
  IndexInfo* index = &bound.index();
  const uint8_t state = definition.state == kIndexInvisible ? kIndexInvisible : kIndexVisible;
  if (index->m_bState == state) return kOk;
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(index->m_nDataID, &offset, &block); rc != kOk) return rc;
  {
    SchemaChange change(services, call.stamp);
    if (int32_t rc = change.Rewrite(block, block + offset + offsetof(IndexRecord, state), &state, sizeof state);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = change.Save(); rc != kOk) return rc;
  }
  index->m_bState = state;
  return kOk;
}

}  // namespace trelun
