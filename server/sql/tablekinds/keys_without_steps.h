#pragma once
// A logged statement's steps name the indexes its table had when it ran.
// A key made later (CREATE INDEX after the rows) has no step in it, so
// taking the statement back or applying it again leaves that key as it
// was: after a kill, the key the start filled from the stored rows (where
// the statement's rows may not have reached the disk yet) misses them, or
// keeps a key of a row the statement removed. The replay tells its data
// file of every such key, and the start fills those keys again from the
// rows the passes leave.
#include <cstdint>

namespace trelun {

struct CExecuteContext;

// For a replayed node (kContextReplay) with row steps: each index of the
// current table that no step of the node names, and whose keys the
// statement could have changed, is told to the replay side
// (IReplayDataFile::NoteKeyWithoutSteps). An UPDATE that rewrote every row
// in place changed no key over columns its SET list leaves (a generated
// key column always counts as changed): such an index is not told, as the
// statement itself wrote no step for it. Every other node (rows inserted,
// deleted or moved, values triggers set, a statement whose changed columns
// the log cannot tell) tells every index its steps do not name. kOk, the
// step walk's failure or the note's (kOutOfMemory). Nothing outside a
// replay.
[[nodiscard]] int32_t NoteKeysWithoutSteps(CExecuteContext& context, uint8_t* table_node);

}  // namespace trelun
