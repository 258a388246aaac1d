// A column's primary-key mark follows the table's PRIMARY index: ADD
// PRIMARY KEY and DROP PRIMARY KEY change the index record, not the
// column entries CREATE TABLE wrote, so the marks are taken from the
// index whenever the index list changes, at the load too.
#include "core/session/ddl_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

void Mark(ObjectInfo& object, uint8_t column, uint8_t mark) {
  if (column == 0 || column > object.m_nFieldArraySize) return;
  object.m_pFieldInfo[column - 1].m_bPrimaryKey = mark;
  TableSchema* schema = object.m_pTableSchema;
  if (schema != nullptr && schema->m_pTableFieldInfo != nullptr) {
    schema->m_pTableFieldInfo[column - 1].m_bPrimaryKey = mark;
  }
}

}  // namespace

void CDictionaryManage::MarkPrimaryKeyColumns(ObjectInfo& object) {
  if (object.m_pFieldInfo == nullptr) return;
  for (uint32_t n = 1; n <= object.m_nFieldArraySize; ++n) Mark(object, static_cast<uint8_t>(n), 0);
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nIndexKind != kKeyPrimary) continue;
    for (int k = 0; k < kIndexKeyColumns && index->m_nKeyFields[k] != 0; ++k) {
      Mark(object, index->m_nKeyFields[k], 1);
    }
  }
}

}  // namespace trelun
