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
// current table that no step of the node names is told to the
// replay side (IReplayDataFile::NoteKeyWithoutSteps). kOk, the step walk's
// failure or the note's (kOutOfMemory). Nothing outside a replay.
[[nodiscard]] int32_t NoteKeysWithoutSteps(CExecuteContext& context, const uint8_t* table_node);

}  // namespace trelun
