#pragma once
// Handing the system file over for saving. The server takes a snapshot of
// the header for the persistence service: the header's changed flag is
// cleared first, so a change made while the copy is taken marks it again;
// a kind's changed flag is cleared only where the copy carries it set; each
// map block is copied into the shadow area that follows it. The persistence
// service saves a block by taking its dirty flag with an exchange before it
// copies it, never by clearing it after the write.
#include <cstdint>
#include <span>

#include "formats/system_file_image.h"

namespace trelun {

// Copies the header into `copy` (at least kSystemHeaderSize bytes, else 25)
// and the map blocks into their shadows. 4 without an image, or when a map
// block's next offset does not name another map block beyond the record
// blocks inside the file; the header is copied in any case.
[[nodiscard]] int32_t TakeHeaderSnapshot(const SystemFileImage& image, std::span<uint8_t> copy);

// The saver's copy of one block: false, copying nothing, when the block was
// not dirty; true with the block's bytes in `copy` (at least
// kSystemBlockSize bytes) and its dirty flag taken.
bool TakeBlockForSave(uint8_t* block, std::span<uint8_t> copy);

}  // namespace trelun
