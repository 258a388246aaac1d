/*
 * Picks the index to count a table's rows by: walks the table's index list, drops the indexes that
 * might not hold one key per row or that the hints rule out, and keeps the narrowest of the rest.
 */
#include "server/sql/exec/engine/row_counting_index.h"

#include <cstdint>

#include "core/session/from_records.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/sql/optimizer/index_hint_rules.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {
namespace {

// A key path (a JSON value's steps) may give a row no key or several.
bool KeysEveryRowOnce(const IndexInfo& index) {
  if (index.m_bState != 0 || index.m_pIndexFile == nullptr || index.m_pKeyPath != nullptr) return false;
  if (index.m_nFileType != kCachedIndexFileKind && index.m_nFileType != kMemoryBTreeFileType) return false;
  if (!IsTreeKeyKind(index.m_nIndexType) || index.m_nKeyFields[0] == 0) return false;
  for (int k = 0; k < KeyColumnCount(index); ++k) {
    // One such column is enough to refuse the index, even beside plain ones.
    if (index.m_nKeyFields[k] == kKeyOnJsonColumn) return false;
  }
  return true;
}

int64_t KeyWidth(const IndexInfo& index) {
  int64_t width = 0;
  for (int k = 0; k < KeyColumnCount(index); ++k) width += index.m_nKeyLength[k];
  return width;
}

}  // namespace

IndexInfo* RowCountingIndex(const ObjectInfo& table, const ExprEvaluator& evaluator, uint32_t hints) {
  IndexInfo* best = nullptr;
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!KeysEveryRowOnce(*index) || !IndexAllowedByHints(evaluator, hints, *index, kHintForRows)) continue;
    // Key lengths 4 and 8 add up to 12, which loses to a single 8; a later index of width 8 does
    // not replace the first, as the test is strict.
    if (best == nullptr || KeyWidth(*index) < KeyWidth(*best)) best = index;
  }
  return best;
}

}  // namespace trelun
