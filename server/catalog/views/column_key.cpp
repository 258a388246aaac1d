#include "server/catalog/views/column_key.h"

#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/shown_object.h"

namespace trelun {
namespace {

// The HB-tree key types: only the first column of their primary key is one.
constexpr uint8_t kTreeKeyTypeLow = 5;
constexpr uint8_t kTreeKeyTypeHigh = 6;

bool InPrimaryKey(const IndexInfo& index, uint8_t column) {
  const bool first_only = index.m_nIndexType == kTreeKeyTypeLow || index.m_nIndexType == kTreeKeyTypeHigh;
  const int columns = first_only ? 1 : KeyColumnCount(index);
  for (int k = 0; k < columns; ++k) {
    if (index.m_nKeyFields[k] == column) return true;
  }
  return false;
}

}  // namespace

const char* ColumnKeyText(const ObjectInfo& object, uint8_t column) {
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nIndexKind == kPrimaryIndexKind && InPrimaryKey(*index, column)) return "PRI";
  }
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nIndexKind == kUniqueIndexKind && KeyColumnCount(*index) == 1 && index->m_nKeyFields[0] == column) {
      return "UNI";
    }
  }
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nIndexKind != kPrimaryIndexKind && index->m_nKeyFields[0] == column) return "MUL";
  }
  return "";
}

}  // namespace trelun
