#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {
namespace {

// Plain indexes first, then unique ones, the primary key last.
int ClassRank(uint8_t index_kind) {
  switch (index_kind) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

bool GoesBefore(const IndexInfo& a, const IndexInfo& b) {
  const int rank_a = ClassRank(a.m_nIndexKind);
  const int rank_b = ClassRank(b.m_nIndexKind);
  if (rank_a != rank_b) return rank_a < rank_b;
  return a.m_nIndexType < b.m_nIndexType;
}

}  // namespace

int32_t CDictionaryManage::SortObjectIndexes(ObjectInfo& object) {
  // An insertion sort of the list itself: no array, so no limit on the
  // number of indexes, and indexes that compare equal keep their order.
  IndexInfo* sorted = nullptr;
  IndexInfo* index = object.m_pIndexList;
  while (index != nullptr) {
    IndexInfo* next = index->m_pNext;
    IndexInfo** link = &sorted;
    while (*link != nullptr && !GoesBefore(*index, **link)) link = &(*link)->m_pNext;
    index->m_pNext = *link;
    *link = index;
    index = next;
  }
  object.m_pIndexList = sorted;
  return 0;
}

}  // namespace trelun
