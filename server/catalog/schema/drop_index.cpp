/*
 * Carries out DROP INDEX on the table and index that BoundIndexScope resolves; the scope outlives
 * the call of DropLocked, so what it holds covers every step. A failure before the record is saved
 * ends the drop, one in the index file is only logged, and one in the dictionary becomes the
 * answer.
 */
#include "server/catalog/schema/drop_index.h"

#include <string>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/bound_index.h"
#include "server/catalog/schema/schema_change.h"

namespace trelun {
namespace {

// Both locks held.
int32_t DropLocked(const SchemaServices& services, const SchemaCall& call, ObjectInfo& table, IndexInfo& index) {
  {
    SchemaChange change(services, call.stamp);
    if (int32_t rc = change.MarkDeletedAt(index.m_nDataID); rc != kOk) return rc;
    if (int32_t rc = change.Save(); rc != kOk) return rc;
  }
  // The record is already saved as deleted, so a failure here must not keep the descriptor in the
  // dictionary.
  if (int32_t rc = services.files->DropIndex(index.m_nFileNo, index.m_nIndexID, TransactionOf(call)); rc != kOk) {
    Trace("DropIndex", kLogFailedReclaimIndexSpaceIndexDeleted,
          rc, std::string(ReadTextField(index.m_sIndexName)).c_str());
  }
  // Read before the dictionary drops the descriptor; index is not used after that.
  const bool primary = index.m_nIndexKind == kKeyPrimary;
  const int32_t rc = services.dictionary->DropIndex(index.m_nIndexID);
  if (primary) CDictionaryManage::MarkPrimaryKeyColumns(table);
  return rc;
}

}  // namespace

int32_t DropIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition) {
  const BoundIndexScope bound(services, call, definition);
  if (bound.result() == kNullArgument) {
    Trace("DropIndex", kLogDeletingIndexIndexNotFound, definition.index_id);
  }
  if (bound.result() != kOk) return bound.result();
  return DropLocked(services, call, bound.table(), bound.index());
}

}  // namespace trelun
