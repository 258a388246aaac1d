/*
 * Creates and tears down index descriptors, which live in malloc'd memory with their constructor
 * and destructor called by hand. That is why NewIndexInfo pairs with DestroyIndexInfo and not with
 * delete.
 */
#include "server/catalog/dictionary/index_info.h"

#include <cstdlib>
#include <new>

#include "core/maps/map_int.h"

namespace trelun {

IndexInfo* InitObjectLocks(void* memory) { return new (memory) IndexInfo(); }

void FreeIndexKeyPath(IndexKeyPath* path) {
  if (path == nullptr) return;
  // The step names go before the array that holds them; a path without that array skips the loop.
  for (int32_t i = 0; path->m_pSteps != nullptr && i < path->m_nStepCount; ++i) std::free(path->m_pSteps[i]);
  std::free(path->m_pSteps);
  std::free(path->m_pStepInfo);
  std::free(path);
}

void DestroyObjectLocks(IndexInfo* index) {
  FreeIndexKeyPath(index->m_pKeyPath);
  index->m_pKeyPath = nullptr;
  std::free(index->m_pSeparatorText);
  std::free(index->m_pSeparators);
  std::free(index->m_pOwnedBuffer);
  std::free(index->m_pKeyEstimates);
  index->m_pKeyEstimates = nullptr;
  index->m_pSeparatorText = nullptr;
  index->m_pSeparators = nullptr;
  index->m_pOwnedBuffer = nullptr;
  index->m_nSeparatorNum = 0;
  index->~IndexInfo();
}

IndexInfo* NewIndexInfo() {
  void* memory = std::malloc(sizeof(IndexInfo));
  return memory == nullptr ? nullptr : InitObjectLocks(memory);
}

void DestroyIndexInfo(IndexInfo* index) {
  if (index == nullptr) return;
  // The map pointer is read first, because DestroyObjectLocks runs the destructor and the
  // descriptor's fields may not be read afterwards.
  CMapInt* recycle = index->m_pRecycleBlocks;
  DestroyObjectLocks(index);
  delete recycle;
  std::free(index);
}

}  // namespace trelun
