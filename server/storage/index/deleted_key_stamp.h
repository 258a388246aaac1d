#pragma once
// Where the deletion stamp of a deleted key record lies in its key block.
// The block's bytes come from disk: every read stays inside the block.
#include <cstdint>

namespace trelun {

// The deletion stamp of the record at byte `record` of `block` (`size`
// bytes) for key kind `kind`: kind 20 keeps it at byte 8 of the record;
// the others in the head after the record's text, which runs in 4-byte
// units from byte `text` up to the first unit whose fourth byte is 0: 8
// (kinds 19 and 25) or 16 (16 and 18) bytes into the head, as the records
// keep it. 0 when the record runs past the block.
int64_t DeletedKeyStamp(uint8_t kind, const uint8_t* block, int32_t size, int32_t record, int32_t text);

}  // namespace trelun
