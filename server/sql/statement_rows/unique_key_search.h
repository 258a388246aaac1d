#pragma once
// What the statements that settle a new row meeting a unique key (REPLACE,
// INSERT IGNORE, INSERT ... ON DUPLICATE KEY UPDATE) share: which indexes
// are unique, the keys a statement's own rows hold, kept in the index's
// order, and the search for the stored row holding a key.
//
// A key with a NULL part never meets another (NULL equals nothing). Stored
// keys are found in the index as the uniqueness test of an insert finds
// them (waiting for a running transaction that holds an equal key to end).
// Only cached index files offer that search: a unique index of another
// file kind answers kUnderDevelopment.
#include <cstdint>
#include <map>

#include "server/storage/index/index_search_state.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;

bool IsUniqueIndex(const IndexInfo& index);
bool HasNullPart(const IndexSearchState& key);

// A key's values, ordered as the index orders them (under the collation,
// so that keys equal under it meet as they do in the index). The text of
// a value lies in the record the key was built from, which must outlive it.
struct UniqueKey {
  int32_t count = 0;
  ValueCell parts[kIndexSearchKeyParts];
};

UniqueKey KeyOf(const IndexSearchState& state);

struct KeyLess {
  bool operator()(const UniqueKey& a, const UniqueKey& b) const;
};

// The keys the statement's rows hold in one unique index: each key with
// the row holding it (a record head's handle).
using StatementKeys = std::map<UniqueKey, uint32_t, KeyLess>;

// The stored row holding `state`'s key in `index`, 0 none.
[[nodiscard]] int32_t FindStoredDuplicate(const CExecuteContext& context, const IndexInfo& index,
                                          IndexSearchState& state, uint64_t* data_id);

}  // namespace trelun
