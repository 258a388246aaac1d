#pragma once
// The system file's id counter after a load. Tables, keys, CHECKs and
// views take their ids from one counter in the file's header, and a save
// writes the header after the blocks: a kill in between leaves records on
// disk whose ids the counter hands out again. A table made later under
// such an id took the earlier records' keys as its own (a second primary
// key among them, which its next copying ALTER TABLE refused with kMultiplePrimaryKeyDefinitions),
// and a key made later shared an id with one already there.
#include <cstdint>

#include "formats/system_file_image.h"

namespace trelun {

class CDictionaryManage;

// Moves the counter past every id the loaded dictionary holds and every id
// a live key or CHECK record names (its own and its owner's, loaded or
// not); the next save writes it. The load itself leaves the file as it
// is: the server's start calls this once the dictionary is loaded. Returns
// the counter as it was; it is unchanged when it was past them all.
int32_t RaiseObjectIdCounter(const SystemFileImage& image, const CDictionaryManage& dictionary);

}  // namespace trelun
