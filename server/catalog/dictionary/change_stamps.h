#pragma once
// Stamping a changed dictionary record so that the persistence service
// saves it. Both do nothing while the system file is not mapped.
#include <cstdint>

#include "formats/system_file_image.h"

namespace trelun {

// A change of record kind `kind` outside a block (its OBJECTMAP entry):
// the kind's stamp raised and its changed flag set when the kind exists,
// the header's changed flag and stamp in any case.
void SetFileChangeTimestamp(const SystemFileImage& image, int32_t kind, int64_t timestamp);

// A changed record in `block`: the block's dirty flag and stamp, then its
// kind and the header.
void SetObjectChangeTimestamp(const SystemFileImage& image, uint8_t* block, int64_t timestamp);

}  // namespace trelun
