#include "server/catalog/views/shown_index_order.h"

#include <algorithm>

#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

int GroupOf(const IndexInfo& index) {
  switch (index.m_nIndexKind) {
    case kPrimaryIndexKind: return 0;
    case kUniqueIndexKind: return 1;
    default: return 2;
  }
}

}  // namespace

std::vector<const IndexInfo*> ShownIndexOrder(const ObjectInfo& object) {
  std::vector<const IndexInfo*> keys;
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) keys.push_back(index);
  // Key ids are handed out as keys are made.
  std::stable_sort(keys.begin(), keys.end(), [](const IndexInfo* a, const IndexInfo* b) {
    const int group_a = GroupOf(*a);
    const int group_b = GroupOf(*b);
    return group_a != group_b ? group_a < group_b : a->m_nIndexID < b->m_nIndexID;
  });
  return keys;
}

}  // namespace trelun
