#pragma once
// The descriptor of one index: linked into its object's index list and
// registered in the dictionary by id and by name.
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/system/sessions/index_lock_state.h"

namespace trelun {

class CMapInt;
struct ObjectInfo;

// One step of a JSON key path beside its name.
struct IndexKeyPathStep {
  uint8_t m_nNameLength;
  uint8_t m_nFlag;
  uint16_t m_nArrayIndex;     // 0 none, 0x7FFF any element
};

// The JSON key path of a key on an object's extra JSON column: its steps'
// names, each owned, and (when the path was loaded) each step's flag and
// array index.
struct IndexKeyPath {
  int32_t m_nStepCount;
  char** m_pSteps;
  IndexKeyPathStep* m_pStepInfo;  // m_nStepCount entries, or null
};

inline constexpr int kIndexKeyColumns = 8;
// The longest index name, in bytes, as the stored index record holds it.
inline constexpr int kIndexNameLength = 64;
inline constexpr int kIndexLockPairs = 7;
inline constexpr uint8_t kKeyOnJsonColumn = 254;

// IndexInfo::m_nIndexKind.
inline constexpr uint8_t kPrimaryIndexKind = 1;
inline constexpr uint8_t kUniqueIndexKind = 2;

struct IndexInfo {
  uint64_t m_nDataID;
  int32_t m_nIndexID;
  int32_t m_nObjectID;
  char m_sIndexName[kIndexNameLength + 1];  // always NUL-terminated, also at full length
  int32_t m_nIndexAttribute;
  uint8_t m_nIndexType;
  uint8_t m_nObjectType;
  uint8_t m_nFileNo;
  uint8_t m_nIndexKind;       // 0 plain, 1 primary key, 2 unique
  uint8_t m_nDatabaseNo;
  uint8_t m_bState;
  uint8_t m_nKeyFields[kIndexKeyColumns];
  uint8_t m_bKeyBinary[kIndexKeyColumns];    // how a text key part orders: a TextOrder (core/collation/collation.h)
  uint8_t m_bKeyUnsigned[kIndexKeyColumns];  // an UNSIGNED integer key column (not BIT)
  uint16_t m_nKeyLength[kIndexKeyColumns + 1];
  uint8_t m_nKeyType[kIndexKeyColumns + 1];
  uint8_t m_nKeyPartNum;
  uint8_t m_nFileType;
  LockPair m_locks[kIndexLockPairs];
  IndexKeyPath* m_pKeyPath;
  void* m_pIndexFile;
  void* m_pIndexHandle;
  ObjectInfo* m_pObject;
  CMapInt* m_pRecycleBlocks;
  int32_t m_nSeparatorNum;
  char** m_pSeparators;
  char* m_pSeparatorText;
  void* m_pOwnedBuffer;       // one further buffer the descriptor owns
  IndexInfo* m_pNext;
  // Kept by the index file: its blocks and their bytes (counted again when
  // the file opens), and the index's directory entry in the file.
  int32_t m_nBlockCount;
  int64_t m_nBlockBytes;
  void* m_pDirectoryEntry;
  // The optimizer's estimate cache (malloc'd, published once by a
  // compare-and-swap, freed with the descriptor), its entry size, and the
  // keys-per-block figure of the index's key width.
  uint8_t* m_pKeyEstimates;
  int32_t m_nKeyEstimateSize;
  int32_t m_nKeysPerBlock;
  // The index lock: who shares or holds the index now. It lives as long as
  // the descriptor, whose freeing the dictionary defers past every
  // statement that may still use it.
  IndexLockState m_lockState;
};

// The 0-based key columns of `index` that key-column lists stop at: the
// first column number 0, or the eighth.
inline int KeyColumnCount(const IndexInfo& index) {
  int n = 0;
  while (n < kIndexKeyColumns && index.m_nKeyFields[n] != 0) ++n;
  return n;
}

// Makes a descriptor in `memory` (sizeof(IndexInfo) bytes): every field
// zero, its seven lock pairs created. Never fails.
IndexInfo* InitObjectLocks(void* memory);
// Frees the buffers the descriptor owns (key path, separators, the further
// buffer) and deletes its lock pairs; the descriptor's memory and its
// recycle map stay.
void DestroyObjectLocks(IndexInfo* index);

// A fresh descriptor on the heap, or null without memory.
IndexInfo* NewIndexInfo();
// DestroyObjectLocks, the recycle map, then the memory (null allowed).
void DestroyIndexInfo(IndexInfo* index);
void FreeIndexKeyPath(IndexKeyPath* path);

}  // namespace trelun
