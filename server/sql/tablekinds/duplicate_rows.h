#pragma once
// The rows of a REPLACE or an INSERT IGNORE that meet a unique key (the
// primary key or any unique index), settled after the rows are collected
// and before any step is built, so that the steps meet no duplicate of the
// statement's own rows or of the rows stored (a key another session
// inserts meanwhile is still refused by the steps' uniqueness test):
//
// - REPLACE: every row holding a key the new row also holds is deleted, a
//   stored row (locked and read for change like a DELETE's, a delete head
//   added to the node) or an earlier row of the same statement (its insert
//   head is skipped: it was written and deleted again). A stored row
//   changed since it was found is deleted only while it still holds one of
//   the new rows' keys.
// - INSERT IGNORE: a row meeting a stored row's key or an earlier row's of
//   the statement is left out (its insert head skipped).
//
// A key with a NULL part never meets another (NULL equals nothing); an
// all-NULL primary key is refused later by its step. Stored keys are found
// in the index as the uniqueness test of an insert finds them (waiting for
// a running transaction that holds an equal key to end). Only cached index
// files offer that search: a unique index of another file kind answers
// kUnderDevelopment.
#include <cstdint>

#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;
struct IndexSearchState;

enum class DuplicateRule : uint8_t { kReplace, kIgnore };

struct DuplicateOutcome {
  uint32_t superseded = 0;  // REPLACE: rows of the statement a later row replaced
  uint32_t deleted = 0;     // REPLACE: stored rows deleted
  uint32_t skipped = 0;     // IGNORE: rows left out
};

// A row IGNORE leaves out is a duplicate-key warning naming the key and its
// index, as the refusal without IGNORE would.
void WarnDuplicateKey(const IndexInfo& index, const IndexSearchState& state);

// Settles the insert heads of the node (bound as the context's current
// table). `reader` and `sink` are what a REPLACE's deleted rows are read
// with and listed in; IGNORE needs neither.
[[nodiscard]] int32_t SettleDuplicateKeys(CExecuteContext& context, uint8_t* table_node, DuplicateRule rule,
                                          ITargetRowReader* reader, IRecordHeadSink* sink, DuplicateOutcome* outcome);

}  // namespace trelun
