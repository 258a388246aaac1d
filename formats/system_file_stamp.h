#pragma once
// Stamping a change so that the persistence service saves it: every writer
// calls one of these after the bytes it changed are in place.
//   block:  dirty flag, change stamp;
//   kind:   OBJECTMAP entry's change stamp raised, its changed flag set;
//   header: last change stamp raised, changed flag set.
// The flags are published last, with release (system_file_flags.h).
#include <cstdint>

#include "formats/system_file_image.h"

namespace trelun {

// A changed record block: the block, its kind and the header.
void StampBlockChange(const SystemFileImage& image, uint8_t* block, int64_t timestamp);
// A changed OBJECTMAP entry and the header.
void StampKindChange(const SystemFileImage& image, OBJECTID kind, int64_t timestamp);
// A changed header field (a parameter, a path).
void StampHeaderChange(const SystemFileImage& image, int64_t timestamp);

}  // namespace trelun
