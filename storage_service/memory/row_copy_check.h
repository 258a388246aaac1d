#pragma once
// A save copies a memory data file's row block while sessions change it,
// with nothing keeping them out. A row change touches the row's pieces and
// then its slot, so a copy taken in between can hold a live slot whose
// length says more than its pieces hold: a broken row to every reader of
// the saved file (and to the start, which reads every row when it makes a
// key again). Such a copy is taken again rather than written.
#include <cstdint>
#include <span>

namespace trelun::storage_service {

// False when a live row of the block copy has a piece chain that breaks
// (a piece outside the block's data area, without its tag, holding more
// than its room, or a chain that does not end) or holds fewer bytes than the row's
// length. A copy that is not a row block, or whose header is not sound,
// holds no rows to check: true. The copy is outside input.
bool RowBlockCopyIsWhole(std::span<const uint8_t> copy);

}  // namespace trelun::storage_service
